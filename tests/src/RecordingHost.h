// The recording host of the tests of src/, unit and end-to-end alike: a host-data record whose
// callbacks (every one the library's commands and set-up call) record their arguments as
// texts into one table and answer as the test sets. Texts of null pointers are "(null)".
// The callbacks are plain functions, so they reach the host object that was made last
// (`Current`); one host at a time, on the set-up thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HostRecords.h"
#include "Zorbel.h"

namespace zorbel::test {

struct HostCall {
  std::string callback;
  std::vector<std::string> arguments;
};

class RecordingHost {
 public:
  RecordingHost() {
    s_current = this;
    Fill(records.hostData);
  }
  ~RecordingHost() {
    if (s_current == this) s_current = nullptr;
  }
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  static RecordingHost* Current() { return s_current; }

  // Sets every callback of `data` that the library's commands and set-up call.
  static void Fill(ZorbelHostData& data) {
    data.ZorbelRegisterExtension = RegisterExtension;
    data.ZorbelUnregisterExtension = UnregisterExtension;
    data.ZorbelSetMenu = SetMenu;
    data.ZorbelUpdateMenuItem = UpdateMenuItem;
    data.GetHostCapabilities = GetHostCapabilities;
    data.ZorbelAllocateEvalScriptEngine = AllocateEvalScriptEngine;
    data.ZorbelDisposeEvalScriptEngine = DisposeEvalScriptEngine;
    data.ZorbelAddScriptEngineIncludeSearchPath = AddScriptEngineIncludeSearchPath;
    data.RemoveScriptEngineIncludeSearchPath = RemoveScriptEngineIncludeSearchPath;
    data.GetCurrentKyroUserId = GetCurrentKyroUserId;
    data.GrendGetKyroAccessTokenAsync = GrendGetKyroAccessTokenAsync;
    data.GrendGetKyroContinueTokenAsync = GrendGetKyroContinueTokenAsync;
    data.GrendGetKyroProfileAsync = GrendGetKyroProfileAsync;
  }

  // Adds the window callbacks of native-window loads: the host's main window and panel window
  // as set below, the geometry saved recorded as "x,y,width,height".
  static void FillWindows(ZorbelHostData& data) {
    data.GetAppMainWindow = GetAppMainWindow;
    data.GetPanel = GetPanel;
    data.NotifyPanelResult = NotifyPanelResult;
    data.SaveWindowGeometry = SaveWindowGeometry;
  }

  // The record of version 20 of "TestHost" 2.0.0 (en_US), with the skin beside it.
  HostRecords records;
  std::vector<HostCall> calls;
  // The code each callback answers (by its name here); 0 when not set.
  std::map<std::string, ZorbelErrorCode> answers;
  // What GetCurrentKyroUserId hands out; none leaves the text null.
  std::optional<std::string> currentUserId;
  // What GetHostCapabilities writes.
  ZorbelHostCapabilities capabilities{};
  // What GetAppMainWindow and GetPanel hand out.
  ZorbelWindowHandle mainWindow = nullptr;
  ZorbelWindowHandle panelWindow = nullptr;
  // The completions the token callbacks were given, in call order.
  std::vector<ZorbelKyroTokenCompletion> completions;

  // The arguments of each call of the callback, in call order.
  std::vector<std::vector<std::string>> CallsOf(const std::string& callback) const {
    std::vector<std::vector<std::string>> found;
    for (const HostCall& call : calls)
      if (call.callback == callback) found.push_back(call.arguments);
    return found;
  }

  // "id|name|enabled|checked" per item, a submenu in brackets after its item.
  static std::string MenuText(const ZorbelMenuItem* item) {
    std::string text;
    for (; item != nullptr; item = item->next) {
      if (!text.empty()) text += ",";
      text += Text(item->menuId) + "|" + Text(item->nameUtf8) + "|" + (item->enabled ? "on" : "off") + "|" +
              (item->checked ? "checked" : "unchecked");
      if (item->submenu != nullptr) text += "[" + MenuText(item->submenu) + "]";
    }
    return text;
  }

  static std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

  // Records one call into the current host's table and gives the answer set for it; for
  // hosts that put callbacks of their own in front of the table's.
  static ZorbelErrorCode Record(const char* callback, std::vector<std::string> arguments) {
    RecordingHost* host = s_current;
    if (host == nullptr) return 0;
    host->calls.push_back({callback, std::move(arguments)});
    auto answer = host->answers.find(callback);
    return answer == host->answers.end() ? 0 : answer->second;
  }

 private:
  static std::string Flag(bool value) { return value ? "true" : "false"; }

  static ZorbelErrorCode RegisterExtension(const char* id, const char* trust, ZorbelExtensionData*) {
    return Record("RegisterExtension", {Text(id), Text(trust)});
  }
  static ZorbelErrorCode UnregisterExtension(const char* id) { return Record("UnregisterExtension", {Text(id)}); }
  static ZorbelErrorCode SetMenu(const char* id, const char* position, ZorbelMenuItem* items) {
    return Record("SetMenu", {Text(id), Text(position), MenuText(items)});
  }
  static ZorbelErrorCode UpdateMenuItem(const char* id, const char* label, bool enabled, bool checked) {
    return Record("UpdateMenuItem", {Text(id), Text(label), Flag(enabled), Flag(checked)});
  }
  static ZorbelErrorCode GetHostCapabilities(ZorbelHostCapabilities* capabilities) {
    ZorbelErrorCode code = Record("GetHostCapabilities", {});
    if (s_current != nullptr) *capabilities = s_current->capabilities;
    return code;
  }
  static ZorbelErrorCode AllocateEvalScriptEngine(const char* engine) {
    return Record("AllocateEvalScriptEngine", {Text(engine)});
  }
  static ZorbelErrorCode DisposeEvalScriptEngine(const char* engine) {
    return Record("DisposeEvalScriptEngine", {Text(engine)});
  }
  static ZorbelErrorCode AddScriptEngineIncludeSearchPath(const char* engine, const char* path) {
    return Record("AddScriptEngineIncludeSearchPath", {Text(engine), Text(path)});
  }
  static ZorbelErrorCode RemoveScriptEngineIncludeSearchPath(const char* engine, const char* path) {
    return Record("RemoveScriptEngineIncludeSearchPath", {Text(engine), Text(path)});
  }
  static ZorbelErrorCode GetCurrentKyroUserId(char** outUserId) {
    ZorbelErrorCode code = Record("GetCurrentKyroUserId", {});
    if (s_current != nullptr && s_current->currentUserId)
      *outUserId = const_cast<char*>(s_current->currentUserId->c_str());
    return code;
  }
  static ZorbelErrorCode GrendGetKyroAccessTokenAsync(const char* clientId, const char* clientSecret, const char* scope,
                                                      bool forceRefresh, ZorbelKyroTokenCompletion completion) {
    if (s_current != nullptr) s_current->completions.push_back(completion);
    return Record("GrendGetKyroAccessTokenAsync",
                  {Text(clientId), Text(clientSecret), Text(scope), Flag(forceRefresh)});
  }
  static ZorbelErrorCode GrendGetKyroContinueTokenAsync(const char* targetClientId, const char* scope,
                                                        const char* redirectUri, const char* responseType,
                                                        const char* accessToken, ZorbelKyroTokenCompletion completion) {
    if (s_current != nullptr) s_current->completions.push_back(completion);
    return Record("GrendGetKyroContinueTokenAsync",
                  {Text(targetClientId), Text(scope), Text(redirectUri), Text(responseType), Text(accessToken)});
  }
  static ZorbelErrorCode GrendGetKyroProfileAsync(const char* accessToken, bool forceRefresh,
                                                  ZorbelKyroTokenCompletion completion) {
    if (s_current != nullptr) s_current->completions.push_back(completion);
    return Record("GrendGetKyroProfileAsync", {Text(accessToken), Flag(forceRefresh)});
  }

  static ZorbelErrorCode GetAppMainWindow(ZorbelWindowHandle* out) {
    ZorbelErrorCode code = Record("GetAppMainWindow", {});
    *out = s_current != nullptr ? s_current->mainWindow : nullptr;
    return code;
  }
  static ZorbelErrorCode GetPanel(const char* id, ZorbelWindowHandle* out, ZorbelHtmlViewCallbacks*) {
    ZorbelErrorCode code = Record("GetPanel", {Text(id)});
    *out = s_current != nullptr ? s_current->panelWindow : nullptr;
    return code;
  }
  static ZorbelErrorCode NotifyPanelResult(const char* id, bool obtained) {
    return Record("NotifyPanelResult", {Text(id), Flag(obtained)});
  }
  static ZorbelErrorCode SaveWindowGeometry(const char* id, const ZorbelWindowGeometryEx* geometry) {
    return Record("SaveWindowGeometry",
                  {Text(id), std::to_string(geometry->x) + "," + std::to_string(geometry->y) + "," +
                                 std::to_string(geometry->width) + "," + std::to_string(geometry->height)});
  }

  static inline RecordingHost* s_current = nullptr;
};

}  // namespace zorbel::test
