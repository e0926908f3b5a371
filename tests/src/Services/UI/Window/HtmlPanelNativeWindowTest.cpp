/*
 * Tests HtmlPanelNativeWindow, which shows a content view inside a palette supplied by the host. A
 * test makes a palette, creates the panel on it with Made and then acts through the panel's
 * methods, through messages sent to the palette, or through SABRO events fired at the palette or
 * the workspace. The outcome is read from the palette's state, the messages the content view
 * received and the log. MakePalette must come before Made, because Create asks for the palette at
 * once. The SABRO state, the terminating flag and g_closed are global and are reset by the
 * fixture.
 */
#include "Services/UI/Window/HtmlPanelNativeWindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "ZorbelState.h"
#include "sabro/SabroTesting.h"
#include "tests/src/Services/UI/Window/WindowTestHost.h"

namespace {

using quaxo::services::ui::window::HtmlPanelNativeWindow;
using quaxo::services::ui::window::NativeWindowCreateInfo;
using quaxo::services::ui::window::NativeWindowSize;
using zorbel::test::ClientSize;
using zorbel::test::g_windowHost;
using zorbel::test::MakeCallbacks;
using zorbel::test::MakeContentView;
using zorbel::test::MakeWindow;
using zorbel::test::ReceivedBy;

// Only the size has a visible effect on a palette: 350 by 250 becomes its preferred size, while
// the position of 200, 200 does not show up in GetBounds.
NativeWindowCreateInfo Info() {
  NativeWindowCreateInfo info;
  info.windowType = ZorbelWindowType_Panel;
  info.extensionId = "com.example.panel";
  info.geometry = {200, 200, 350, 250};
  return info;
}

// Cuts each UTF-16 unit down to one char, so the result is right for ASCII text only, which is
// what the labels in these tests hold.
std::string Utf8(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

int g_closed = 0;
// Adds 1 for the expected id and 100 for another one. A total of 1 therefore means exactly one
// call with the right id; a repeated call would give 2.
void OnClose(const char* id) { g_closed += std::string(id) == "com.example.panel" ? 1 : 100; }

class PanelTest : public zorbel::test::WindowTest {
 protected:
  PanelTest() {
    SABROTestReset();
    g_closed = 0;
  }
  // Clears the flag here too, because a failed ASSERT can end a test while it is still set.
  ~PanelTest() override {
    quaxo::internal::SetTerminating(false);
    SABROTestReset();
  }
  // A palette of the stand-in, handed out by the host's GetPanel.
  HWND MakePalette(bool visible, SABROSize size = {300, 200}, SABROSize minimum = {50, 50},
                   SABROSize maximum = {1000, 1000}) {
    HWND window = MakeWindow(WS_POPUP);
    SABROTestPaletteSettings settings{};
    settings.size = size;
    settings.minimum = minimum;
    settings.maximum = maximum;
    settings.visible = visible;
    // The two labels start out different, so the title test can tell which one GetTitle reads and
    // that SetTitle writes both.
    settings.labels[0] = u"tab";
    settings.labels[1] = u"title";
    EXPECT_TRUE(SABROTestMakePalette(window, &settings));
    // The host now hands out this window, so a panel made afterwards lands on the palette made
    // last.
    g_windowHost.panel = window;
    return window;
  }
  std::unique_ptr<HtmlPanelNativeWindow> Made(bool titles = true) {
    callbacks = MakeCallbacks(titles);
    auto panel = std::make_unique<HtmlPanelNativeWindow>(callbacks.Get());
    panel->Create(Info());
    return panel;
  }
  // Returns a snapshot, so it has to be called again after each change to the palette.
  SABROTestPaletteState State(HWND palette) {
    SABROTestPaletteState state{};
    EXPECT_TRUE(SABROTestGetPaletteState(palette, &state));
    return state;
  }
  // A null array with a capacity of 0 asks for the number of handlers alone.
  uint32_t HandlerCount(SABROHostEventTarget target) { return SABROTestGetHandlers(target, nullptr, 0); }
  SABROHostEventTarget WorkspaceTarget() {
    SABROWidget workspace = nullptr;
    EXPECT_EQ(SABROGetWorkspaceTarget(&workspace), SABRO_NO_ERROR);
    return SABROWidgetGetHostEventTarget(workspace);
  }

  kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
};

TEST_F(PanelTest, NoPaletteIsReportedAndLeavesThePanelEmpty) {
  auto panel = Made();
  ASSERT_EQ(g_windowHost.panelResults.size(), 1u);
  EXPECT_EQ(g_windowHost.panelResults[0], (std::pair<std::string, bool>{"com.example.panel", false}));
  EXPECT_EQ(panel->GetHWND(), nullptr);
  // No workspace handlers are installed when there is no palette, so later events cannot reach an
  // empty panel.
  EXPECT_EQ(HandlerCount(WorkspaceTarget()), 0u);
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_FALSE(panel->HasFocus());
  // These calls have nothing to act on and must return quietly, and Minimize must not record a
  // minimised state.
  panel->AttachContent(MakeContentView());
  panel->ResizeContent(100, 100);
  panel->SetVisible(true);
  panel->Minimize();
  EXPECT_FALSE(panel->IsMinimized());
}

TEST_F(PanelTest, CreateSubclassesThePaletteAndInstallsTheHandlers) {
  HWND palette = MakePalette(false);
  auto panel = Made();
  EXPECT_EQ(g_windowHost.panelResults.back(), (std::pair<std::string, bool>{"com.example.panel", true}));
  EXPECT_EQ(panel->GetHWND(), palette);
  // The property holds the panel's own address, so it has to be gone before the object is freed.
  // The end of this test checks that.
  EXPECT_EQ(GetPropW(palette, u"quaxo.zorbel.ui.window.HtmlPanelNativeWindow"), panel.get());
  EXPECT_NE(GetPropW(palette, u"quaxo.zorbel.ui.window.HtmlPanelNativeWindow.DefaultWindowProc"), nullptr);

  SABROTestHandler handlers[8] = {};
  ASSERT_EQ(SABROTestGetHandlers(SABROWidgetGetHostEventTarget(palette), handlers, 8), 1u);
  EXPECT_EQ(handlers[0].code, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED);
  ASSERT_EQ(SABROTestGetHandlers(WorkspaceTarget(), handlers, 8), 4u);
  // The position in the list is checked as well as the code, so installing the same four handlers
  // in another order fails.
  const SABROEventCode order[] = {SABRO_EVENT_MDST, SABRO_EVENT_MDCP, SABRO_EVENT_IRND, SABRO_EVENT_WLCP};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(handlers[i].code, order[i]);

  // A hidden palette takes the record's size as its preferred size.
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.width, 350);
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.height, 250);

  // Destruction restores the palette and removes the handlers.
  panel.reset();
  EXPECT_EQ(GetPropW(palette, u"quaxo.zorbel.ui.window.HtmlPanelNativeWindow"), nullptr);
  EXPECT_EQ(HandlerCount(SABROWidgetGetHostEventTarget(palette)), 0u);
  EXPECT_EQ(HandlerCount(WorkspaceTarget()), 0u);
  SendMessageW(palette, WM_SIZE, 0, MAKELPARAM(10, 10));  // reaches no freed panel
}

TEST_F(PanelTest, TerminatingRemovesTheHandlersOnlyInZvta) {
  for (const char* appId : {"ZVTA", "OTHR"}) {
    HWND palette = MakePalette(false);
    auto panel = Made();
    panel->SetAppId(appId);
    // Set only around the destruction, so that Create and SetAppId run under normal conditions.
    quaxo::internal::SetTerminating(true);
    panel.reset();
    quaxo::internal::SetTerminating(false);
    // With "ZVTA" nothing remains. With the other id the palette keeps its 1 handler and the
    // workspace its 4, hence expected * 4 below.
    uint32_t expected = std::string(appId) == "ZVTA" ? 0u : 1u;
    EXPECT_EQ(HandlerCount(SABROWidgetGetHostEventTarget(palette)), expected) << appId;
    EXPECT_EQ(HandlerCount(WorkspaceTarget()), expected * 4) << appId;
    // Gives the next id an empty state, so that its counts include no handlers from this one.
    SABROTestReset();
  }
}

TEST_F(PanelTest, AVisiblePaletteGivesTheFirstResizeItsOwnSize) {
  HWND palette = MakePalette(true, {320, 240});
  auto panel = Made();
  // Taken after Create as the baseline for the check below, which expects exactly one more call
  // from the first resize.
  uint32_t preferredCalls = State(palette).changePreferredSizesCalls;  // no SetBounds at Create
  HWND content = MakeContentView();
  panel->AttachContent(content);
  EXPECT_EQ(GetAncestor(content, GA_PARENT), palette);
  panel->ResizeContent(500, 400);
  // The palette is already visible, so its 320 by 240 wins over the 500 by 400 asked for.
  EXPECT_EQ(ClientSize(content).cx, 320);
  EXPECT_EQ(ClientSize(content).cy, 240);
  EXPECT_EQ(State(palette).changePreferredSizesCalls, preferredCalls + 1);
  // The next one takes the size asked for, times the scale factor.
  panel->SetScaleFactor(2.0f);
  // 200 by 100 at a factor of 2 gives a content view of 400 by 200.
  panel->ResizeContent(200, 100);
  EXPECT_EQ(ClientSize(content).cx, 400);
  EXPECT_EQ(ClientSize(content).cy, 200);
}

TEST_F(PanelTest, TheWelcomeScreenSizeIsUsedOnce) {
  HWND palette = MakePalette(false);
  // The palette is marked before Create, so the panel can already treat it as the welcome screen
  // when the size message arrives.
  SABROTestSetWelcomeScreen(palette);
  auto panel = Made();
  // There is no content view to resize yet, so the panel keeps 410 by 310 and uses it in the first
  // ResizeContent in place of the 100 by 100 given there.
  SendMessageW(palette, WM_SIZE, 0, MAKELPARAM(410, 310));
  HWND content = MakeContentView();
  panel->AttachContent(content);
  panel->ResizeContent(100, 100);
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.width, 410);
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.height, 310);
  // The kept size has been used up, so this call goes by its own 120 by 130.
  panel->ResizeContent(120, 130);
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.width, 120);

  // With a content view the palette's WM_SIZE sizes it; WM_SHOWWINDOW is passed on.
  SendMessageW(palette, WM_SIZE, 0, MAKELPARAM(222, 111));
  EXPECT_EQ(ClientSize(content).cx, 222);
  EXPECT_EQ(ClientSize(content).cy, 111);
  SendMessageW(palette, WM_SHOWWINDOW, 1, 0);
  MSG posted{};
  EXPECT_TRUE(PeekMessageW(&posted, content, WM_SHOWWINDOW, WM_SHOWWINDOW, PM_REMOVE));
}

TEST_F(PanelTest, SizeLimitsGoToThePaletteWithTheirWarnings) {
  // The limits differ between width and height, so swapping the two, or mixing up minimum and
  // maximum, would be noticed.
  HWND palette = MakePalette(false, {300, 200}, {50, 60}, {900, 800});
  auto panel = Made();
  EXPECT_EQ(panel->GetMaxWindowSize(), (NativeWindowSize{900, 800}));
  EXPECT_EQ(panel->GetMinWindowSize(), (NativeWindowSize{50, 60}));

  // The rejected call is checked against this count: a width of 0 discards the whole request,
  // including its valid height of 500.
  uint32_t calls = State(palette).changeSizesCalls;
  panel->SetMaxWindowSize({0, 500});
  EXPECT_TRUE(
      log->Has("WARN SetMaxWindowSize requires width & hight to be positive. SetMaxWindowSize operation discarded"));
  EXPECT_EQ(State(palette).changeSizesCalls, calls);

  panel->SetMaxWindowSize({200, 700});
  SABROTestPaletteState state = State(palette);
  EXPECT_FLOAT_EQ(state.maximum.width, 200);
  EXPECT_FLOAT_EQ(state.constrainedPreferred.width, 200);  // the palette's 350 cut to the maximum
  // Only the maximum was set, so the minimum of 60 has to be handed back to the palette unchanged.
  EXPECT_FLOAT_EQ(state.minimum.height, 60);

  // The minimum is not compared with the maximum: 400 is taken over while the maximum stays at
  // 200.
  panel->SetMinWindowSize({400, 100});
  state = State(palette);
  EXPECT_FLOAT_EQ(state.minimum.width, 400);
  EXPECT_FLOAT_EQ(state.maximum.width, 200);
}

TEST_F(PanelTest, ZeroPaletteSizesAreReplaced) {
  const char* minWarning =
      "WARN SetMinWindowSize requires constrained/unconstrained preferred size width & hight to be positive. Setting "
      "it to minimum or default";
  const char* maxWarning =
      "WARN SetMaxWindowSize requires constrained/unconstrained preferred size width & hight to be positive. Setting "
      "it to minimum or default";
  struct Case {
    bool maximum;
    NativeWindowSize size;
    SABROSize preferred;
    const char* warning;
  };
  // The palette reports a zero size (no limits): the new minimum raises it, else 200 x 200.
  const Case cases[] = {{false, {150, 120}, {150, 120}, nullptr},
                        {false, {0, 120}, {200, 200}, minWarning},
                        {true, {500, 500}, {200, 200}, maxWarning}};
  // A minimum of 150 by 120 lifts the zero size to 150 by 120, so no warning is needed. With 0 by
  // 120 the width would remain 0, so both sides become 200 and a warning is logged. A maximum
  // raises nothing, so the third case also ends at 200 by 200, with the other warning.
  for (const Case& c : cases) {
    HWND palette = MakePalette(false, {0, 0}, {0, 0}, {0, 0});
    auto panel = Made();
    // Create has already given the palette a preferred size from the record, so the sizes are set
    // back to zero before the call under test.
    SABROPaletteChangeSizes(palette, {0, 0}, {0, 0}, {0, 0}, {0, 0});
    // A separate capture for each case keeps a warning logged in an earlier case from satisfying
    // this one.
    zorbel::test::LogCapture caseLog;
    if (c.maximum)
      panel->SetMaxWindowSize(c.size);
    else
      panel->SetMinWindowSize(c.size);
    SABROTestPaletteState state = State(palette);
    // The width is read from the constrained size and the height from the unconstrained one, so
    // two checks cover both sizes.
    EXPECT_FLOAT_EQ(state.constrainedPreferred.width, c.preferred.width);
    EXPECT_FLOAT_EQ(state.unconstrainedPreferred.height, c.preferred.height);
    // Where no warning is expected neither text may appear; where one is, the check below tells
    // which of the two it was.
    EXPECT_EQ(caseLog->Has(minWarning) || caseLog->Has(maxWarning), c.warning != nullptr);
    if (c.warning != nullptr) {
      EXPECT_TRUE(caseLog->Has(c.warning));
    }
    // The panel is destroyed while its palette and handlers still exist, and only then is the
    // SABRO state reset.
    panel.reset();
    SABROTestReset();
  }
}

TEST_F(PanelTest, VisibilityEventsReachTheContentView) {
  HWND palette = MakePalette(false);
  auto panel = Made();
  HWND content = MakeContentView();
  panel->AttachContent(content);
  SABROHostEventTarget target = SABROWidgetGetHostEventTarget(palette);

  uint8_t shown = 1;
  const SABROTestValue visible[] = {{SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, &shown, 1}};
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, visible, 1), 0);
  EXPECT_NE(GetWindowLongPtrW(content, GWL_STYLE) & WS_VISIBLE, 0);  // shown, in a hidden palette
  ASSERT_EQ(ReceivedBy(content, 2028).size(), 1u);
  EXPECT_EQ(ReceivedBy(content, 2028)[0].wParam, 1u);

  // Without 'visb': a failure, a warning, and the content view as it was.
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, nullptr, 0), 1);
  EXPECT_TRUE(log->Has("WARN Handle SABROHostEvent_WidgetEffectiveVisibilityChanged error"));
  EXPECT_EQ(ReceivedBy(content, 2028).size(), 1u);

  // The palette hidden by the user: the content view is hidden and told.
  SABROTestSetPaletteVisible(palette, true);
  // Shown and then hidden, so there is a real change to report. The newest 2028 message must then
  // carry 0.
  SABROTestSetPaletteVisible(palette, false);
  EXPECT_FALSE(IsWindowVisible(content));
  EXPECT_EQ(ReceivedBy(content, 2028).back().wParam, 0u);

  quaxo::internal::SetTerminating(true);
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, visible, 1), SABRO_EVENT_NOT_HANDLED);
}

TEST_F(PanelTest, WorkspaceEventsTable) {
  HWND palette = MakePalette(false, {300, 200});
  // The expected heights below are worked out from the window's own client area, so the window is
  // given a definite size first.
  SetWindowPos(palette, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  auto panel = Made();
  HWND content = MakeContentView();
  panel->AttachContent(content);
  SABROHostEventTarget workspace = WorkspaceTarget();
  SIZE client = ClientSize(palette);
  struct Case {
    SABROEventCode code;
    int32_t result;
    int initialized;   // 2029 sent
    int heightOffset;  // final content height minus the client's, or -1 for unchanged
    int sizeSteps;     // WM_SIZE messages of the content view
  };
  // IRND and MDST send 2029 and leave the size alone. MDCP resizes twice and ends at the client
  // height, WLCP resizes once and ends one pixel taller. The last code is one the panel does not
  // know, so it is left to other handlers.
  const Case cases[] = {{SABRO_EVENT_IRND, 0, 1, -1, 0},
                        {SABRO_EVENT_MDST, 0, 1, -1, 0},
                        {SABRO_EVENT_MDCP, 0, 0, 0, 2},
                        {SABRO_EVENT_WLCP, 0, 0, 1, 1},
                        {SABRO_CODE('x', 'y', 'z', 'w'), SABRO_EVENT_NOT_HANDLED, 0, -1, 0}};
  for (const Case& c : cases) {
    SetWindowPos(content, nullptr, 0, 0, 5, 5, SWP_NOZORDER | SWP_NOACTIVATE);
    // Cleared only after SetWindowPos, whose own WM_SIZE would otherwise be counted in sizeSteps.
    zorbel::test::g_received.clear();
    EXPECT_EQ(SABROTestFireEvent(workspace, c.code, nullptr, 0), c.result) << c.code;
    EXPECT_EQ(static_cast<int>(ReceivedBy(content, 2029).size()), c.initialized) << c.code;
    EXPECT_EQ(static_cast<int>(ReceivedBy(content, WM_SIZE).size()), c.sizeSteps) << c.code;
    // Cases with -1 need no size comparison, since their sizeSteps of 0 already shows that no
    // resize took place.
    if (c.heightOffset >= 0) {
      EXPECT_EQ(ClientSize(content).cx, client.cx) << c.code;
      EXPECT_EQ(ClientSize(content).cy, client.cy + c.heightOffset) << c.code;
    }
  }
  quaxo::internal::SetTerminating(true);
  EXPECT_EQ(SABROTestFireEvent(workspace, SABRO_EVENT_IRND, nullptr, 0), SABRO_EVENT_NOT_HANDLED);
}

TEST_F(PanelTest, TitlesFallBackToThePaletteLabels) {
  HWND palette = MakePalette(false);
  auto withHost = Made(true);
  withHost->SetTitle("Mine");
  EXPECT_EQ(g_windowHost.titlesSet, std::vector<std::string>{"Mine"});
  EXPECT_EQ(withHost->GetTitle(), "host title");
  // When the host takes the title, the palette's own labels are left as they were.
  EXPECT_EQ(Utf8(State(palette).labels[0]), "tab");
  // The first panel has to release the palette before the second attaches, because both store
  // their properties on it under the same names.
  withHost.reset();

  auto without = Made(false);
  // Without title callbacks the first label is the source, "tab" and not "title".
  EXPECT_EQ(without->GetTitle(), "tab");
  without->SetTitle("Both labels");
  EXPECT_EQ(Utf8(State(palette).labels[0]), "Both labels");
  EXPECT_EQ(Utf8(State(palette).labels[1]), "Both labels");
  EXPECT_EQ(without->GetTitle(), "Both labels");
}

TEST_F(PanelTest, BoundsShowMinimiseAndClose) {
  HWND palette = MakePalette(false, {300, 200});
  g_windowHost.onClose = &OnClose;
  auto panel = Made();
  HWND content = MakeContentView();
  panel->AttachContent(content);
  EXPECT_EQ(panel->GetBounds().width, 350);  // the record's size from Create
  EXPECT_EQ(panel->GetBounds().topleftx, 0);
  // The position is reported once the palette has a dock position. The fractions are cut off, not
  // rounded: 12.7 gives 12, where rounding would give 13.
  SABROTestSetDock(palette, 4, SABROPoint{12.7f, 34.2f});
  ZorbelWindowGeometry bounds = panel->GetBounds();
  EXPECT_EQ(bounds.topleftx, 12);
  EXPECT_EQ(bounds.toplefty, 34);

  // SetBounds keeps the size within the palette's limits and ignores the position.
  panel->SetBounds({500, 500, 10, 5000});
  // The width of 10 is raised to the minimum of 50, and the height of 5000 is cut to the maximum
  // of 1000.
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.width, 50);
  EXPECT_FLOAT_EQ(State(palette).constrainedPreferred.height, 1000);

  EXPECT_FALSE(panel->BeginMove());
  EXPECT_FALSE(panel->BeginResize(1));
  panel->SetVisible(true);
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_NE(GetActiveWindow(), palette);  // shown without activation
  panel->SetVisible(false);
  EXPECT_FALSE(panel->IsVisible());
  panel->Show();
  EXPECT_TRUE(IsWindowVisible(content));
  // Show may leave the focus on the palette or on the content view inside it, and either is
  // accepted.
  EXPECT_TRUE(panel->HasFocus() || GetFocus() == content);

  panel->Minimize();
  EXPECT_TRUE(panel->IsMinimized());
  panel->Restore();
  EXPECT_FALSE(panel->IsMinimized());

  panel->CloseWindow();
  EXPECT_EQ(g_closed, 1);
}

TEST_F(PanelTest, PrintContentViewCopiesTheContentIntoTheContext) {
  HWND content = MakeWindow(WS_POPUP, nullptr, 40, 30);
  // A COLORREF is laid out as 0x00BBGGRR, so this is blue 0x33, green 0x66 and red 0x99, the order
  // in which the bytes are read back below.
  Win32PosixTestSetPrintColor(content, 0x00336699);
  // Counted before the test creates anything, so equality at the end shows that PrintContentView
  // releases the GDI objects it makes.
  UINT objectsBefore = Win32PosixTestCountGdiObjects();
  HDC screen = GetDC(nullptr);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 30);
  HGDIOBJ previous = SelectObject(target, bitmap);
  HtmlPanelNativeWindow::PrintContentView(nullptr, content, target);
  // A bitmap cannot be deleted while it is selected into a context, so the earlier object goes
  // back in first.
  SelectObject(target, previous);
  // 40 * 30 pixels at 4 bytes each make 4800 bytes, which assumes a screen with 32 bits per pixel.
  std::vector<uint8_t> pixels(40 * 30 * 4);
  ASSERT_EQ(GetBitmapBits(bitmap, static_cast<LONG>(pixels.size()), pixels.data()), static_cast<LONG>(pixels.size()));
  // B, G, R of 0x00336699 at the last pixel.
  EXPECT_EQ(pixels[pixels.size() - 4], 0x33);
  // The last pixel is looked at because it has the right colour only if the copy reached the far
  // corner of the 40 by 30 area.
  EXPECT_EQ(pixels[pixels.size() - 3], 0x66);
  EXPECT_EQ(pixels[pixels.size() - 2], 0x99);
  EXPECT_FALSE(log->Has("ERROR Error drawing window"));
  DeleteObject(bitmap);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(Win32PosixTestCountGdiObjects(), objectsBefore);

  // Forces the error path, where no device context can be had. It is switched off straight after
  // the call, because the setting would otherwise make later GetDC calls fail as well.
  Win32PosixTestFailGetDC(TRUE);
  HtmlPanelNativeWindow::PrintContentView(nullptr, content, nullptr);
  Win32PosixTestFailGetDC(FALSE);
  EXPECT_TRUE(log->Has("ERROR Error drawing window"));
}

}  // namespace
