// The hosted HTML extension: its engine process "LumaroHtmlEngine.exe", native window, content
// view, message-only window and monitor thread.
//
// Threads and locks. Construction, PrepareLoad, InitContent, PrepareDeactivate, PrepareUnload,
// both window procedures and every engine command run on the host thread. The process-wide
// instance map (uid -> extension, holding no references) is guarded by InstanceMapMutex(), a
// plain mutex; RPC worker threads take the engine request lock first, then this mutex, and
// whoever keeps an extension found there after unlocking holds a reference of its own. Nobody
// sends to the host thread while holding the mutex (the host thread takes it in PrepareLoad
// and PrepareUnload). The monitor thread reads the extension's fields only under the mutex
// and only posts to the host thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Services/UI/HTML/HtmlExtension/IHtmlExtension.h"
#include "kadrel/base/ZKRef.h"
#include "win32posix/processes.h"
#include "win32posix/user.h"

class IAppServices;
namespace quaxo::services::host {
class IEnvironment;
}

namespace quaxo::services::ui::window {
class MessageHandlerBinder;
}

namespace quaxo::services::ui::html {

// Geometry, limits and resizability of an extension's content, in logical pixels.
struct ContentSizes {
  ZorbelWindowGeometry geometry;
  ZorbelWindowGeometry minimum;
  ZorbelWindowGeometry maximum;
  bool resizable;
};

class HtmlExtension final : public IHtmlExtension {
 public:
  // Owned through `out`. `data` lives in the extension's record, which outlives the extension.
  static void Create(HtmlExtension** out, ZorbelExtensionData* data, int32_t hostCloseFlag,
                     core::IServiceContext* context);

  ZorbelErrorCode PrepareLoad(const PanelColor& color) override;
  ZorbelErrorCode PrepareUnload() override;
  void InitContent() override;
  HWND GetMessageWindow() override;
  HWND GetContentView() override;
  float GetHostScaleFactor() override;
  ZorbelErrorCode PrepareDeactivate() override;
  ZorbelErrorCode UnloadSelf() override;
  void GetServiceContext(core::IServiceContext** out) override;
  window::INativeWindow* GetNativeWindow() override;
  void GetExtensionData(ZorbelExtensionData* out) override;
  void SetCloseType(int32_t closeType) override;
  bool IsWindowVisible() override;
  void ResizeContent(int32_t width, int32_t height) override;
  void SetTitle(const kadrel::data::IZKString* title) override;
  const kadrel::data::IZKString* GetTitle() override;
  bool IsClosing() override;
  void SetVerificationResult(bool isSigned, bool isSignedByVendor) override;
  void IncrementBusyCount() override;
  void DecrementBusyCount() override;
  bool IsBusy() override;

  // The instance map. FindHtmlExtension's caller holds InstanceMapMutex().
  static std::mutex& InstanceMapMutex();
  static HtmlExtension* FindHtmlExtension(const char* uid);

  // The engine request server, once per set-up; host thread.
  static bool InitIpcServerEndpoint();
  static void StopEngineRequestServer();

  // The engine's command line (autoreleased), or null with the reason logged; raises 38
  // without the host callbacks.
  const kadrel::data::IZKString* BuildEngineCommandLine();
  ContentSizes ComputeSizes();
  // alpha << 24 | red << 16 | green << 8 | blue, each the low byte of the truncated float.
  static uint32_t PackColor(const PanelColor& color);

  // The instance uid, 8-4-4-4-12; fixed for the extension's life.
  const char* GetUid() const { return m_uid; }
  uint32_t GetPackedColor() const { return m_packedColor; }
  ZorbelExtensionData* Data() const { return m_data; }

  // The extension's windows and the engine's message window (its own file).
  bool InitContentHwnd();
  bool InitMessageHwnd();
  // Cached once found; null until the engine has made its window.
  HWND FindEngineMessageWindow();
  // The content view's messages, through the binder.
  LRESULT ContentViewHwndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous);

 private:
  HtmlExtension(ZorbelExtensionData* data, int32_t hostCloseFlag, core::IServiceContext* context);
  ~HtmlExtension() override;

  bool ForkClientProcess();
  static void MonitorThreadProc(std::string uid);
  void SaveWindowGeometryToHost();
  void RemoveEngineListeners();
  void EnterInstanceMap();
  void LeaveInstanceMap();
  void DeleteContentBinder();
  // Step 7 of PrepareUnload: 0, or 54 with a close command queued behind pending work.
  ZorbelErrorCode DeferUnloadWhilePending();
  // Monitor thread, instance-map mutex held: posts a close command to the message window.
  void PostCloseCommand();

  kadrel::ZKRef<core::IServiceContext> m_context;
  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<host::IEnvironment> m_environment;
  window::INativeWindow* m_nativeWindow = nullptr;  // owned
  // Script completions read it from the host's threads while an unload clears it.
  std::atomic<HWND> m_contentView{nullptr};
  ZorbelExtensionData* m_data;
  int32_t m_hostCloseFlag;
  PROCESS_INFORMATION m_processInfo{};
  char m_uid[37] = {};
  std::thread m_monitorThread;
  HANDLE m_terminateEvent = nullptr;
  HWND m_messageWindow = nullptr;
  window::MessageHandlerBinder* m_contentBinder = nullptr;  // owned
  std::atomic<HWND> m_engineMessageWindow{nullptr};
  uint32_t m_packedColor = 0;
  int32_t m_busyCount = 0;  // under the object's monitor
};

}  // namespace quaxo::services::ui::html
