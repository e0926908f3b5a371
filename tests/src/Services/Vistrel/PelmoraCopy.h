// The usage-logging stand-in as the service finds it: a copy of libPelmora.so placed for this
// test program (see CMakeLists.txt), loaded here by its path so the test reaches the same
// library the service loads, and its test interface through GetProcAddress.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pelmora/PelmoraTesting.h"
#include "win32posix/win32.h"

namespace zorbel::test {

inline std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// True when a file of that name is mapped into the process.
inline bool IsPelmoraMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libPelmora.so") != std::string::npos) return true;
  return false;
}

class PelmoraCopy {
 public:
  explicit PelmoraCopy(const std::filesystem::path& file) : m_module(LoadLibraryA(file.c_str())) {
    EXPECT_NE(m_module, nullptr) << file;
    if (m_module == nullptr) return;
    Resolve(m_start, "UTStartSession");
    Resolve(m_initialize, "UTInitialize");
    Resolve(setOptIn, "UTTestSetOptIn");
    Resolve(failSessionInfo, "UTTestFailSessionInfo");
    Resolve(recordCount, "UTTestGetRecordCount");
    Resolve(record, "UTTestGetRecord");
    Resolve(callCount, "UTTestGetCallCount");
    Resolve(outstandingSessionInfos, "UTTestGetOutstandingSessionInfos");
    Resolve(m_reset, "UTTestReset");
    m_reset();
  }
  ~PelmoraCopy() {
    if (m_module == nullptr) return;
    m_reset();
    FreeLibrary(m_module);
  }
  PelmoraCopy(const PelmoraCopy&) = delete;
  PelmoraCopy& operator=(const PelmoraCopy&) = delete;

  bool Loaded() const { return m_module != nullptr; }
  // The host's part: open a session and hand out its handle.
  UTSessionHandle StartSession() {
    UTSessionHandle session = nullptr;
    EXPECT_EQ(m_initialize(), UT_OK);
    EXPECT_EQ(m_start("TestHost", "2.0.0", &session), UT_OK);
    return session;
  }
  // "kind texts..." lines of what was logged, in order.
  std::vector<std::string> Records() {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < recordCount(); ++i) {
      UTTestRecord kept{};
      if (!record(i, &kept)) continue;
      std::string line = kept.kind == UT_TEST_GROUP ? "group" : kept.kind == UT_TEST_VALUE ? "value" : "event";
      if (kept.kind == UT_TEST_VALUE) line += " " + std::to_string(kept.groupId);
      for (const char* text : kept.texts)
        if (text != nullptr) line += std::string(" ") + text;
      lines.push_back(line);
    }
    return lines;
  }
  // The module's own file.
  std::string FileName() {
    char path[4096] = {};
    GetModuleFileNameA(m_module, path, sizeof path);
    return path;
  }

  decltype(&::UTTestSetOptIn) setOptIn = nullptr;
  decltype(&::UTTestFailSessionInfo) failSessionInfo = nullptr;
  decltype(&::UTTestGetRecordCount) recordCount = nullptr;
  decltype(&::UTTestGetRecord) record = nullptr;
  decltype(&::UTTestGetCallCount) callCount = nullptr;
  decltype(&::UTTestGetOutstandingSessionInfos) outstandingSessionInfos = nullptr;

 private:
  template <class Function>
  void Resolve(Function& function, const char* name) {
    function = reinterpret_cast<Function>(GetProcAddress(m_module, name));
    ASSERT_NE(function, nullptr) << name;
  }

  HMODULE m_module;
  decltype(&::UTStartSession) m_start = nullptr;
  decltype(&::UTInitialize) m_initialize = nullptr;
  decltype(&::UTTestReset) m_reset = nullptr;
};

}  // namespace zorbel::test
