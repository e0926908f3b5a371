// For tests that load HTML extensions through the exports with the engine stand-in: the extension
// records they add, and the record lines each started stand-in writes (its command line first).
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Services/Zorbel/Preferences.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/HtmlExtensionRecord.h"
#include "tests/src/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace zorbel::test {

// A host of HTML extensions whose engines are the stand-in, every level written to the log file
// and the recent-log buffer; false when the level could not be stored.
inline bool PrepareTracedHtmlHost(RecordingHost& host) {
  host.capabilities.SUPPORT_HTML_EXTENSIONS = true;
  host.records.hostData.hostLumaroHtmlEngineDirectory = const_cast<char*>(ZORBEL_ENGINE_STAND_IN_DIR);
  host.records.hostData.traceEnabled = true;
  kadrel::util::ZKBufferLogger::Instance()->SetLevel(kadrel::util::kLogAll);
  return quaxo::services::zorbel::WritePreference(quaxo::services::zorbel::kLogLevel, "6");
}

// Lets the package check pass unsigned test extensions ("1"), or not ("0"); false when the
// setting could not be stored.
inline bool SetPlayerDebugMode(const char* value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\QUAXO.11", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS stored = RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                        static_cast<DWORD>(std::char_traits<char>::length(value) + 1));
  RegCloseKey(key);
  return stored == ERROR_SUCCESS;
}

// An HTML extension known to the set-up's AppServices, with its page in a folder of its own below
// `extensions`; window type 8 has no native window.
inline ExtensionRecord* AddHtmlExtension(const std::string& extensions, const std::string& id,
                                         ZorbelWindowType windowType = ZorbelWindowType_Tooltip) {
  const std::string base = extensions + "/" + id;
  WriteTextFile(base + "/index.html", "<html></html>\n");
  return AppendHtmlRecord(id, base, windowType);
}

// A binding to the request endpoint this process serves its engines on.
inline RPC_STATUS BindRequestEndpoint(RPC_BINDING_HANDLE* binding) {
  std::u16string text = u"ncalrpc:[LumaroHtmlEngine";
  for (char c : std::to_string(GetCurrentProcessId())) text += static_cast<char16_t>(c);
  text += u"]";
  return RpcBindingFromStringBindingW(text.data(), binding);
}

inline quaxo::services::ui::html::HtmlExtension* FindHostedExtension(const std::string& uid) {
  std::lock_guard<std::mutex> lock(quaxo::services::ui::html::HtmlExtension::InstanceMapMutex());
  return quaxo::services::ui::html::HtmlExtension::FindHtmlExtension(uid.c_str());
}

// The folder the stand-ins of this test write their records to, one file per extension id; made
// on construction, no longer named to stand-ins started after destruction.
class EngineStandInRecords {
 public:
  EngineStandInRecords() : m_folder(MakeTestFolder("records")) {
    SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", std::u16string(m_folder.begin(), m_folder.end()).c_str());
  }
  ~EngineStandInRecords() { SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", nullptr); }
  EngineStandInRecords(const EngineStandInRecords&) = delete;
  EngineStandInRecords& operator=(const EngineStandInRecords&) = delete;

  const std::string& Folder() const { return m_folder; }
  std::string File(const std::string& id) const { return m_folder + "/" + id + ".jsonl"; }
  std::vector<std::string> Lines(const std::string& id) const {
    std::ifstream in(File(id));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // All the lines of an id, "" before the stand-in has written one.
  std::string Text(const std::string& id) const {
    std::ifstream in(File(id));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits at most 10 s for a line holding `part`.
  bool WaitFor(const std::string& id, const std::string& part) const {
    for (int i = 0; i < 2000; ++i) {
      for (const std::string& line : Lines(id))
        if (line.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Field `index` (from 0) of the stand-in's command line, "" when it did not start within the
  // wait; none of the fields holds a quote.
  std::string StartField(const std::string& id, int index) const {
    if (!WaitFor(id, "\"count\":16")) return {};
    const std::string start = Lines(id).at(0);
    size_t at = start.find("\"fields\":[");
    for (int quote = 0; quote < 2 + 2 * index && at != std::string::npos; ++quote) at = start.find('"', at + 1);
    const size_t end = at == std::string::npos ? at : start.find('"', at + 1);
    return end == std::string::npos ? std::string() : start.substr(at + 1, end - at - 1);
  }
  // The instance uid the extension's engine was given.
  std::string Uid(const std::string& id) const { return StartField(id, 2); }
  // The hosted extension of a loaded id, found by that uid.
  quaxo::services::ui::html::HtmlExtension* Hosted(const std::string& id) const {
    const std::string uid = Uid(id);
    return uid.empty() ? nullptr : FindHostedExtension(uid);
  }

 private:
  std::string m_folder;
};

}  // namespace zorbel::test
