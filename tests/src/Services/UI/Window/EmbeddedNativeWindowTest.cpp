/*
 * Tests the two window classes that place a content view inside a window owned by the host,
 * EmbeddedNativeWindow and DashboardNativeWindow. A test puts a handle into g_windowHost.panel,
 * lets Made create the window on it, attaches a content view and then drives it by method calls,
 * window messages or fired SABRO events. The handle must be set before Made, because Create
 * reports at once whether it got one. DashboardTest adds a registered palette and attached
 * content. The terminating flag and the SABRO test state are global, so the base fixture puts them
 * back after a test.
 */
#include "Services/UI/Window/EmbeddedNativeWindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "Services/UI/Window/DashboardNativeWindow.h"
#include "ZorbelState.h"
#include "sabro/SabroTesting.h"
#include "tests/src/Services/UI/Window/WindowTestHost.h"

namespace {

using quaxo::services::ui::window::DashboardNativeWindow;
using quaxo::services::ui::window::EmbeddedNativeWindow;
using quaxo::services::ui::window::NativeWindowCreateInfo;
using quaxo::services::ui::window::NativeWindowSize;
using zorbel::test::ClientSize;
using zorbel::test::g_windowHost;
using zorbel::test::MakeCallbacks;
using zorbel::test::MakeContentView;
using zorbel::test::MakeWindow;
using zorbel::test::ReceivedBy;
using zorbel::test::WindowRect;

// The last two geometry numbers are the width and height, 350 by 250, that a hidden host window is
// given at Create.
NativeWindowCreateInfo Info(ZorbelWindowType type) {
  NativeWindowCreateInfo info;
  info.windowType = type;
  info.extensionId = "com.example.view";
  info.geometry = {30, 40, 350, 250};
  return info;
}

class HostWindowTest : public zorbel::test::WindowTest {
 protected:
  HostWindowTest() { SABROTestReset(); }
  // Clears the flag here as well as in the tests, since a failed ASSERT can leave a test while it
  // is set, and later tests would then run as if terminating.
  ~HostWindowTest() override {
    quaxo::internal::SetTerminating(false);
    SABROTestReset();
  }
  // The window type in the record is derived from Kind, so the class and its type cannot disagree.
  // A further call replaces the fixture's callbacks object with a new one.
  template <typename Kind>
  std::unique_ptr<Kind> Made(bool titles = true) {
    callbacks = MakeCallbacks(titles);
    auto window = std::make_unique<Kind>(callbacks.Get());
    window->Create(
        Info(std::is_same_v<Kind, EmbeddedNativeWindow> ? ZorbelWindowType_Embedded : ZorbelWindowType_Dashboard));
    return window;
  }
  // RegisterWindowMessageW returns the same number for the same string, so the test can find the
  // posted message without sharing a constant with the window class.
  UINT RequestActivate() { return RegisterWindowMessageW(u"com.norvane.zorbel.html.request-activate"); }

  kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
};

TEST_F(HostWindowTest, WithoutAHostWindowBothKindsStayEmpty) {
  auto embedded = Made<EmbeddedNativeWindow>();
  auto dashboard = Made<DashboardNativeWindow>();
  ASSERT_EQ(g_windowHost.panelResults.size(), 2u);
  // The second member of each result says whether a host window was found. g_windowHost.panel is
  // not set in this test, so both are false.
  EXPECT_FALSE(g_windowHost.panelResults[0].second);
  EXPECT_FALSE(g_windowHost.panelResults[1].second);
  EXPECT_EQ(embedded->GetHWND(), nullptr);
  EXPECT_EQ(dashboard->GetBounds().width, 0);
  EXPECT_FALSE(dashboard->IsVisible());
  HWND content = MakeContentView();
  dashboard->AttachContent(content);
  dashboard->Show();
  // Without a host window to sit in, the content view must not be shown on its own by
  // AttachContent or Show.
  EXPECT_FALSE(IsWindowVisible(content));
  EXPECT_FALSE(embedded->BeginMove());
  EXPECT_FALSE(embedded->BeginResize(0));
}

TEST_F(HostWindowTest, EmbeddedContentFollowsTheHostWindowUnscaled) {
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 800, 600);
  // The missing WS_VISIBLE selects the hidden case at Create, even though the parent is visible.
  HWND child = MakeWindow(WS_CHILD, top, 100, 100);
  g_windowHost.panel = child;
  auto window = Made<EmbeddedNativeWindow>();
  EXPECT_TRUE(g_windowHost.panelResults.back().second);
  // Hidden at Create: moved to the record's geometry.
  RECT rect = WindowRect(child);
  EXPECT_EQ(rect.right - rect.left, 350);
  EXPECT_EQ(rect.bottom - rect.top, 250);
  // The property shows that Create has hooked itself into the child window, which is how the
  // messages further down reach the object.
  EXPECT_NE(GetPropW(child, u"quaxo.zorbel.ui.window.EmbeddedNativeWindow.DefaultWindowProc"), nullptr);

  HWND content = MakeContentView();
  window->AttachContent(content);
  EXPECT_EQ(GetAncestor(content, GA_PARENT), child);
  // The factor must have no effect here: 120 by 80 stays 120 by 80 and does not become 240 by 160.
  window->SetScaleFactor(2.0f);
  window->ResizeContent(120, 80);
  EXPECT_EQ(ClientSize(content).cx, 120);
  EXPECT_EQ(ClientSize(content).cy, 80);
  window->ResizeContentForEngine(10, 10);  // ignored
  EXPECT_EQ(ClientSize(content).cx, 120);

  MoveWindow(child, 0, 0, 333, 222, TRUE);  // WM_SIZE of the host window
  EXPECT_EQ(ClientSize(content).cx, 333);
  EXPECT_EQ(ClientSize(content).cy, 222);
  SendMessageW(child, WM_SHOWWINDOW, 1, 0);
  // WM_SHOWWINDOW is passed on to the content view by posting, so it has to be looked for in the
  // message queue.
  MSG posted{};
  EXPECT_TRUE(PeekMessageW(&posted, content, WM_SHOWWINDOW, WM_SHOWWINDOW, PM_REMOVE));

  EXPECT_EQ(window->GetMaxWindowSize(), (NativeWindowSize{200, 200}));
  EXPECT_EQ(window->GetMinWindowSize(), (NativeWindowSize{200, 200}));
  // The limits are fixed at 200 by 200, and a new maximum of 5 by 5 is dropped without an error.
  window->SetMaxWindowSize({5, 5});
  EXPECT_EQ(window->GetMaxWindowSize(), (NativeWindowSize{200, 200}));

  // The child window outlives the object, so destruction has to take the object's property off it.
  window.reset();
  EXPECT_EQ(GetPropW(child, u"quaxo.zorbel.ui.window.EmbeddedNativeWindow"), nullptr);
  MoveWindow(child, 0, 0, 50, 50, TRUE);  // reaches no freed window
  // Still 333 from the earlier move: after the reset a resize of the child to 50 by 50 no longer
  // carries over to the content view.
  EXPECT_EQ(ClientSize(content).cx, 333);
}

TEST_F(HostWindowTest, EmbeddedShowDoesNothingWhileTheHostWindowIsHidden) {
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 800, 600);
  HWND child = MakeWindow(WS_CHILD, top, 100, 100);
  g_windowHost.panel = child;
  auto window = Made<EmbeddedNativeWindow>();
  HWND content = MakeContentView();
  window->AttachContent(content);
  window->Show();
  MSG posted{};
  EXPECT_FALSE(PeekMessageW(&posted, child, RequestActivate(), RequestActivate(), PM_REMOVE));
  // The style bit is read because IsWindowVisible is false for any child of a hidden window and
  // would pass even if Show had set the bit.
  EXPECT_EQ(GetWindowLongPtrW(content, GWL_STYLE) & WS_VISIBLE, 0);

  ShowWindow(child, SW_SHOW);
  window->Show();
  // An ASSERT, because without a message the wParam check below would look at a record that was
  // never filled.
  ASSERT_TRUE(PeekMessageW(&posted, child, RequestActivate(), RequestActivate(), PM_REMOVE));
  EXPECT_EQ(posted.wParam, 0u);
  EXPECT_TRUE(IsWindowVisible(content));
}

TEST_F(HostWindowTest, AVisibleEmbeddedHostWindowGivesTheFirstResizeItsSize) {
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 800, 600);
  // With WS_VISIBLE set, Create leaves the window at 140 by 90 and does not apply the record's 350
  // by 250.
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, top, 140, 90);
  g_windowHost.panel = child;
  auto window = Made<EmbeddedNativeWindow>();
  EXPECT_EQ(WindowRect(child).right - WindowRect(child).left, 140);  // not moved
  HWND content = MakeContentView();
  window->AttachContent(content);
  // The 600 by 400 asked for gives way to the visible host window's 140 by 90.
  window->ResizeContent(600, 400);
  EXPECT_EQ(ClientSize(content).cx, 140);
  EXPECT_EQ(ClientSize(content).cy, 90);
}

TEST_F(HostWindowTest, EmbeddedTitlesFallBackToTheHostWindowText) {
  HWND child = MakeWindow(WS_CHILD, MakeWindow(WS_OVERLAPPEDWINDOW), 100, 100);
  g_windowHost.panel = child;
  // With title callbacks the host is both the target of SetTitle and the source of GetTitle, so
  // "Set" is recorded there but "host title" is read back.
  auto withHost = Made<EmbeddedNativeWindow>(true);
  withHost->SetTitle("Set");
  EXPECT_EQ(g_windowHost.titlesSet, std::vector<std::string>{"Set"});
  EXPECT_EQ(withHost->GetTitle(), "host title");
  // The first window must let go of the child before a second one of the same class attaches,
  // since both use the same property names on it.
  withHost.reset();
  auto without = Made<EmbeddedNativeWindow>(false);
  EXPECT_EQ(without->GetTitle(), "");
  // The letter outside ASCII makes this a check of the text conversion in both directions, not
  // just of storing and reading.
  without->SetTitle("Fenêtre");
  EXPECT_EQ(without->GetTitle(), "Fenêtre");
}

class DashboardTest : public HostWindowTest {
 protected:
  // The order counts: the window is made a palette, then offered through g_windowHost.panel, and
  // only then created on. Create installs handlers on the palette's event target, so the palette
  // has to exist by then.
  DashboardTest() {
    host = MakeWindow(WS_POPUP, nullptr, 400, 300);
    SABROTestPaletteSettings settings{};
    settings.size = {400, 300};
    EXPECT_TRUE(SABROTestMakePalette(host, &settings));
    g_windowHost.panel = host;
    window = Made<DashboardNativeWindow>();
    content = MakeContentView();
    window->AttachContent(content);
  }
  HWND host = nullptr;
  HWND content = nullptr;
  // As a member of the derived fixture it is destroyed before the base destructor resets the SABRO
  // state, so it can still remove its handlers.
  std::unique_ptr<DashboardNativeWindow> window;
};

TEST_F(DashboardTest, ContentFillsTheHostWindowOnePixelTaller) {
  SIZE client = ClientSize(host);
  // The size asked for does not matter. The content view takes the host's client area plus one
  // pixel of height.
  window->ResizeContent(10, 10);
  EXPECT_EQ(ClientSize(content).cx, client.cx);
  EXPECT_EQ(ClientSize(content).cy, client.cy + 1);
  // Shrinks the content view directly, so that the next check cannot pass on the size left by the
  // call before.
  SetWindowPos(content, nullptr, 0, 0, 5, 5, SWP_NOZORDER | SWP_NOACTIVATE);
  window->ResizeContentForEngine(10, 10);
  EXPECT_EQ(ClientSize(content).cy, client.cy + 1);

  // 'wobc' refits and lets other handlers run.
  SetWindowPos(content, nullptr, 0, 0, 5, 5, SWP_NOZORDER | SWP_NOACTIVATE);
  SABROHostEventTarget target = SABROWidgetGetHostEventTarget(host);
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_BOUNDS_CHANGED, nullptr, 0), SABRO_EVENT_NOT_HANDLED);
  EXPECT_EQ(ClientSize(content).cx, client.cx);
  EXPECT_EQ(ClientSize(content).cy, client.cy + 1);
}

TEST_F(DashboardTest, WidgetAndWorkspaceEvents) {
  SABROHostEventTarget target = SABROWidgetGetHostEventTarget(host);
  SABROTestHandler handlers[4] = {};
  ASSERT_EQ(SABROTestGetHandlers(target, handlers, 4), 2u);
  EXPECT_EQ(handlers[0].code, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED);
  EXPECT_EQ(handlers[1].code, SABRO_EVENT_WIDGET_BOUNDS_CHANGED);

  uint8_t hidden = 0;
  const SABROTestValue values[] = {{SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, &hidden, 1}};
  // Shown first, so that the cleared WS_VISIBLE bit below can only be the work of the event.
  ShowWindow(content, SW_SHOW);
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, values, 1), 0);
  EXPECT_EQ(GetWindowLongPtrW(content, GWL_STYLE) & WS_VISIBLE, 0);
  // One message 2028 reaches the content view, and its wParam repeats the value carried by the
  // event, 0.
  ASSERT_EQ(ReceivedBy(content, 2028).size(), 1u);
  EXPECT_EQ(ReceivedBy(content, 2028)[0].wParam, 0u);
  // An event without the visible value gives 1, and the message count stays at 1 because the
  // content view is told nothing.
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, nullptr, 0), 1);
  EXPECT_EQ(ReceivedBy(content, 2028).size(), 1u);

  SABROWidget workspace = nullptr;
  ASSERT_EQ(SABROGetWorkspaceTarget(&workspace), SABRO_NO_ERROR);
  // The workspace has an event target of its own. Its event ends in one message 2029 to the
  // content view and leaves the 2028 count out of it.
  EXPECT_EQ(SABROTestFireEvent(SABROWidgetGetHostEventTarget(workspace), SABRO_EVENT_MDST, nullptr, 0), 0);
  EXPECT_EQ(ReceivedBy(content, 2029).size(), 1u);

  quaxo::internal::SetTerminating(true);
  // The same event gave 0 above; once the terminating flag is set it is left to other handlers.
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, values, 1), SABRO_EVENT_NOT_HANDLED);
}

TEST_F(DashboardTest, TitleVisibilityAndLimits) {
  EXPECT_EQ(window->GetTitle(), "");
  // Made passed callbacks with titles, yet the host records none: a dashboard neither sets nor
  // reports a title.
  window->SetTitle("ignored");
  EXPECT_TRUE(g_windowHost.titlesSet.empty());
  EXPECT_EQ(window->GetMaxWindowSize(), (NativeWindowSize{0, 0}));
  EXPECT_EQ(window->GetMinWindowSize(), (NativeWindowSize{0, 0}));
  window->SetVisible(true);
  EXPECT_TRUE(window->IsVisible());
  window->SetVisible(false);
  EXPECT_FALSE(window->IsVisible());
  window->Show();
  EXPECT_TRUE(IsWindowVisible(content));
  SendMessageW(host, WM_SHOWWINDOW, 1, 0);
  MSG posted{};
  EXPECT_TRUE(PeekMessageW(&posted, content, WM_SHOWWINDOW, WM_SHOWWINDOW, PM_REMOVE));
}

TEST_F(DashboardTest, DestructionFollowsTheTerminatingRule) {
  SABROHostEventTarget target = SABROWidgetGetHostEventTarget(host);
  // With this id the handlers are left installed when the window is destroyed during termination,
  // so the count below stays at 2. The window property is removed all the same.
  window->SetAppId("OTHR");
  quaxo::internal::SetTerminating(true);
  window.reset();
  quaxo::internal::SetTerminating(false);
  EXPECT_EQ(SABROTestGetHandlers(target, nullptr, 0), 2u);
  EXPECT_EQ(GetPropW(host, u"quaxo.zorbel.ui.window.DashboardNativeWindow"), nullptr);

  // Discards the palette together with the two handlers left on it, so the second half counts only
  // its own. The palette must then be registered again and its target fetched anew.
  SABROTestReset();
  SABROTestPaletteSettings settings{};
  settings.size = {400, 300};
  ASSERT_TRUE(SABROTestMakePalette(host, &settings));
  target = SABROWidgetGetHostEventTarget(host);
  // g_windowHost.panel still holds host from the constructor, so it need not be set again.
  window = Made<DashboardNativeWindow>();
  window->SetAppId("ZVTA");
  quaxo::internal::SetTerminating(true);
  window.reset();
  // With "ZVTA" the handlers are removed in spite of the flag. The flag is still set here and is
  // cleared by the fixture's destructor.
  EXPECT_EQ(SABROTestGetHandlers(target, nullptr, 0), 0u);
}

}  // namespace
