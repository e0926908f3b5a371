/*
 * Carries one hosted extension from load to unload. PrepareLoad computes the sizes, makes the
 * frame and the extension's two windows, and starts the request server and then the engine
 * process; InitContent puts the content view into the native window. PrepareUnload takes the
 * windows down, and the destructor ends the engine and its monitor thread. A map from uid to
 * instance, guarded by one mutex, serves threads that know only a uid; an extension enters it just
 * before its engine starts and leaves it when unloading begins. The close type in the extension
 * data tells whether closing has begun.
 */
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include "Commands/MenuEventCommands.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "Services/UI/HTML/Engine/IdentityRequestThread.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Utility/UUID.h"
#include "ZorbelState.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/thread/ZKSynchronized.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "win32posix/user.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {
namespace {

using internal::Report;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;
using kadrel::util::kLogWarn;

constexpr auto kOtherError = static_cast<ZorbelErrorCode>(40);

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

const char* IdOrUnknown(const ZorbelExtensionData* data) {
  return data != nullptr && data->extensionId != nullptr ? data->extensionId : "unknown";
}

// The map holds plain pointers and keeps no extension alive, so an entry has to be removed before
// its extension is destroyed.
std::map<std::string, HtmlExtension*>& InstanceMap() {
  static auto* map = new std::map<std::string, HtmlExtension*>;  // lives as long as the process
  return *map;
}

bool HasLoadPosition(IAppServices* appServices, const char* extensionId) {
  ExtensionRecord* record = appServices->FindRecordById(extensionId);
  return record != nullptr && record->loadGeometry != nullptr;
}

// These kinds are centred, get size limits for their frame and have their geometry saved at
// unload; other kinds skip all three.
bool IsFramedKind(int32_t windowType) {
  return windowType == ZorbelWindowType_Panel || windowType == ZorbelWindowType_ModalDialog ||
         windowType == ZorbelWindowType_Modeless;
}

// The scale of the window's pixels: its own factor, times the monitor's when the process scales
// per monitor.
float WindowScale(window::INativeWindow* window, HWND handle) {
  float scale = window->GetScaleFactor();
  // Written as a negation so that NaN, like zero or a negative factor, becomes 1. PrepareLoad
  // divides by the result.
  if (!(scale > 0)) scale = 1.0f;
  if (window->GetProcessDpiAwareness() == 2 && window::EnablePerMonitorDpiAwareness()) {
    // An own factor of 1.25 on a monitor with factor 2 gives 2.5.
    scale *= window->GetSystemScaleFactor(handle);
  }
  return scale;
}

}  // namespace

// --- Instance map ---

std::mutex& HtmlExtension::InstanceMapMutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must hold InstanceMapMutex; it is not taken here because callers such as
// MonitorThreadProc already hold it and std::mutex cannot be locked twice by one thread. The
// pointer comes without a reference, so it is to be used under that same lock.
HtmlExtension* HtmlExtension::FindHtmlExtension(const char* uid) {
  if (uid == nullptr) return nullptr;
  auto found = InstanceMap().find(uid);
  return found != InstanceMap().end() ? found->second : nullptr;
}

void HtmlExtension::EnterInstanceMap() {
  std::lock_guard<std::mutex> lock(InstanceMapMutex());
  InstanceMap()[m_uid] = this;
}

void HtmlExtension::LeaveInstanceMap() {
  std::lock_guard<std::mutex> lock(InstanceMapMutex());
  auto found = InstanceMap().find(m_uid);
  // A missing entry is fine, so calling this again after a failed load does no harm. The
  // comparison leaves an entry alone that belongs to another instance.
  if (found != InstanceMap().end() && found->second == this) InstanceMap().erase(found);
}

// --- Life ---

void HtmlExtension::Create(HtmlExtension** out, ZorbelExtensionData* data, int32_t hostCloseFlag,
                           core::IServiceContext* context) {
  *out = new HtmlExtension(data, hostCloseFlag, context);
}

// The data is referenced, not copied: it must not be null, must outlive the extension, and
// receives the changes of the close type. The context and the two services are retained.
HtmlExtension::HtmlExtension(ZorbelExtensionData* data, int32_t hostCloseFlag, core::IServiceContext* context)
    : m_data(data), m_hostCloseFlag(hostCloseFlag) {
  m_context.ResetRetaining(context);
  std::string uid = utility::NewUUIDString();
  std::strncpy(m_uid, uid.c_str(), sizeof(m_uid) - 1);
  auto* callbacks = core::GetServiceAs<host::IApplicationCallbacks>(context);
  m_nativeWindow = window::CreateNativeWindow(callbacks, m_data->windowType, true);
  SetCloseType(kCloseTypeOpen);
  m_appServices.ResetRetaining(core::GetServiceAs<IAppServices>(context));
  m_environment.ResetRetaining(core::GetServiceAs<host::IEnvironment>(context));
  // There may be no native window; the other methods therefore test the pointer before they use
  // it.
  if (m_nativeWindow != nullptr) {
    const kadrel::data::IZKString* appId = m_environment->GetAppId();
    m_nativeWindow->SetAppId(appId != nullptr ? appId->UTF8String() : "");
  }
}

// The order is: ask the engine to quit, wake the monitor thread and wait for it, and only then
// close the handles it waits on. The windows follow last.
HtmlExtension::~HtmlExtension() {
  try {
    Report(kLogInfo, "HtmlExtension::~HtmlExtension: %s", IdOrUnknown(m_data));
    if (m_processInfo.hThread != nullptr) {
      Report(kLogInfo, "HtmlExtension::~HtmlExtension: post WM_QUIT to engine...");
      // Posting fails, for instance, when the engine's thread has no message queue or has already
      // ended. The process is then terminated directly.
      if (!PostThreadMessageW(m_processInfo.dwThreadId, WM_QUIT, 0, 0)) {
        Report(kLogWarn, "HtmlExtension::~HtmlExtension: failed to post WM_QUIT to engine, thread id %d, errno %d!",
               static_cast<int>(m_processInfo.dwThreadId), static_cast<int>(GetLastError()));
        TerminateProcess(m_processInfo.hProcess, 0);
      }
      CloseHandle(m_processInfo.hThread);
      m_processInfo.hThread = nullptr;
    }
    if (m_monitorThread.joinable()) {
      Report(kLogWarn, "Set up event to resume MonitorThread and naturally terminate it");
      if (m_terminateEvent == nullptr || !SetEvent(m_terminateEvent)) {
        Report(kLogError, "Failed to setup event to terminate monitor thread");
      }
      // The last reference may go on the monitor thread itself (its close command could not be
      // posted); it then ends on its own and holds nothing it could wait on.
      if (m_monitorThread.get_id() == std::this_thread::get_id()) {
        m_monitorThread.detach();
      } else {
        m_monitorThread.join();
      }
    }
    if (m_terminateEvent != nullptr) CloseHandle(m_terminateEvent);
    m_terminateEvent = nullptr;
    if (m_processInfo.hProcess != nullptr) CloseHandle(m_processInfo.hProcess);
    m_processInfo.hProcess = nullptr;
    if (m_messageWindow != nullptr) DestroyWindow(m_messageWindow);
    m_messageWindow = nullptr;
    DeleteContentBinder();
    m_engineMessageWindow = nullptr;
  } catch (...) {
    // Destructors are noexcept by default, so an exception that got out here would end the whole
    // host process.
    Report(kLogError, "Exception in HTMLEngine Destructor.");
  }
  // Null after PrepareUnload, where deleting does nothing; otherwise this frees the window of an
  // extension that was never unloaded that way.
  delete m_nativeWindow;
}

// --- Sizes ---

ContentSizes HtmlExtension::ComputeSizes() {
  // Starts from fixed defaults, lets the extension's data and, for dialogs and modeless windows,
  // the record's load geometry override them, then makes the limits agree with the result. With no
  // geometry or limits given, the window is 600 by 400 and not resizable.
  ContentSizes sizes{};
  sizes.resizable = true;
  ZorbelWindowGeometry& geometry = sizes.geometry;
  geometry = {200, 200, 600, 400};
  if (m_data->defaultGeometry != nullptr) {
    // Zero means that no size was given and keeps the default. The corner of the default geometry
    // is not taken over, so the position stays at 200, 200 unless a load geometry replaces it.
    if (m_data->defaultGeometry->width != 0) geometry.width = m_data->defaultGeometry->width;
    if (m_data->defaultGeometry->height != 0) geometry.height = m_data->defaultGeometry->height;
    if (m_data->windowType == ZorbelWindowType_ModalDialog || m_data->windowType == ZorbelWindowType_Modeless) {
      ExtensionRecord* record = m_appServices->FindRecordById(m_data->extensionId);
      if (record != nullptr && record->loadGeometry != nullptr) {
        const ZorbelWindowGeometry& position = *record->loadGeometry;
        geometry.topleftx = position.topleftx;
        geometry.toplefty = position.toplefty;
        if (position.width != 0) geometry.width = position.width;
        if (position.height != 0) geometry.height = position.height;
      }
    }
  }
  // A limit that is not given equals the chosen size. A width of 600 with only a minimum of 400
  // can thus shrink to 400 but not grow.
  sizes.minimum = geometry;
  if (m_data->minSize != nullptr) sizes.minimum = *m_data->minSize;
  sizes.maximum = geometry;
  if (m_data->maxSize != nullptr) sizes.maximum = *m_data->maxSize;
  // The chosen size wins over limits that exclude it: width 600 with a maximum of 500 sets both
  // limits to 600, which fixes the width. Height is treated separately.
  if (sizes.minimum.width > geometry.width || geometry.width > sizes.maximum.width) {
    sizes.minimum.width = sizes.maximum.width = geometry.width;
  }
  if (sizes.minimum.height > geometry.height || geometry.height > sizes.maximum.height) {
    sizes.minimum.height = sizes.maximum.height = geometry.height;
  }
  // Only a window fixed in both directions loses resizing; one free direction is enough to keep
  // it.
  if (sizes.minimum.width == sizes.maximum.width && sizes.minimum.height == sizes.maximum.height) {
    sizes.resizable = false;
  }
  return sizes;
}

// Packs as alpha, red, green, blue from the highest byte down: 255, 16, 32, 48 gives 0xFF102030.
// Components are expected on a scale of 0 to 255; fractions are cut off, so 0.9 becomes 0, and
// only the low byte is kept, so 256 becomes 0 as well. Going through a signed 64-bit integer keeps
// small negative values well defined.
uint32_t HtmlExtension::PackColor(const PanelColor& color) {
  auto lowByte = [](float component) { return static_cast<uint32_t>(static_cast<int64_t>(component)) & 0xffu; };
  return lowByte(color.alpha) << 24 | lowByte(color.red) << 16 | lowByte(color.green) << 8 | lowByte(color.blue);
}

// --- Load ---

ZorbelErrorCode HtmlExtension::PrepareLoad(const PanelColor& color) {
  static constexpr const char* kName = "quaxo::services::ui::html::HtmlExtension::PrepareLoad";
  Report(kLogWarn, "%s| %s starts,  extensionID %s", SourceFile(), kName, m_data->extensionId);
  ContentSizes sizes = ComputeSizes();
  if (m_nativeWindow != nullptr) {
    window::NativeWindowCreateInfo info{
        m_data->windowType, m_data->extensionId, m_hostCloseFlag, false, sizes.geometry, false, sizes.resizable};
    m_nativeWindow->Create(info);
    // A host factor of zero or less is replaced by 1.
    float scale = GetHostScaleFactor();
    m_nativeWindow->SetScaleFactor(scale > 0 ? scale : 1.0f);
    m_nativeWindow->SetTitle(m_data->menuName != nullptr ? m_data->menuName : "");
    if (IsFramedKind(m_data->windowType)) {
      // A window with a load geometry keeps its position; centring would overwrite it.
      if (!HasLoadPosition(m_appServices.Get(), m_data->extensionId)) m_nativeWindow->CenterOnMonitor();
      HWND frame = m_nativeWindow->GetHWND();
      if (frame != nullptr) {
        float s = WindowScale(m_nativeWindow, frame);
        RECT windowRect{}, clientRect{};
        GetWindowRect(frame, &windowRect);
        GetClientRect(frame, &clientRect);
        // Outer size minus client size is what borders and title bar take, in pixels.
        int32_t frameWidth = (windowRect.right - windowRect.left) - (clientRect.right - clientRect.left);
        int32_t frameHeight = (windowRect.bottom - windowRect.top) - (clientRect.bottom - clientRect.top);
        // The size limits describe the content, so the frame is brought to the same unscaled units
        // and added. At scale 1.5 a frame 24 pixels wide counts 16, and a maximum of 800 becomes
        // (800 + 16) * 1.5 = 1224 pixels.
        auto fw = static_cast<int32_t>(lroundf(static_cast<float>(frameWidth) / s));
        auto fh = static_cast<int32_t>(lroundf(static_cast<float>(frameHeight) / s));
        // Panels get their limits unscaled: the same example gives 816. This must come after the
        // two divisions above, which still need the real scale.
        if (m_data->windowType == ZorbelWindowType_Panel) s = 1.0f;
        m_nativeWindow->SetMaxWindowSize({static_cast<int32_t>(static_cast<float>(sizes.maximum.width + fw) * s),
                                          static_cast<int32_t>(static_cast<float>(sizes.maximum.height + fh) * s)});
        m_nativeWindow->SetMinWindowSize({static_cast<int32_t>(static_cast<float>(sizes.minimum.width + fw) * s),
                                          static_cast<int32_t>(static_cast<float>(sizes.minimum.height + fh) * s)});
      }
    }
  }
  m_packedColor = PackColor(color);
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Init ContentHwnd...");
  InitContentHwnd();
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Init MessageHwnd...");
  InitMessageHwnd();
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Init RPC...");
  // The engine calls the request server, so the server has to be up before the process is started.
  if (!InitIpcServerEndpoint() || !StartKyroCallThread()) {
    Report(kLogError, "%s| %s ends, InitIpcServerEndpoint failed, extensionID %s", SourceFile(), kName,
           m_data->extensionId);
    return ZorbelErrorCode_internalError;
  }
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Init client process...");
  // Must come before the start of the engine: the monitor thread looks the extension up at once
  // and ends without watching anything if it is not in the map.
  EnterInstanceMap();
  bool started = false;
  try {
    started = ForkClientProcess();
  } catch (...) {
    // Both failure paths take the entry out again, so that no lookup finds an extension whose load
    // failed.
    LeaveInstanceMap();
    throw;
  }
  if (!started) {
    LeaveInstanceMap();
    Report(kLogError, "%s| %s ends, ForkClientProcess failed,  extensionID %s", SourceFile(), kName,
           m_data->extensionId);
    return ZorbelErrorCode_internalError;
  }
  Report(kLogWarn, "%s| %s ends,  extensionID %s", SourceFile(), kName, m_data->extensionId);
  return ZorbelErrorCode_success;
}

void HtmlExtension::InitContent() {
  ContentSizes sizes = ComputeSizes();
  if (m_data->windowType == ZorbelWindowType_Embedded && m_contentView != nullptr) {
    auto style = static_cast<uint32_t>(GetWindowLongPtrW(m_contentView, GWL_STYLE));
    // The view was made as a popup, and an embedded one has to be a child window. The mask clears
    // the three highest style bits, WS_POPUP among them, and keeps the rest: 0x82000000 becomes
    // 0x42000000.
    style = (style & 0x1fffffffu) | WS_CHILD;
    SetWindowLongPtrW(m_contentView, GWL_STYLE, static_cast<LONG_PTR>(style));
  }
  if (m_nativeWindow == nullptr) {
    Report(kLogError, "The native window is NULL");
    return;
  }
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, InitContent begin for extension %s", m_data->extensionId);
  m_nativeWindow->AttachContent(m_contentView);
  m_nativeWindow->ResizeContent(static_cast<uint32_t>(sizes.geometry.width),
                                static_cast<uint32_t>(sizes.geometry.height));
  if (m_data->showWindowOnCreate != 0) m_nativeWindow->Show();
  // Posted, not sent, so the view handles it from the message loop, after this method has finished
  // its work.
  PostMessageW(m_contentView, WM_HTML_CONTENT_INITIALIZED, 0, 0);
  Report(kLogInfo, "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, InitContent end for extension %s", m_data->extensionId);
}

// --- Unload ---

ZorbelErrorCode HtmlExtension::PrepareDeactivate() {
  // Only the engine is notified, without waiting for it. The host's windows, the map entry and the
  // close type stay as they are.
  HWND engine = FindEngineMessageWindow();
  if (engine == nullptr) {
    Report(kLogWarn, "HtmlExtension::PrepareDeactivate: engine message handle not found for %s!", m_data->extensionId);
    return kOtherError;
  }
  Report(kLogInfo, "HtmlExtension::PrepareDeactivate: post WM_DESTROY to %s's engine...", m_data->extensionId);
  PostMessageW(engine, WM_DESTROY, 0, 0);
  return ZorbelErrorCode_success;
}

// Works from the outside in: out of the map, close reason, content view, engine, native window,
// listeners. Leaving the map first keeps the monitor thread from answering the engine's exit with
// a close command of its own.
ZorbelErrorCode HtmlExtension::PrepareUnload() {
  static constexpr const char* kName = "quaxo::services::ui::html::HtmlExtension::PrepareUnload";
  Report(kLogWarn, "%s| %s starts,  extensionID %s", SourceFile(), kName, m_data->extensionId);
  LeaveInstanceMap();
  // A close type that is already set tells who began the closing and is kept. If it is still open,
  // the unload was requested through the API.
  if (!IsClosing()) {
    Report(kLogWarn, "Unloading started. Type: ZorbelCloseExtensionType_CallNativeApi");
    SetCloseType(kCloseTypeCallNativeApi);
  }
  if (m_contentView != nullptr) {
    DeleteContentBinder();
    // The geometry is read from the frame, so it has to be saved before the native window is
    // closed below.
    if (IsFramedKind(m_data->windowType)) SaveWindowGeometryToHost();
    Report(kLogInfo, "HtmlExtension::PrepareUnload: destroy content view window of %s, handle %d...",
           IdOrUnknown(m_data), static_cast<int>(reinterpret_cast<intptr_t>(m_contentView.load())));
    // The view may already be gone, which is not an error; only a failure to destroy an existing
    // window is logged.
    if (IsWindow(m_contentView) && !DestroyWindow(m_contentView)) {
      Report(kLogWarn, "HtmlExtension::PrepareUnload: failed to destroy content view window, handle %d, errno %d!",
             static_cast<int>(reinterpret_cast<intptr_t>(m_contentView.load())), static_cast<int>(GetLastError()));
    }
    m_contentView = nullptr;
    HWND engine = FindEngineMessageWindow();
    if (engine == nullptr) {
      Report(kLogWarn, "HtmlExtension::PrepareUnload: engine message handle not found!");
    } else if (!internal::IsTerminating()) {
      Report(kLogInfo, "HtmlExtension::PrepareUnload: post WM_DESTROY to engine...");
      PostMessageW(engine, WM_DESTROY, 0, 0);
    }
  }
  if (m_nativeWindow != nullptr) {
    m_nativeWindow->CloseWindow();
    delete m_nativeWindow;
    // Cleared because the destructor deletes this pointer too and the small operations below take
    // null to mean that the window is gone.
    m_nativeWindow = nullptr;
  }
  RemoveEngineListeners();
  // Any result other than success is passed on to the caller, and the closing log line is then
  // left out.
  ZorbelErrorCode result = DeferUnloadWhilePending();
  if (result == ZorbelErrorCode_success) {
    Report(kLogWarn, "%s| %s ends,  extensionID %s", SourceFile(), kName, m_data->extensionId);
  }
  return result;
}

// Stores the outer corner of the frame in screen pixels but the client size in unscaled units, the
// units ComputeSizes works with. A client area of 900 by 600 pixels at scale 1.5 is saved as 600
// by 400.
void HtmlExtension::SaveWindowGeometryToHost() {
  host::IApplicationCallbacks* callbacks = nullptr;
  try {
    // A host without this service is allowed: the exception is swallowed and nothing is saved.
    callbacks = core::GetServiceAs<host::IApplicationCallbacks>(m_context.Get());
  } catch (const core::NoSuchServiceException&) {
  }
  if (callbacks == nullptr || m_nativeWindow == nullptr) return;
  HWND frame = m_nativeWindow->GetHWND();
  if (frame == nullptr) return;
  float scale = m_nativeWindow->GetScaleFactor();
  if (m_nativeWindow->GetProcessDpiAwareness() == 2 && window::EnablePerMonitorDpiAwareness()) {
    scale *= m_nativeWindow->GetSystemScaleFactor(frame);
  }
  RECT windowRect{}, clientRect{};
  GetWindowRect(frame, &windowRect);
  GetClientRect(frame, &clientRect);
  ZorbelWindowGeometryEx geometry{};
  geometry.x = windowRect.left;
  geometry.y = windowRect.top;
  geometry.width = static_cast<int32_t>(static_cast<float>(clientRect.right - clientRect.left) / scale);
  geometry.height = static_cast<int32_t>(static_cast<float>(clientRect.bottom - clientRect.top) / scale);
  if (m_data->maxSize != nullptr) {
    // Compared as unsigned, so a negative width would count as very large and be cut to the
    // maximum.
    if (static_cast<uint32_t>(geometry.width) > static_cast<uint32_t>(m_data->maxSize->width))
      geometry.width = m_data->maxSize->width;
    if (static_cast<uint32_t>(geometry.height) > static_cast<uint32_t>(m_data->maxSize->height))
      geometry.height = m_data->maxSize->height;
  }
  // Applied after the maximum, so if the two contradict each other the minimum wins: maximum 500
  // and minimum 600 save 600.
  if (m_data->minSize != nullptr) {
    if (static_cast<uint32_t>(geometry.width) < static_cast<uint32_t>(m_data->minSize->width))
      geometry.width = m_data->minSize->width;
    if (static_cast<uint32_t>(geometry.height) < static_cast<uint32_t>(m_data->minSize->height))
      geometry.height = m_data->minSize->height;
  }
  callbacks->SaveWindowGeometry(m_data->extensionId, &geometry);
}

// --- Small operations ---

HWND HtmlExtension::GetMessageWindow() { return m_messageWindow; }

HWND HtmlExtension::GetContentView() { return m_contentView; }

float HtmlExtension::GetHostScaleFactor() { return m_environment->GetScaleFactor(); }

// Goes through the public unload call with the extension's id. The last reference may be dropped
// on the way, so a caller that still needs the object must hold one itself.
ZorbelErrorCode HtmlExtension::UnloadSelf() { return ZorbelUnloadExtension(m_data->extensionId); }

// The context is handed out with an added reference, which the caller has to release.
void HtmlExtension::GetServiceContext(core::IServiceContext** out) { *out = IZKType::Retain(m_context.Get()); }

window::INativeWindow* HtmlExtension::GetNativeWindow() { return m_nativeWindow; }

void HtmlExtension::GetExtensionData(ZorbelExtensionData* out) { *out = *m_data; }

// The monitor thread sets the close type while the host and RPC threads read it.
void HtmlExtension::SetCloseType(int32_t closeType) {
  // The field is a plain member of the extension data, so the atomicity is applied at each access.
  // Code that may run on several threads has to go through this method and IsClosing.
  std::atomic_ref<ZorbelCloseExtensionType>(m_data->closeType).store(static_cast<ZorbelCloseExtensionType>(closeType));
}

bool HtmlExtension::IsWindowVisible() { return m_nativeWindow != nullptr && m_nativeWindow->IsVisible(); }

// Requests that arrive after the native window is gone are ignored here, as they are in SetTitle.
void HtmlExtension::ResizeContent(int32_t width, int32_t height) {
  if (m_nativeWindow != nullptr) {
    m_nativeWindow->ResizeContentForEngine(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
}

void HtmlExtension::SetTitle(const kadrel::data::IZKString* title) {
  if (m_nativeWindow != nullptr) m_nativeWindow->SetTitle(title != nullptr ? title->UTF8String() : "");
}

const kadrel::data::IZKString* HtmlExtension::GetTitle() {
  if (m_nativeWindow == nullptr) {
    Report(kLogError, "Error getting title: Window is destroyed, HWND is NUll");
    // Without a window the caller gets this text as the title, not null.
    return kadrel::data::StringFromUTF8("Error getting title: Window is destroyed");
  }
  return kadrel::data::StringFromUTF8(m_nativeWindow->GetTitle().c_str());
}

// Any close type but the open one counts as closing, whatever the reason.
bool HtmlExtension::IsClosing() {
  return std::atomic_ref<ZorbelCloseExtensionType>(m_data->closeType).load() != kCloseTypeOpen;
}

// Stores the result, marks a signed extension as loaded and notifies the host. Each step has its
// own try block, so the host still hears the result when storing it fails.
void HtmlExtension::SetVerificationResult(bool isSigned, bool isSignedByVendor) {
  // Only a check the host handed to the engine counts: any other process of the user that
  // knows the uid could otherwise mark its extension signed.
  if (m_environment->IsVerificationDelegatedToEngine() != 1) {
    Report(kLogWarn, "HtmlExtension::SetVerificationResult: ignored for %s, the package check is not the engine's",
           m_data->extensionId);
    return;
  }
  const kadrel::data::IZKString* id = kadrel::data::StringFromUTF8(m_data->extensionId);
  try {
    kadrel::ZKRef<commands::CmdSetIsSignedImpl> store(
        kadrel::IZKType::Retain(commands::CmdSetIsSignedImpl::Create(m_context.Get(), id, isSigned, isSignedByVendor)));
    store->Execute();
  } catch (...) {
    Report(kLogError, "HtmlExtension::SetVerificationResult: exception caught in CmdSetIsSigned");
  }
  // An extension that is not signed is not marked as loaded here, though its result is still
  // stored and reported.
  if (isSigned) {
    try {
      kadrel::ZKRef<commands::CmdSetIsLoadedImpl> loaded(
          kadrel::IZKType::Retain(commands::CmdSetIsLoadedImpl::Create(m_context.Get(), id, true)));
      loaded->Execute();
    } catch (...) {
      Report(kLogError, "HtmlExtension::SetVerificationResult: exception caught in CmdSetIsLoaded");
    }
  }
  try {
    auto* callbacks = core::GetServiceAs<host::IApplicationCallbacks>(m_context.Get());
    // Turns a missing callback object into an exception, so that this case ends in the same log
    // line as a failing callback.
    internal::CheckOrThrow(callbacks != nullptr, ZorbelErrorCode_internalError, "appCallbacks is NULL");
    callbacks->NotifyVerificationResult(m_data->extensionId, isSigned);
  } catch (...) {
    Report(kLogError, "HtmlExtension::SetVerificationResult: exception caught in application callback");
  }
}

// The lock is taken on the extension itself and shared by the three busy methods. Since it is a
// count and not a flag, overlapping work is covered: after two increments and one decrement the
// extension is still busy.
void HtmlExtension::IncrementBusyCount() {
  kadrel::thread::ZKSynchronized guard(this);
  ++m_busyCount;
}

// Each call has to match an earlier increment; there is no stop at zero, and an extra decrement
// would hide the next piece of work from IsBusy.
void HtmlExtension::DecrementBusyCount() {
  kadrel::thread::ZKSynchronized guard(this);
  --m_busyCount;
}

// The answer holds only for the moment of the call, since the count can change as soon as the lock
// is released.
bool HtmlExtension::IsBusy() {
  kadrel::thread::ZKSynchronized guard(this);
  return m_busyCount > 0;
}

}  // namespace quaxo::services::ui::html
