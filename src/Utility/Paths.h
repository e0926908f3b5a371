// Full paths, the long temporary folder and "file://" URLs of paths. No state; any thread may
// call.
#pragma once

#include <string>

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// The full form of a UTF-8 path (lexical: "." and ".." folded, links not resolved), in UTF-8.
std::string AbsolutePath(const std::string& path);
// The process's temporary-files folder, full, in its long form when the system gives one that
// fits 4096 units; in UTF-8. The folder of the log file and of the installation dump.
std::string LongTempPath();
// "file://" followed by the full path, each component percent-encoded (letters, digits and
// "-._~" kept, every other byte, blanks included, "%" and two lower-case hexadecimal digits).
// An absolute path's empty first component, before its leading separator, is no drive and
// adds nothing; a first component that is neither empty nor a drive ("C:") is dropped with a
// warning. A null path raises ZKNullPtr. Autoreleased.
const kadrel::data::IZKString* ChangePathToURL(const kadrel::data::IZKString* path);

}  // namespace quaxo::utility
