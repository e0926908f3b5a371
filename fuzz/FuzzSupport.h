// What every fuzz target shares: the per-process set-up, the per-input pool and the way a
// broken property is reported.
//
// A target calls a reader of outside input the way the library does and lets through only
// the refusals the reader documents (its exception kinds); anything else, a crash, a sanitizer
// report or a broken property, aborts, so libFuzzer keeps the input and the corpus replay fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/impl/AbstractLog.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/Log.h"

namespace zorbel::fuzz {

// Formats every line it is given, as a real log would (a reader's log lines quote the input),
// and drops it, since a fuzzing run writes millions of them; or keeps it, for the targets that
// read what an input made the library log.
class FormattingLog final : public kadrel::impl::AbstractLog {
 public:
  explicit FormattingLog(bool keeping = false) : m_keeping(keeping) { SetLevel(kadrel::util::kLogAll); }

  void LogObject(int32_t, const kadrel::IZKType* object) override {
    kadrel::impl::UTF8BuilderT<1023> text;
    kadrel::util::Format(&text, "%@", object);
    if (m_keeping) lines.push_back(text.CString());
  }
  void Log(int32_t, const char* format, va_list arguments) override {
    kadrel::impl::UTF8BuilderT<1023> text;
    kadrel::util::FormatV(&text, format, arguments);
    if (m_keeping) lines.push_back(text.CString());
  }

  std::vector<std::string> lines;

 private:
  bool m_keeping;
};

// Once per process, from the first input.
inline bool SetUpProcess() {
  static kadrel::impl::Immortal<FormattingLog> log;
  kadrel::util::SetDefaultLog(log.Get());
  return true;
}

// Each input runs inside its own pool, as each of the library's entry points does, so that
// what one input autoreleases is gone before the next.
class InputScope {
 public:
  InputScope() {
    static const bool ready = SetUpProcess();
    (void)ready;
  }

 private:
  kadrel::base::AutoReleasePoolScope m_pool;
};

// A folder of this process below the isolated test root (tests/support/isolate), for targets
// whose reader reads files; such targets never run outside the isolated folders.
inline const std::string& IsolatedFolder() {
  static const std::string folder = [] {
    const char* root = std::getenv("ZORBEL_TEST_DIR");
    if (root == nullptr || *root == '\0') {
      std::fprintf(stderr,
                   "fuzz: run through tests/support/isolate (or scripts/fuzz), which isolates HOME and TMPDIR\n");
      std::exit(2);
    }
    std::string path = std::string(root) + "/fuzz";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Writes the bytes as the whole file, creating its folders.
inline void WriteFile(const std::string& path, const char* bytes, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes, static_cast<std::streamsize>(size));
  if (!file) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: property broken: %s\n", what.c_str());
  std::abort();
}

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace zorbel::fuzz
