/*
 * Checks how modal and modeless frames share activation and keys with the host's top window. An
 * activated modal frame disables the host and gives it back on closing or hiding, while a modeless
 * frame forwards keys to the host and returns the activation when it closes. The fixture sets the
 * host window first, then Made creates a frame and attaches the current content view. Results are
 * read from window states, from message queues and from the recorded list of active changes, which
 * is reset around each test. A content view is destroyed along with its frame, so loops make a new
 * one after each close.
 */
#include "Services/UI/Window/ModalNativeWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "Services/UI/Window/ModelessNativeWindow.h"
#include "sabro/SabroTesting.h"
#include "tests/src/Services/UI/Window/WindowTestHost.h"

namespace {

using quaxo::services::ui::window::ModalNativeWindow;
using quaxo::services::ui::window::ModelessNativeWindow;
using quaxo::services::ui::window::NativeWindow;
using quaxo::services::ui::window::NativeWindowCreateInfo;
using zorbel::test::g_windowHost;
using zorbel::test::MakeCallbacks;
using zorbel::test::MakeContentView;
using zorbel::test::MakeWindow;

NativeWindowCreateInfo Info(ZorbelWindowType type, int32_t hostCloseFlag = 0, bool resizable = false,
                            bool destroyOnClose = false) {
  NativeWindowCreateInfo info;
  info.windowType = type;
  info.extensionId = "com.example.dialog";
  info.hostCloseFlag = hostCloseFlag;
  info.geometry = {100, 100, 500, 300};
  info.resizable = resizable;
  info.destroyOnClose = destroyOnClose;
  return info;
}

std::vector<bool> ActiveChanges() {
  // The count is capped at 32 before it is used as the end of the range, so the vector is not
  // built from beyond the array.
  bool values[32] = {};
  uint32_t count = SABROTestGetActiveChanges(values, 32);
  return std::vector<bool>(values, values + std::min<uint32_t>(count, 32));
}

// Using the message as both ends of the filter leaves other messages queued. PM_REMOVE takes the
// match off, so a second call does not find it again.
bool TakePosted(HWND window, UINT message, MSG* taken) {
  return PeekMessageW(taken, window, message, message, PM_REMOVE) != FALSE;
}

// Stands at the end of the chain with a recognisable result: a handler returning 7 has passed the
// message on and kept the answer.
LRESULT CALLBACK PreviousAnswers7(HWND, UINT, WPARAM, LPARAM) { return 7; }

class FrameWindowTest : public zorbel::test::WindowTest {
 protected:
  FrameWindowTest() {
    SABROTestReset();
    host = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    g_windowHost.mainWindow = host;
    callbacks = MakeCallbacks();
    content = MakeContentView();
  }
  // The recorded changes outlive a fixture, so they are cleared here as well as at the start.
  ~FrameWindowTest() override { SABROTestReset(); }
  template <typename Kind>
  std::unique_ptr<Kind> Made(const NativeWindowCreateInfo& info) {
    auto window = std::make_unique<Kind>(callbacks.Get());
    // The frame has to exist before content can be attached to it. The content member is read at
    // this moment, so a test that has closed a frame must replace it before calling Made again.
    window->Create(info);
    window->AttachContent(content);
    return window;
  }

  HWND host = nullptr;
  HWND content = nullptr;
  kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
};

TEST_F(FrameWindowTest, FrameStylesOfBothKinds) {
  struct Case {
    bool modal;
    bool resizable;
    DWORD style;
  };
  // Being resizable adds 0x00040000 to either kind, and being modal adds 0x04000000: 0x00c80000
  // becomes 0x04cc0000 with both.
  const Case cases[] = {
      {true, false, 0x04c80000}, {true, true, 0x04cc0000}, {false, false, 0x00c80000}, {false, true, 0x00cc0000}};
  for (const Case& c : cases) {
    std::unique_ptr<NativeWindow> window;
    if (c.modal)
      window = Made<ModalNativeWindow>(Info(ZorbelWindowType_ModalDialog, 0, c.resizable));
    else
      window = Made<ModelessNativeWindow>(Info(ZorbelWindowType_Modeless, 0, c.resizable));
    EXPECT_EQ(window->GetWindowStyle(c.resizable), c.style);
    EXPECT_EQ(window->GetWindowExStyle(), 0x101u);
    auto frameStyle = static_cast<DWORD>(GetWindowLongPtrW(window->GetHWND(), GWL_STYLE));
    // Masked because the system may add style bits of its own; just the requested ones are
    // required. Visibility is checked apart, since a new frame stays hidden until shown.
    EXPECT_EQ(frameStyle & c.style, c.style);
    EXPECT_EQ(frameStyle & WS_VISIBLE, 0u);
    window->CloseWindow();
    content = MakeContentView();
  }
}

TEST_F(FrameWindowTest, ModalActivationDisablesTheHostOnlyWhenActivatedWithoutAClick) {
  auto window = Made<ModalNativeWindow>(Info(ZorbelWindowType_ModalDialog));
  HWND frame = window->GetHWND();
  // Straight to the handler: the default handling of a click activation would activate the
  // frame once more by itself.
  EXPECT_EQ(window->OnModalFrameEvent(frame, WM_ACTIVATE, WA_CLICKACTIVE, 0, &PreviousAnswers7), 7);
  EXPECT_TRUE(IsWindowEnabled(host));
  EXPECT_TRUE(ActiveChanges().empty());
  EXPECT_EQ(window->OnModalFrameEvent(frame, WM_ACTIVATE, WA_ACTIVE, 0, &PreviousAnswers7), 7);
  EXPECT_FALSE(IsWindowEnabled(host));
  EXPECT_EQ(ActiveChanges(), std::vector<bool>{false});

  // Closing by the user gives the host back, then the frame hides itself.
  SendMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(host));
  EXPECT_EQ(GetActiveWindow(), host);
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_EQ(ActiveChanges(), (std::vector<bool>{false, true, true}));  // WM_CLOSE, then the hiding
  // WM_CLOSE merely hid the frame, as destroyOnClose is false here, so it takes this call to
  // destroy it.
  window->CloseWindow();
  EXPECT_FALSE(IsWindow(frame));
}

TEST_F(FrameWindowTest, ShowingTheDialogLeavesTheHostToTheActivation) {
  auto window = Made<ModalNativeWindow>(Info(ZorbelWindowType_ModalDialog));
  window->Show();  // shown and activated: WM_ACTIVATE(WA_ACTIVE) disables the host
  EXPECT_TRUE(IsWindowVisible(window->GetHWND()));
  EXPECT_FALSE(IsWindowEnabled(host));
  EXPECT_EQ(ActiveChanges(), std::vector<bool>{false});

  // Shown again while visible: the host is enabled and activated again.
  window->SetVisible(true);
  EXPECT_TRUE(IsWindowEnabled(host));
  EXPECT_EQ(ActiveChanges(), (std::vector<bool>{false, true}));
  window->CloseWindow();
}

TEST_F(FrameWindowTest, ShowingAHiddenDialogChangesNothingOfTheHost) {
  auto window = Made<ModalNativeWindow>(Info(ZorbelWindowType_ModalDialog));
  // Disabled by hand, so that an unwanted enabling by the first SetVisible would show. Hiding the
  // dialog, by contrast, does enable the host.
  EnableWindow(host, FALSE);
  window->SetVisible(true);
  EXPECT_FALSE(IsWindowEnabled(host));
  window->SetVisible(false);
  EXPECT_TRUE(IsWindowEnabled(host));
  window->CloseWindow();
}

TEST_F(FrameWindowTest, WithoutAHostTopWindowNothingIsDisabledOrTold) {
  // All three steps are needed: with no main window the lookup falls back to the active window, so
  // that must be cleared too.
  DestroyWindow(host);
  g_windowHost.mainWindow = nullptr;
  SetActiveWindow(nullptr);
  auto window = Made<ModalNativeWindow>(Info(ZorbelWindowType_ModalDialog, 1));
  window->Show();
  SendMessageW(window->GetHWND(), WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessageW(window->GetHWND(), WM_CLOSE, 0, 0);
  window->SetVisible(false);
  window->CloseWindow();
  EXPECT_TRUE(ActiveChanges().empty());
}

TEST_F(FrameWindowTest, EscapeInTheContentViewAlwaysAsksToCloseWithTypeZero) {
  struct Case {
    int32_t hostCloseFlag;
    bool inContent;
    bool requested;
    WPARAM closeType;
  };
  // Escape in the content view asks with type 0 whatever the flag is. On the frame itself it asks
  // just when hostCloseFlag is 1, and then with type 1.
  const Case cases[] = {{0, true, true, 0}, {1, true, true, 0}, {0, false, false, 0}, {1, false, true, 1}};
  for (const Case& c : cases) {
    auto window = Made<ModalNativeWindow>(Info(ZorbelWindowType_ModalDialog, c.hostCloseFlag));
    SendMessageW(c.inContent ? content : window->GetHWND(), WM_KEYDOWN, 27, 0);
    MSG posted{};
    // The close request arrives as posted message 2027 on the content view, with the close type in
    // wParam.
    bool requested = TakePosted(content, 2027, &posted);
    EXPECT_EQ(requested, c.requested) << c.hostCloseFlag << c.inContent;
    if (requested) {
      EXPECT_EQ(posted.wParam, c.closeType) << c.hostCloseFlag << c.inContent;
    }
    window->CloseWindow();
    content = MakeContentView();
  }
}

TEST_F(FrameWindowTest, ABindTheBinderRefusesRaises) {
  // Occupies the name the modal window binds under, so that AttachContent meets a taken name. The
  // value 1 points to no real record, hence its removal before the window closes.
  SetPropA(content, "quaxo::zorbel::ui::window::MODAL_PROC_NAME", reinterpret_cast<HANDLE>(1));
  auto window = std::make_unique<ModalNativeWindow>(callbacks.Get());
  window->Create(Info(ZorbelWindowType_ModalDialog));
  EXPECT_THROW(window->AttachContent(content), std::runtime_error);
  RemovePropA(content, "quaxo::zorbel::ui::window::MODAL_PROC_NAME");
  window->CloseWindow();
}

TEST_F(FrameWindowTest, ModelessPassesKeysToTheHostAndHandlesEscapeItself) {
  auto window = Made<ModelessNativeWindow>(Info(ZorbelWindowType_Modeless, 1));
  HWND frame = window->GetHWND();
  ShowWindow(frame, SW_SHOW);
  // Escape is both forwarded to the host and acted on by the frame, which hides and posts the
  // close request. The filter from WM_KEYDOWN to WM_KEYUP keeps character messages out of the
  // list.
  SendMessageW(frame, WM_KEYDOWN, 65, 11);
  SendMessageW(frame, WM_KEYUP, 65, 12);
  SendMessageW(frame, WM_KEYDOWN, 27, 13);
  MSG posted{};
  std::vector<std::pair<UINT, WPARAM>> keys;
  while (PeekMessageW(&posted, host, WM_KEYDOWN, WM_KEYUP, PM_REMOVE)) keys.emplace_back(posted.message, posted.wParam);
  EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 65}, {WM_KEYUP, 65}, {WM_KEYDOWN, 27}}));
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_TRUE(TakePosted(content, 2027, &posted));
  EXPECT_EQ(posted.wParam, 1u);
  window->CloseWindow();
}

TEST_F(FrameWindowTest, ModelessCloseGivesTheActivationBackToTheHost) {
  for (bool destroyOnClose : {false, true}) {
    auto window = Made<ModelessNativeWindow>(Info(ZorbelWindowType_Modeless, 0, false, destroyOnClose));
    HWND frame = window->GetHWND();
    window->Show();
    ASSERT_EQ(GetActiveWindow(), frame);
    // Opened after Show, so that it captures just what the close logs.
    zorbel::test::LogCapture caseLog;
    SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(caseLog->Has("INFO ModelessNativeWindow::HandleModelessWindowEvent: received WM_CLOSE"), !destroyOnClose);
    EXPECT_EQ(IsWindow(frame) == FALSE, destroyOnClose);
    if (!destroyOnClose) {
      EXPECT_EQ(GetActiveWindow(), host);
      // Shown again to make the frame active, so that CloseWindow is also seen to return the
      // activation, not just WM_CLOSE.
      window->Show();
      window->CloseWindow();
      EXPECT_FALSE(IsWindow(frame));
      EXPECT_EQ(GetActiveWindow(), host);
    }
    content = MakeContentView();
  }
}

}  // namespace
