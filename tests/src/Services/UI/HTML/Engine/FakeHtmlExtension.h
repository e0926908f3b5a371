// A hosted extension for the engine-side pieces: its calls are recorded, its message window
// runs the script queue for WM_HTML_RUN_QUEUED_COMMAND (counting them), and its content view
// keeps the texts it receives as WM_COPYDATA. Host thread only, except the busy count.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Services/UI/HTML/HtmlExtension/IHtmlExtension.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "win32posix/win32.h"

namespace zorbel::test {

// Stands in for a hosted extension so tests can see what the engine asks of it. Engine calls such
// as SetTitle or ResizeContent append a line of text to calls, while window traffic reaches the
// two static window procedures, which find the object again through a window property and append
// to queuedAnnouncements or texts. Its windows are made by the constructor or handed over through
// AdoptWindows, and the destructor destroys those that still exist. Calls that have nothing to
// record answer with success, null or a fixed value.
class FakeHtmlExtension final : public quaxo::services::ui::html::IHtmlExtension {
 public:
  // Without windows both handles stay null, and the getters return null until AdoptWindows is
  // called.
  explicit FakeHtmlExtension(const std::string& extensionId, bool withWindows = true) : m_extensionId(extensionId) {
    // Points into the member string rather than the caller's argument, so the pointer stays good
    // for the life of the object.
    m_data.extensionId = m_extensionId.data();
    if (!withWindows) return;
    RegisterClasses();
    // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts, but can
    // be sent and posted messages.
    m_messageWindow = CreateWindowExW(0, u"FakeHtmlExtensionMessage", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    // The property is set only once the window exists, so messages sent during creation find no
    // object; the procedures must cope with Of returning null.
    SetPropA(m_messageWindow, "FakeHtmlExtension", this);
    m_contentView = CreateWindowExW(0, u"FakeHtmlExtensionContent", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    SetPropA(m_contentView, "FakeHtmlExtension", this);
  }

  // What reached the windows.
  std::vector<std::string> texts;
  // The lParam of each WM_HTML_RUN_QUEUED_COMMAND, in order of arrival; the size is the number of
  // announcements.
  std::vector<LPARAM> queuedAnnouncements;
  // What the owner-only commands asked.
  std::vector<std::string> calls;
  std::string title = "the title";

  // Takes over windows made elsewhere (the library's own), which it destroys at the end.
  void AdoptWindows(HWND messageWindow, HWND contentView) {
    // Handles already held are overwritten, not destroyed, so this fits an object built with
    // withWindows false.
    m_messageWindow = messageWindow;
    m_contentView = contentView;
  }
  ZorbelExtensionData& Data() { return m_data; }

  void DestroyContentView() {
    // Clearing the handle makes GetContentView return null from here on and keeps the destructor
    // away from the dead window.
    DestroyWindow(m_contentView);
    m_contentView = nullptr;
  }

  ZorbelErrorCode PrepareLoad(const quaxo::services::ui::html::PanelColor&) override { return ZorbelErrorCode_success; }
  ZorbelErrorCode PrepareUnload() override { return ZorbelErrorCode_success; }
  void InitContent() override { calls.push_back("InitContent"); }
  HWND GetMessageWindow() override { return m_messageWindow; }
  HWND GetContentView() override { return m_contentView; }
  float GetHostScaleFactor() override { return 1.0f; }
  ZorbelErrorCode PrepareDeactivate() override { return ZorbelErrorCode_success; }
  ZorbelErrorCode UnloadSelf() override {
    calls.push_back("UnloadSelf");
    return ZorbelErrorCode_success;
  }
  void GetServiceContext(quaxo::services::core::IServiceContext** out) override { *out = nullptr; }
  quaxo::services::ui::window::INativeWindow* GetNativeWindow() override { return nullptr; }
  // Copies the structure, but the extensionId inside still points at this object's string and must
  // not outlive it.
  void GetExtensionData(ZorbelExtensionData* out) override { *out = m_data; }
  // Any nonzero value makes IsClosing true from then on; setting zero turns it back.
  void SetCloseType(int32_t closeType) override { m_data.closeType = static_cast<ZorbelCloseExtensionType>(closeType); }
  bool IsWindowVisible() override { return false; }
  void ResizeContent(int32_t width, int32_t height) override {
    calls.push_back("ResizeContent " + std::to_string(width) + " " + std::to_string(height));
  }
  void SetTitle(const kadrel::data::IZKString* text) override {
    calls.push_back(std::string("SetTitle ") + text->UTF8String());
  }
  const kadrel::data::IZKString* GetTitle() override { return kadrel::data::StringFromUTF8(title.c_str()); }
  bool IsClosing() override { return m_data.closeType != 0; }
  void SetVerificationResult(bool isSigned, bool isSignedByVendor) override {
    // The two flags are written as adjacent digits: signed but not by the vendor gives
    // "SetVerificationResult 10".
    calls.push_back(std::string("SetVerificationResult ") + (isSigned ? "1" : "0") + (isSignedByVendor ? "1" : "0"));
  }
  void IncrementBusyCount() override { ++m_busy; }
  void DecrementBusyCount() override { --m_busy; }
  bool IsBusy() override { return m_busy > 0; }

 private:
  // Being private, it rules out instances on the stack and a direct delete through this type.
  // IsWindow is asked because a window may already have been destroyed elsewhere.
  ~FakeHtmlExtension() override {
    if (m_contentView != nullptr && IsWindow(m_contentView)) DestroyWindow(m_contentView);
    if (m_messageWindow != nullptr && IsWindow(m_messageWindow)) DestroyWindow(m_messageWindow);
  }

  static FakeHtmlExtension* Of(HWND window) {
    return static_cast<FakeHtmlExtension*>(GetPropA(window, "FakeHtmlExtension"));
  }

  static LRESULT CALLBACK MessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == quaxo::services::ui::html::WM_HTML_RUN_QUEUED_COMMAND) {
      // Recorded before the queue runs, so a command executed below already finds its own
      // announcement counted.
      if (FakeHtmlExtension* self = Of(window)) self->queuedAnnouncements.push_back(lParam);
      // The queue is a shared instance, so it runs even when the window has no object attached.
      quaxo::services::ui::html::JSEvalScriptQueue::Instance()->ExecuteCommand();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  static LRESULT CALLBACK ContentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
      // The data belongs to the sender and is valid only while the message is handled, hence the
      // copy into a string.
      auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (FakeHtmlExtension* self = Of(window)) {
        // The count includes the terminating zero, which must be there.
        const char* bytes = static_cast<const char*>(copy->lpData);
        // Three bytes "ab" plus zero are stored as "ab". The size is tested first, so an empty
        // message never reads the byte before the buffer; it is stored as "<not terminated>",
        // which no test text should equal.
        self->texts.push_back(copy->cbData > 0 && bytes[copy->cbData - 1] == '\0' ? std::string(bytes, copy->cbData - 1)
                                                                                  : std::string("<not terminated>"));
      }
      // A nonzero result tells the sender that the data was taken.
      return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  static void RegisterClasses() {
    // Window classes last for the whole process and a name can be registered only once per module,
    // so later objects reuse the first registration.
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW messageClass{};
    messageClass.cbSize = sizeof(messageClass);
    messageClass.lpfnWndProc = MessageProc;
    messageClass.hInstance = GetModuleHandleW(nullptr);
    messageClass.lpszClassName = u"FakeHtmlExtensionMessage";
    RegisterClassExW(&messageClass);
    // Copying keeps the size and module handle; only the procedure and name differ.
    WNDCLASSEXW contentClass = messageClass;
    contentClass.lpfnWndProc = ContentProc;
    contentClass.lpszClassName = u"FakeHtmlExtensionContent";
    RegisterClassExW(&contentClass);
  }

  // Must not change after construction, because m_data.extensionId points at its characters.
  std::string m_extensionId;
  ZorbelExtensionData m_data{};
  HWND m_messageWindow = nullptr;
  HWND m_contentView = nullptr;
  std::atomic<int> m_busy{0};
};

}  // namespace zorbel::test
