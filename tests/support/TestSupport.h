// Helpers shared by every test program.
#pragma once

#include <string>

namespace zorbel::test {

// The per-test folder made by tests/support/isolate; HOME, TMPDIR and the other isolated
// folders lie below it.
const std::string& TestRoot();

// A fresh folder below TestRoot(), named after `name` (made unique when it exists).
std::string MakeTestFolder(const std::string& name);

// Writes `contents` to `path`, creating parent folders; throws std::runtime_error on failure.
void WriteTextFile(const std::string& path, const std::string& contents);

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Folder of the test fixtures of the source tree (tests/).
std::string FixturesRoot();

}  // namespace zorbel::test
