/*
 * Checks the base frame window, from creation and scaling to sizing, closing and the forwarding of
 * messages to its content view, and the factory that picks a window kind by type. A test usually
 * gets its frame from Made, which runs Create and then AttachContent, and afterwards calls a
 * method or sends the frame a message. Effects are read from window rectangles, the messages the
 * content view received or has queued, and the captured log. The host answers, environment
 * variables and monitor setup are shared by the whole process, so the tests set and restore them
 * with care. The second fixture repeats the scaling checks with per-monitor DPI functions present.
 */
#include "Services/UI/Window/NativeWindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "Services/UI/Window/DashboardNativeWindow.h"
#include "Services/UI/Window/EmbeddedNativeWindow.h"
#include "Services/UI/Window/HtmlPanelNativeWindow.h"
#include "Services/UI/Window/ModalNativeWindow.h"
#include "Services/UI/Window/ModelessNativeWindow.h"
#include "tests/src/Services/UI/Window/WindowTestHost.h"
#include "win32posix/dpi.h"

namespace {

using quaxo::services::ui::window::CreateNativeWindow;
using quaxo::services::ui::window::INativeWindow;
using quaxo::services::ui::window::NativeWindow;
using quaxo::services::ui::window::NativeWindowCreateInfo;
using quaxo::services::ui::window::NativeWindowSize;
using zorbel::test::ClientSize;
using zorbel::test::g_windowHost;
using zorbel::test::MakeCallbacks;
using zorbel::test::MakeContentView;
using zorbel::test::MakeWindow;
using zorbel::test::PumpMessages;
using zorbel::test::ReceivedBy;
using zorbel::test::WindowRect;

// Later expectations rest on this geometry: left 200 after creation, and a 600 x 400 frame when
// centering.
NativeWindowCreateInfo Info(ZorbelWindowType type, int32_t hostCloseFlag = 0, bool destroyOnClose = false) {
  NativeWindowCreateInfo info;
  info.windowType = type;
  info.extensionId = "com.example.window";
  info.hostCloseFlag = hostCloseFlag;
  info.geometry = {200, 150, 600, 400};
  info.destroyOnClose = destroyOnClose;
  return info;
}

class NativeWindowTest : public zorbel::test::WindowTest {
 protected:
  NativeWindowTest() {
    g_windowHost.mainWindow = MakeWindow(WS_OVERLAPPEDWINDOW);
    callbacks = MakeCallbacks();
  }
  // Environment variables belong to the process, so they are unset here too, in case a test leaves
  // before its own cleanup.
  ~NativeWindowTest() override {
    SetEnvironmentVariableW(u"Lumaro_VER_9_MODAL_SCALE_FACTOR_TEST", nullptr);
    SetEnvironmentVariableW(u"Lumaro_VER_9_PANEL_SCALE_FACTOR_TEST", nullptr);
    SetEnvironmentVariableW(u"Lumaro_VER_9_MODELESS_SCALE_FACTOR_TEST", nullptr);
  }
  // Builds the base class whatever the type, so the type acts purely as data in the create info.
  // Each call replaces content, and tests that need an earlier view must read it before the next
  // call.
  std::unique_ptr<NativeWindow> Made(ZorbelWindowType type, int32_t hostCloseFlag = 0, bool destroyOnClose = false) {
    auto window = std::make_unique<NativeWindow>(callbacks.Get());
    window->Create(Info(type, hostCloseFlag, destroyOnClose));
    content = MakeContentView();
    window->AttachContent(content);
    return window;
  }
  // Takes the frame's posted messages of one id off its queue.
  std::vector<MSG> TakePosted(HWND window, UINT message) {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) taken.push_back(msg);
    return taken;
  }

  kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
  HWND content = nullptr;
};

TEST_F(NativeWindowTest, FactoryGivesTheKindOfEachWindowType) {
  struct Case {
    ZorbelWindowType type;
    const char* kind;
  };
  // Types 4 and 16 share one kind, while 0, 8 and 128 belong to none and must give null.
  const Case cases[] = {{1, "panel"},      {2, "modal"}, {4, "modeless"}, {16, "modeless"}, {32, "embedded"},
                        {64, "dashboard"}, {0, nullptr}, {8, nullptr},    {128, nullptr}};
  for (const Case& c : cases) {
    // The factory returns an owning raw pointer, which is deleted through the interface at the end
    // of the pass.
    std::unique_ptr<INativeWindow> window(CreateNativeWindow(callbacks.Get(), c.type, true));
    std::string kind;
    // The casts run one after another and a later match overwrites an earlier one, so the order
    // would matter if one kind derived from another. A null window fails all the casts and leaves
    // kind empty.
    if (dynamic_cast<quaxo::services::ui::window::HtmlPanelNativeWindow*>(window.get())) kind = "panel";
    if (dynamic_cast<quaxo::services::ui::window::ModalNativeWindow*>(window.get())) kind = "modal";
    if (dynamic_cast<quaxo::services::ui::window::ModelessNativeWindow*>(window.get())) kind = "modeless";
    if (dynamic_cast<quaxo::services::ui::window::EmbeddedNativeWindow*>(window.get())) kind = "embedded";
    if (dynamic_cast<quaxo::services::ui::window::DashboardNativeWindow*>(window.get())) kind = "dashboard";
    if (c.kind == nullptr)
      EXPECT_EQ(window, nullptr) << c.type;
    else
      EXPECT_EQ(kind, c.kind) << c.type;
  }
}

TEST_F(NativeWindowTest, HostTopWindowIsTheHostsMainWindowElseTheActiveWindowsRoot) {
  NativeWindow fromHost(callbacks.Get());
  // The host's class name is available before Create, so no frame is needed to ask for it.
  EXPECT_EQ(fromHost.GetHostWindowClassName(), "WindowTestHostClass");

  // No main window: the active window's owner chain, up to its top.
  g_windowHost.mainWindow = nullptr;
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW);
  HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, owner);
  SetActiveWindow(owned);
  // Makes sure that the popup really is active. Otherwise the owner check below could not show
  // that the search climbs from the popup to its owner.
  ASSERT_EQ(GetActiveWindow(), owned);
  auto window = std::make_unique<NativeWindow>(callbacks.Get());
  window->Create(Info(ZorbelWindowType_Modeless));
  EXPECT_EQ(GetWindow(window->GetHWND(), GW_OWNER), owner);

  // Nothing active either: no host top window, no class name.
  SetActiveWindow(nullptr);
  DestroyWindow(owned);
  DestroyWindow(owner);
  NativeWindow alone(callbacks.Get());
  EXPECT_EQ(alone.GetHostWindowClassName(), "");
}

TEST_F(NativeWindowTest, CreateMakesAHiddenOwnedFrameHoldingTheObject) {
  auto window = Made(ZorbelWindowType_ModalDialog);
  HWND frame = window->GetHWND();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_EQ(GetWindow(frame, GW_OWNER), g_windowHost.mainWindow);
  // The frame refers back to its object by address, so the object must not move while the frame
  // lives. Holding it in a unique_ptr keeps the address fixed.
  EXPECT_EQ(GetWindowLongPtrW(frame, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(window.get()));
  char16_t className[64] = {};
  GetClassNameW(frame, className, 64);
  EXPECT_EQ(std::u16string(className), u"ZORBEL_UI_NATIVE_WINDOW_CLASS_NAME");
  RECT rect = WindowRect(frame);
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.right - rect.left, 600);
  // A size of -1 by -1 means that no limit is set.
  EXPECT_EQ(window->GetMaxWindowSize(), (NativeWindowSize{-1, -1}));
  EXPECT_EQ(GetAncestor(content, GA_PARENT), frame);
  EXPECT_EQ(window->GetName(), "com.example.window");
  EXPECT_EQ(window->GetProcessDpiAwareness(), 0);
}

TEST_F(NativeWindowTest, ScaleFactorOverridesThenHostThenStored) {
  struct Case {
    ZorbelWindowType type;
    const char16_t* variable;
    const char16_t* value;  // null: unset
    bool hostAnswers;
    float hostValue;
    float expected;
    const char* line;  // INFO line, or null
  };
  // The override wins over the host: 1.5 is used although the host says 2. Text that reads as 0 is
  // logged but not used, and 123456 gives neither a log line nor an override. A host value of 0
  // becomes 1, while a negative one or no answer falls through to the stored factor.
  const Case cases[] = {
      {2, u"Lumaro_VER_9_MODAL_SCALE_FACTOR_TEST", u"1.5", true, 2.0f, 1.5f, "INFO Modal sf 1.500000"},
      {2, u"Lumaro_VER_9_MODAL_SCALE_FACTOR_TEST", u"abc", true, 2.0f, 2.0f, "INFO Modal sf 0.000000"},
      {2, u"Lumaro_VER_9_MODAL_SCALE_FACTOR_TEST", u"0", true, 2.0f, 2.0f, "INFO Modal sf 0.000000"},
      {2, u"Lumaro_VER_9_MODAL_SCALE_FACTOR_TEST", u"123456", true, 2.0f, 2.0f, nullptr},
      {1, u"Lumaro_VER_9_PANEL_SCALE_FACTOR_TEST", u"1.25", false, 0, 1.25f, "INFO Panel sf 1.250000"},
      {4, u"Lumaro_VER_9_MODELESS_SCALE_FACTOR_TEST", u"3", false, 0, 3.0f, "INFO Modeless sf 3.000000"},
      // Custom has no override of its own, nor does it read the modeless one.
      {16, u"Lumaro_VER_9_MODELESS_SCALE_FACTOR_TEST", u"3", false, 0, 0.75f, nullptr},
      {2, nullptr, nullptr, true, 0.0f, 1.0f, nullptr},    // host writes 0
      {2, nullptr, nullptr, false, 0.0f, 0.75f, nullptr},  // host writes nothing
      {2, nullptr, nullptr, true, -2.0f, 0.75f, nullptr},  // host writes a negative value
  };
  for (const Case& c : cases) {
    // A capture for each row, so that a line logged by an earlier row cannot satisfy this one.
    zorbel::test::LogCapture caseLog;
    if (c.variable != nullptr) SetEnvironmentVariableW(c.variable, c.value);
    g_windowHost.scaleAnswers = c.hostAnswers;
    g_windowHost.scale = c.hostValue;
    auto window = Made(c.type);
    // The stored factor differs from every override and host value in the table, so a result of
    // 0.75 can be traced to it.
    window->SetScaleFactor(0.75f);
    EXPECT_FLOAT_EQ(window->GetScaleFactor(), c.expected) << c.type << " " << (c.value ? "set" : "unset");
    if (c.line != nullptr) {
      EXPECT_TRUE(caseLog->Has(c.line)) << c.line;
    }
    // Unset before the next row, because the last rows use the modal type again and expect no
    // override.
    if (c.variable != nullptr) SetEnvironmentVariableW(c.variable, nullptr);
    window->CloseWindow();
  }
}

TEST_F(NativeWindowTest, SetBoundsStepsOnePixelAndEndsExact) {
  auto window = Made(ZorbelWindowType_Modeless);
  HWND frame = window->GetHWND();
  RECT frameRect = WindowRect(frame);
  SIZE client = ClientSize(frame);
  // SetBounds takes outer sizes, but the content view is told client sizes. These differences
  // convert one into the other.
  int32_t edgeWidth = (frameRect.right - frameRect.left) - client.cx;
  int32_t edgeHeight = (frameRect.bottom - frameRect.top) - client.cy;
  for (bool atMaximum : {true, false}) {
    // The step goes down when the target equals the maximum, since a frame one pixel larger would
    // exceed it: 499 x 299, then 500 x 300. With room to grow it goes up, to 501 x 301 first.
    window->SetMaxWindowSize(atMaximum ? NativeWindowSize{500, 300} : NativeWindowSize{900, 900});
    zorbel::test::g_received.clear();
    // In the second pass the frame already has this size, so without the step there would be no
    // size change and no WM_SIZE for the content view.
    window->SetBounds({40, 50, 500, 300});
    // The content view follows the frame's client area through WM_SIZE, one step, then exact.
    std::vector<zorbel::test::Received> sizes = ReceivedBy(content, WM_SIZE);
    ASSERT_GE(sizes.size(), 2u);
    int32_t step = atMaximum ? -1 : 1;
    EXPECT_EQ(LOWORD(sizes[0].lParam), 500 + step - edgeWidth) << atMaximum;
    EXPECT_EQ(HIWORD(sizes[0].lParam), 300 + step - edgeHeight) << atMaximum;
    RECT rect = WindowRect(frame);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 500);
    EXPECT_EQ(rect.bottom - rect.top, 300);
    EXPECT_EQ(ClientSize(content).cx, 500 - edgeWidth);
    EXPECT_EQ(ClientSize(content).cy, 300 - edgeHeight);
  }
}

TEST_F(NativeWindowTest, ResizeContentGivesTheClientTheScaledSizeWithinTheMonitor) {
  auto window = Made(ZorbelWindowType_Custom);
  window->SetScaleFactor(1.5f);
  HWND frame = window->GetHWND();
  SetWindowPos(frame, nullptr, 300, 200, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  // 400 x 200 at a factor of 1.5 makes a client area of 600 x 300. The frame grows around it and
  // keeps its left edge at 300.
  window->ResizeContent(400, 200);
  EXPECT_EQ(ClientSize(frame).cx, 600);
  EXPECT_EQ(ClientSize(frame).cy, 300);
  EXPECT_EQ(WindowRect(frame).left, 300);

  // Beyond the monitor (1920 x 1080): the monitor's size at its left and top.
  window->ResizeContent(2000, 1000);
  RECT rect = WindowRect(frame);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 1920);
  EXPECT_EQ(rect.bottom - rect.top, 1080);
}

TEST_F(NativeWindowTest, CenterOnMonitorPlacesTheFrameWithoutResizing) {
  auto window = Made(ZorbelWindowType_Modeless);
  window->CenterOnMonitor();
  RECT rect = WindowRect(window->GetHWND());
  // For the 600 x 400 frame this puts the corner at 660, 340.
  EXPECT_EQ(rect.left, (1920 - 600) / 2);
  EXPECT_EQ(rect.top, (1080 - 400) / 2);
  EXPECT_EQ(rect.right - rect.left, 600);
}

TEST_F(NativeWindowTest, BeginMoveAndBeginResizePostTheirSystemCommands) {
  auto window = Made(ZorbelWindowType_Modeless);
  HWND frame = window->GetHWND();
  // The command is posted and not sent, so the test can take it off the queue before a move loop
  // starts.
  EXPECT_TRUE(window->BeginMove());
  std::vector<MSG> posted = TakePosted(frame, WM_SYSCOMMAND);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, 0xF012u);
  // The content view is sent a button release, as a system move takes over the mouse and the view
  // would not see the real one.
  EXPECT_EQ(ReceivedBy(content, WM_LBUTTONUP).size(), 1u);

  // Indexed by the edge argument, whose order does not follow the command numbers: edge 0 gives
  // 0xF003, edge 1 gives 0xF006 and edge 2 gives 0xF001.
  const WPARAM commands[] = {0xF003, 0xF006, 0xF001, 0xF002, 0xF004, 0xF005, 0xF007, 0xF008};
  for (int32_t edge = 0; edge < 8; ++edge) {
    EXPECT_TRUE(window->BeginResize(edge));
    posted = TakePosted(frame, WM_SYSCOMMAND);
    ASSERT_EQ(posted.size(), 1u) << edge;
    EXPECT_EQ(posted[0].wParam, commands[edge]) << edge;
  }
  // The eight accepted calls left button releases in this record. Clearing it lets the check at
  // the end prove that a refused edge sends none.
  zorbel::test::g_received.clear();
  // These are the nearest values outside the accepted range of 0 to 7. A refusal must have no side
  // effect, neither a command nor a release.
  for (int32_t edge : {8, -1}) {
    EXPECT_FALSE(window->BeginResize(edge));
    EXPECT_TRUE(TakePosted(frame, WM_SYSCOMMAND).empty());
  }
  EXPECT_TRUE(ReceivedBy(content, WM_LBUTTONUP).empty());
}

TEST_F(NativeWindowTest, CloseAndEscapeFollowTheCloseRule) {
  struct Case {
    UINT message;
    WPARAM wParam;
    int32_t hostCloseFlag;
    bool destroyOnClose;
    bool hidden;
    bool destroyed;
    bool closeRequested;
  };
  // Without destroyOnClose, closing and Escape hide the frame, and hostCloseFlag 1 adds a request
  // to the content view. With destroyOnClose, WM_CLOSE destroys the frame and Escape does nothing.
  // Key 65 shows that other keys are left alone.
  const Case cases[] = {
      {WM_CLOSE, 0, 0, false, true, false, false},     {WM_CLOSE, 0, 1, false, true, false, true},
      {WM_KEYDOWN, 27, 0, false, true, false, false},  {WM_KEYDOWN, 27, 1, false, true, false, true},
      {WM_KEYDOWN, 65, 1, false, false, false, false}, {WM_CLOSE, 0, 1, true, false, true, false},
      {WM_KEYDOWN, 27, 1, true, false, false, false},
  };
  for (const Case& c : cases) {
    auto window = Made(ZorbelWindowType_Modeless, c.hostCloseFlag, c.destroyOnClose);
    HWND frame = window->GetHWND();
    ShowWindow(frame, SW_SHOW);
    SendMessageW(frame, c.message, c.wParam, 0);
    EXPECT_EQ(IsWindow(frame) == FALSE, c.destroyed) << c.message << " " << c.wParam;
    if (!c.destroyed) {
      EXPECT_EQ(IsWindowVisible(frame) == FALSE, c.hidden) << c.message << " " << c.wParam;
    }
    MSG posted{};
    // In the destroyed row the content view has gone with its parent frame, so no request can be
    // found there.
    bool requested = PeekMessageW(&posted, content, 2027, 2027, PM_REMOVE) != FALSE;
    EXPECT_EQ(requested, c.closeRequested) << c.message << " " << c.wParam;
    if (requested) {
      EXPECT_EQ(posted.wParam, 1u);
    }
    // A frame that is already destroyed is skipped, because a second close would end in the
    // fallback that CloseWindow has for a failed destroy.
    if (!c.destroyed) window->CloseWindow();
  }
}

TEST_F(NativeWindowTest, FrameMessagesGiveTheirResultsAndReachTheContentView) {
  auto window = Made(ZorbelWindowType_Modeless);
  HWND frame = window->GetHWND();
  // A result of 1 tells the system that the background has been dealt with, so it does not need
  // erasing again.
  EXPECT_EQ(SendMessageW(frame, WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(SendMessageW(frame, WM_NCRBUTTONDOWN, 0, 0), 1);
  for (UINT message :
       {static_cast<UINT>(WM_PAINT), static_cast<UINT>(WM_MOUSEWHEEL), static_cast<UINT>(WM_EXITSIZEMOVE)}) {
    // The values 7 and 9 must arrive unchanged. The messages are looked for in the content view's
    // queue, since the frame passes them on by posting.
    SendMessageW(frame, message, 7, 9);
    MSG posted{};
    ASSERT_TRUE(PeekMessageW(&posted, content, message, message, PM_REMOVE)) << message;
    EXPECT_EQ(posted.wParam, 7u);
    EXPECT_EQ(posted.lParam, 9);
  }
  // The low word carries the width and the high word the height. The frame itself keeps its size,
  // so the content view can have 123 x 45 just from the message.
  SendMessageW(frame, WM_SIZE, 0, MAKELPARAM(123, 45));
  EXPECT_EQ(ClientSize(content).cx, 123);
  EXPECT_EQ(ClientSize(content).cy, 45);
}

TEST_F(NativeWindowTest, MinMaxInfoCarriesTheTrackSizes) {
  struct Case {
    NativeWindowSize maximum;
    NativeWindowSize minimum;
    POINT expectedMax;
    POINT expectedMin;
  };
  // Limits that are set replace the system's values. A minimum of 3000 x 2000 is cut to the 1920 x
  // 1080 monitor, while the maximum of 4000 x 3000 is kept. With equal limits the minimum drops by
  // one to 499 x 399, the very size that a downward step in SetBounds passes through.
  const Case cases[] = {
      {{-1, -1}, {-1, -1}, {5000, 4000}, {10, 20}},  // unset: the system's record is taken
      {{800, 600}, {300, 200}, {800, 600}, {300, 200}},
      {{4000, 3000}, {3000, 2000}, {4000, 3000}, {1920, 1080}},  // the minimum within the monitor
      {{500, 400}, {500, 400}, {500, 400}, {499, 399}},          // equal limits
  };
  for (const Case& c : cases) {
    auto window = Made(ZorbelWindowType_Modeless);
    window->SetMaxWindowSize(c.maximum);
    window->SetMinWindowSize(c.minimum);
    MINMAXINFO info{};
    // Filled beforehand as the system would do it, with numbers that occur in no limit, so
    // untouched fields can be recognised.
    info.ptMaxTrackSize = {5000, 4000};
    info.ptMinTrackSize = {10, 20};
    EXPECT_EQ(SendMessageW(window->GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxTrackSize.x, c.expectedMax.x);
    EXPECT_EQ(info.ptMaxTrackSize.y, c.expectedMax.y);
    EXPECT_EQ(info.ptMinTrackSize.x, c.expectedMin.x);
    EXPECT_EQ(info.ptMinTrackSize.y, c.expectedMin.y);
    window->CloseWindow();
  }
}

TEST_F(NativeWindowTest, TitleRoundTripsUtf8) {
  auto window = Made(ZorbelWindowType_Modeless);
  EXPECT_EQ(window->GetTitle(), "");
  // The text mixes characters of one, two and three UTF-8 bytes, so a loss in either direction of
  // the conversion would change the result.
  window->SetTitle("Größe \xE2\x9C\x93");
  EXPECT_EQ(window->GetTitle(), "Größe \xE2\x9C\x93");
}

TEST_F(NativeWindowTest, CloseWindowDestroysTheFrameAndFallsBackToWmClose) {
  auto window = Made(ZorbelWindowType_Modeless);
  HWND frame = window->GetHWND();
  window->CloseWindow();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_TRUE(log->Has("INFO NativeWindow::CloseWindow: destroy native window..."));
  // A second close finds no window to destroy.
  window->CloseWindow();
  bool warned = false;
  for (const std::string& line : log->Lines())
    warned |= line.rfind("WARN NativeWindow::CloseWindow: failed to close native window, handle ", 0) == 0 &&
              line.find(", errno 1400, post WM_CLOSE!") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(NativeWindowTest, WithoutDpiFunctionsDpiChangeIsLeftAlone) {
  auto window = Made(ZorbelWindowType_Modeless);
  HWND frame = window->GetHWND();
  RECT before = WindowRect(frame);
  RECT suggested{0, 0, 300, 300};
  // The suggested rectangle is 300 wide against the frame's 600, so taking it would be noticed
  // below. The message still counts as handled and gives 0.
  EXPECT_EQ(SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested)), 0);
  RECT after = WindowRect(frame);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_TRUE(log->Has("INFO Not creator update"));
  EXPECT_FALSE(quaxo::services::ui::window::EnablePerMonitorDpiAwareness());
  EXPECT_FLOAT_EQ(window->GetSystemScaleFactor(frame), 1.0f);
}

class PerMonitorDpiTest : public NativeWindowTest {
 protected:
  PerMonitorDpiTest() {
    // The order matters: DPI support and monitors must be in place before the callbacks are made.
    // The base constructor has already made a set without DPI functions, which is replaced here.
    Win32PosixTestEnablePerMonitorDpi(TRUE);
    // The monitors stand side by side and meet at x = 1920. The left one has scale 96 / 96 = 1,
    // the right one 144 / 96 = 1.5 and a greater height.
    const Win32PosixTestMonitor monitors[] = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96},
                                              {{1920, 0, 3840, 1440}, {1920, 0, 3840, 1440}, 144}};
    Win32PosixTestSetMonitors(monitors, 2);
    callbacks = MakeCallbacks();  // its "shcore.dll" now has the DPI functions
  }
  // Runs before the base destructor and puts the shared monitor and DPI settings back, so that
  // later tests start without them.
  ~PerMonitorDpiTest() override {
    Win32PosixTestSetMonitors(nullptr, 0);
    Win32PosixTestEnablePerMonitorDpi(FALSE);
  }
};

TEST_F(PerMonitorDpiTest, MonitorScaleAppliesToSizesAndFollowsADpiChange) {
  // The counter runs on across tests, so creating a frame is checked by the difference of one and
  // not by a total.
  UINT scaledBefore = Win32PosixTestCountNonClientDpiScaling();
  auto window = Made(ZorbelWindowType_Modeless);
  HWND frame = window->GetHWND();
  EXPECT_EQ(Win32PosixTestCountNonClientDpiScaling(), scaledBefore + 1);
  EXPECT_EQ(window->GetProcessDpiAwareness(), 2);
  EXPECT_FLOAT_EQ(window->GetSystemScaleFactor(frame), 1.0f);
  EXPECT_TRUE(log->Has("INFO m_systemScaleFactor:1.000000"));

  // Moved to the 144 DPI monitor: sizes are scaled by 1.5 more.
  SetWindowPos(frame, nullptr, 2000, 100, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_FLOAT_EQ(window->GetSystemScaleFactor(frame), 1.5f);
  window->ResizeContent(400, 200);
  EXPECT_EQ(ClientSize(frame).cx, 600);
  EXPECT_EQ(ClientSize(frame).cy, 300);

  // The DPI change scales the limits by new / old and takes the suggested rectangle; an unset
  // limit stays unset.
  window->SetMaxWindowSize({800, 600});
  zorbel::test::g_received.clear();
  RECT suggested{2100, 200, 2100 + 700, 200 + 500};
  EXPECT_EQ(SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  EXPECT_EQ(window->GetMaxWindowSize(), (NativeWindowSize{1200, 900}));
  EXPECT_EQ(window->GetMinWindowSize(), (NativeWindowSize{-1, -1}));
  RECT rect = WindowRect(frame);
  EXPECT_EQ(rect.left, 2100);
  EXPECT_EQ(rect.top, 200);
  EXPECT_EQ(rect.right - rect.left, 700);
  MSG posted{};
  // The content view has to hear of the DPI change as well, so the frame posts the message on to
  // it.
  EXPECT_TRUE(PeekMessageW(&posted, content, WM_DPICHANGED, WM_DPICHANGED, PM_REMOVE));

  // Size settling at the end of a move steps the frame one pixel off its size and back.
  zorbel::test::g_received.clear();
  RECT settled = WindowRect(frame);
  SendMessageW(frame, WM_EXITSIZEMOVE, 0, 0);
  // One WM_SIZE comes from the step off the size and one from the step back, which is why the
  // width compared below is unchanged.
  EXPECT_EQ(ReceivedBy(content, WM_SIZE).size(), 2u);
  RECT after = WindowRect(frame);
  EXPECT_EQ(after.right - after.left, settled.right - settled.left);
  EXPECT_TRUE(PeekMessageW(&posted, content, WM_EXITSIZEMOVE, WM_EXITSIZEMOVE, PM_REMOVE));

  // A suggested rectangle larger than the monitor is cut to it, at its edge; a point off every
  // monitor goes to the nearest one's left and top.
  RECT tooLarge{5000, -300, 5000 + 2500, -300 + 2000};
  SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&tooLarge));
  rect = WindowRect(frame);
  EXPECT_EQ(rect.left, 1920);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 1920);
  EXPECT_EQ(rect.bottom - rect.top, 1440);
  window->CloseWindow();
}

}  // namespace
