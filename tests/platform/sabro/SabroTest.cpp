/*
 * Drives the SABRO palette, event and workspace calls and compares the results with what the
 * library's SABROTest functions report or inject. A palette is an ordinary window turned into a
 * widget by MakePalette; its widget handle is the same HWND, so one value serves both the SABRO
 * and the window calls. Events flow from a change, or from SABROTestFireEvent, through a target's
 * installed handlers, and Record notes them in a Calls object. The fixture resets the library
 * after each test, while the windows are destroyed by the tests themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../win32/WindowTestSupport.h"
#include "sabro/SabroTesting.h"
#include "win32posix/win32.h"

namespace {

bool Same(SABROSize a, SABROSize b) { return a.width == b.width && a.height == b.height; }

// Later expectations rest on these limits: preferred sizes are held between 100 x 50 and 800 x
// 600. The palette starts hidden by default, so the first show counts as a change.
SABROTestPaletteSettings Settings(bool visible = false) {
  SABROTestPaletteSettings settings{};
  settings.size = {300, 200};
  settings.minimum = {100, 50};
  settings.maximum = {800, 600};
  settings.visible = visible;
  settings.labels[0] = u"Tab";
  settings.labels[1] = u"Title";
  return settings;
}

bool MakePalette(HWND window) {
  SABROTestPaletteSettings settings = Settings();
  return SABROTestMakePalette(window, &settings);
}

// The copy belongs to the caller, so its characters are taken into text before the release. An
// index without a label gives a null copy, so the tests check that case on SABROPaletteCopyLabel
// directly.
std::u16string Label(SABROWidget palette, int32_t index) {
  SABROString copy = SABROPaletteCopyLabel(palette, index);
  std::u16string text(SABROStringGetCharacters(copy), SABROStringGetLength(copy));
  SABROStringRelease(copy);
  return text;
}

class Sabro : public ::testing::Test {
 protected:
  void TearDown() override { SABROTestReset(); }
};

TEST_F(Sabro, APaletteKeepsSizesLabelsAndMinimisedStateAndItsWindowFollowsTheSize) {
  HWND palette = zorbel::test::MakeWindow(WS_OVERLAPPED);
  ASSERT_TRUE(MakePalette(palette));
  EXPECT_FALSE(MakePalette(palette)) << "already a palette";
  EXPECT_TRUE(Same(SABROPaletteGetSize(palette), {300, 200}));
  RECT rect{};
  GetWindowRect(palette, &rect);
  EXPECT_EQ(rect.right - rect.left, 300);
  EXPECT_EQ(rect.bottom - rect.top, 200);

  // Each preferred size is clamped per axis: {10, 20} rises to the minimum {100, 50}, {900, 700}
  // falls to the maximum {800, 600}, and {99.5, 601} becomes {100, 600}, one axis by each limit.
  struct Case {
    SABROSize preferred;
    SABROSize size;
  } cases[] = {{{400, 300}, {400, 300}}, {{10, 20}, {100, 50}}, {{900, 700}, {800, 600}}, {{99.5f, 601}, {100, 600}}};
  for (const Case& c : cases) {
    SABROPaletteChangePreferredSizes(palette, c.preferred);
    EXPECT_TRUE(Same(SABROPaletteGetSize(palette), c.size)) << c.preferred.width << " x " << c.preferred.height;
  }
  // The arguments are minimum, constrained preferred, unconstrained preferred and maximum. The
  // second one becomes the current size; the third is merely kept, as the state read below shows.
  SABROPaletteChangeSizes(palette, {10, 10}, {1000, 900}, {50, 60}, {0, 0});
  EXPECT_TRUE(Same(SABROPaletteGetSize(palette), {1000, 900})) << "a maximum of 0 sets no limit";
  EXPECT_TRUE(Same(SABROPaletteGetMinimumSize(palette), {10, 10}));
  EXPECT_TRUE(Same(SABROPaletteGetMaximumSize(palette), {0, 0}));
  GetWindowRect(palette, &rect);
  EXPECT_EQ(rect.right - rect.left, 1000);

  EXPECT_EQ(Label(palette, 0), u"Tab");
  EXPECT_EQ(Label(palette, 1), u"Title");
  SABROPaletteChangeLabel(palette, 1, u"Neu \u00e9");
  // Refused calls are not counted, which is why changeLabelCalls is 1 below after two calls.
  SABROPaletteChangeLabel(palette, 2, u"refused");
  EXPECT_EQ(Label(palette, 1), u"Neu \u00e9");
  EXPECT_EQ(SABROPaletteCopyLabel(palette, 2), nullptr);
  EXPECT_FALSE(SABROPaletteGetIsMinimized(palette));
  SABROPaletteChangeIsMinimized(palette, true);
  EXPECT_TRUE(SABROPaletteGetIsMinimized(palette));

  SABROTestPaletteState state{};
  ASSERT_TRUE(SABROTestGetPaletteState(palette, &state));
  EXPECT_TRUE(Same(state.constrainedPreferred, {1000, 900}));
  EXPECT_TRUE(Same(state.unconstrainedPreferred, {50, 60}));
  EXPECT_EQ(std::u16string(state.labels[1]), u"Neu \u00e9");
  EXPECT_TRUE(state.minimized);
  EXPECT_EQ(state.changeSizesCalls, 1u);
  EXPECT_EQ(state.changePreferredSizesCalls, 4u);
  EXPECT_EQ(state.changeLabelCalls, 1u);
  EXPECT_EQ(state.changeMinimizedCalls, 1u);

  // Unknown widgets give zeros.
  HWND other = zorbel::test::MakeWindow();
  EXPECT_TRUE(Same(SABROPaletteGetSize(other), {0, 0}));
  EXPECT_EQ(SABROWidgetGetHostEventTarget(other), nullptr);
  EXPECT_FALSE(SABROTestGetPaletteState(other, &state));
  DestroyWindow(other);
  DestroyWindow(palette);
}

TEST_F(Sabro, TheDockIsThreeParentsUpAndReportsWhatTheTestSet) {
  HWND palette = zorbel::test::MakeWindow();
  ASSERT_TRUE(MakePalette(palette));
  // The third parent is the dock: it has no parent of its own and, unlike the palette, its handle
  // is no window.
  SABROWidget dock = SABROWidgetGetParent(SABROWidgetGetParent(SABROWidgetGetParent(palette)));
  ASSERT_NE(dock, nullptr);
  EXPECT_FALSE(IsWindow(dock));
  EXPECT_EQ(SABROWidgetGetParent(dock), nullptr);
  EXPECT_EQ(SABRODockGetAnchor(dock), 0);
  SABROTestSetDock(palette, 4, {12.5f, 40});
  EXPECT_EQ(SABRODockGetAnchor(dock), 4);
  SABROPoint origin = SABRODockGetPreferredOrigin(dock);
  EXPECT_EQ(origin.x, 12.5f);
  EXPECT_EQ(origin.y, 40);
  EXPECT_EQ(SABRODockGetAnchor(SABROWidgetGetParent(palette)), 0) << "not the dock";
  DestroyWindow(palette);
}

// Records each call of a handler: the code, the thread, and the 'visb' value when there is one.
struct Calls {
  // Handlers may run on another thread than the test, as with PaletteThread, so Record changes the
  // vectors under this lock.
  std::mutex lock;
  std::vector<SABROEventCode> codes;
  std::vector<DWORD> threads;
  std::vector<int> visible;  // -1: no readable 'visb'
  // What Record returns. SABRO_EVENT_NOT_HANDLED lets the event go on to the next handler
  // installed for the same code.
  int32_t answer = SABRO_EVENT_HANDLED;
};

// The context is the Calls object given at installation and must live as long as events can
// arrive. One entry goes into each of the three vectors, so the same index describes the same
// call.
int32_t Record(SABROEventCode code, SABROHostEvent event, void* context, SABRODictionary parameters) {
  auto* calls = static_cast<Calls*>(context);
  uint8_t value = 0xff;
  int visible =
      SABRODictionaryGetValue(parameters, SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, 1, nullptr, &value) == 0 ? value : -1;
  std::lock_guard<std::mutex> guard(calls->lock);
  EXPECT_NE(event, nullptr);
  calls->codes.push_back(code);
  calls->threads.push_back(GetCurrentThreadId());
  calls->visible.push_back(visible);
  return calls->answer;
}

// A thread that owns a palette window, installs the handler there and pumps until told to quit.
class PaletteThread {
 public:
  // Returns once the palette exists and the handler is installed, so the accessors need no lock:
  // the promise orders the thread's writes before the wait ends. The thread starts in the body
  // because thread_ is declared first; started from the initialiser list, it could have its
  // results overwritten by the other members' defaults.
  explicit PaletteThread(Calls* calls) {
    std::promise<void> ready;
    thread_ = std::thread([this, calls, &ready] {
      threadId_ = GetCurrentThreadId();
      palette_ = zorbel::test::MakeWindow(WS_OVERLAPPED);
      MakePalette(palette_);
      SABROHostEventHandler handler{calls, Record};
      SABROEventCode code = SABRO_EVENT_WIDGET_VISIBILITY_CHANGED;
      installed_ = SABROHostEventInstallHandler(SABROWidgetGetHostEventTarget(palette_), &handler, 1, &code);
      ready.set_value();
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      // A window can be destroyed only by the thread that created it, so this happens here after
      // the loop ends.
      DestroyWindow(palette_);
    });
    ready.get_future().wait();
  }
  // WM_QUIT makes GetMessageW return 0, which ends the loop; the join then waits for the window's
  // destruction. The thread's queue exists by now, since it made a window before the constructor
  // returned.
  ~PaletteThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND palette() const { return palette_; }
  DWORD threadId() const { return threadId_; }
  int32_t installed() const { return installed_; }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND palette_ = nullptr;
  int32_t installed_ = -1;
};

TEST_F(Sabro, VisibilityChangesFireWevcOnThePalettesOwnThread) {
  // Declared before owner so that it is destroyed after it: the owner's thread may write to it
  // until joined.
  Calls calls;
  PaletteThread owner(&calls);
  ASSERT_EQ(owner.installed(), SABRO_NO_ERROR);
  HWND palette = owner.palette();

  EXPECT_EQ(SABROTestSetPaletteVisible(palette, true), SABRO_EVENT_HANDLED);
  EXPECT_TRUE(SABROWidgetGetEffectiveVisibility(palette));
  EXPECT_TRUE(IsWindowVisible(palette));
  EXPECT_EQ(SABROTestSetPaletteVisible(palette, true), SABRO_EVENT_NOT_HANDLED) << "no change, no event";
  SABROPaletteHide(palette);
  EXPECT_FALSE(IsWindowVisible(palette));
  SABROPaletteShow(palette, false);

  std::lock_guard<std::mutex> guard(calls.lock);
  ASSERT_EQ(calls.codes.size(), 3u);
  // Show, hide and show are the three changes; the repeated show in between fired nothing.
  EXPECT_EQ(calls.visible, (std::vector<int>{1, 0, 1}));
  for (size_t i = 0; i < calls.codes.size(); ++i) {
    // The four bytes are the characters 'wevc': 0x77 w, 0x65 e, 0x76 v, 0x63 c.
    EXPECT_EQ(calls.codes[i], 0x77657663u);
    EXPECT_EQ(calls.threads[i], owner.threadId());
    EXPECT_NE(calls.threads[i], GetCurrentThreadId());
  }
}

TEST_F(Sabro, DictionaryReadsCheckKeyTypeAndSize) {
  Calls calls;
  HWND palette = zorbel::test::MakeWindow();
  ASSERT_TRUE(MakePalette(palette));
  SABROHostEventTarget target = SABROWidgetGetHostEventTarget(palette);
  struct Reader {
    static int32_t Read(SABROEventCode, SABROHostEvent, void* context, SABRODictionary parameters) {
      auto* results = static_cast<std::vector<int32_t>*>(context);
      // 0x55 marks an untouched output: it stays unless the read succeeds. The size starts at 0,
      // and is filled in even when the type is wrong or the buffer too small.
      uint8_t byte = 0x55;
      uint32_t size = 0;
      results->push_back(SABRODictionaryGetValue(parameters, SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, 1, &size, &byte));
      results->push_back(byte);
      results->push_back(static_cast<int32_t>(size));
      return SABRO_EVENT_HANDLED;
    }
  };
  std::vector<int32_t> results;
  SABROHostEventHandler handler{&results, Reader::Read};
  SABROEventCode code = SABRO_EVENT_WIDGET_VISIBILITY_CHANGED;
  ASSERT_EQ(SABROHostEventInstallHandler(target, &handler, 1, &code), SABRO_NO_ERROR);

  const uint8_t one = 1;
  const uint8_t two[2] = {1, 1};
  const uint32_t number = 7;
  struct Case {
    SABROTestValue value;
    uint32_t count;
    std::vector<int32_t> expected;  // result, byte, size
  } cases[] = {
      {{SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, &one, 1}, 1, {SABRO_NO_ERROR, 1, 1}},
      {{SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, &one, 1}, 0, {SABRO_ERROR_NOT_FOUND, 0x55, 0}},
      {{SABRO_CODE('o', 't', 'h', 'r'), SABRO_TYPE_BOOL, &one, 1}, 1, {SABRO_ERROR_NOT_FOUND, 0x55, 0}},
      {{SABRO_KEY_VISIBLE, SABRO_CODE('l', 'o', 'n', 'g'), &number, 4}, 1, {SABRO_ERROR_WRONG_TYPE, 0x55, 4}},
      {{SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, two, 2}, 1, {SABRO_ERROR_BUFFER_TOO_SMALL, 0x55, 2}},
  };
  for (const Case& c : cases) {
    results.clear();
    EXPECT_EQ(SABROTestFireEvent(target, code, &c.value, c.count), SABRO_EVENT_HANDLED);
    EXPECT_EQ(results, c.expected) << c.value.key << " " << c.value.size;
  }
  DestroyWindow(palette);
}

TEST_F(Sabro, WorkspaceEventsHandlerOrderRemovalAndTheWorkspaceFailure) {
  SABROWidget workspace = nullptr;
  SABROTestFailWorkspaceTarget(-43);
  EXPECT_EQ(SABROGetWorkspaceTarget(&workspace), -43);
  EXPECT_EQ(workspace, nullptr);
  SABROTestFailWorkspaceTarget(SABRO_NO_ERROR);
  ASSERT_EQ(SABROGetWorkspaceTarget(&workspace), SABRO_NO_ERROR);
  SABROHostEventTarget target = SABROWidgetGetHostEventTarget(workspace);
  ASSERT_NE(target, nullptr);

  Calls first, second;
  first.answer = SABRO_EVENT_NOT_HANDLED;
  SABROHostEventHandler firstHandler{&first, Record};
  SABROHostEventHandler secondHandler{&second, Record};
  const SABROEventCode codes[] = {SABRO_EVENT_MDST, SABRO_EVENT_MDCP, SABRO_EVENT_IRND, SABRO_EVENT_WLCP};
  ASSERT_EQ(SABROHostEventInstallHandler(target, &firstHandler, 4, codes), SABRO_NO_ERROR);
  ASSERT_EQ(SABROHostEventInstallHandler(target, &secondHandler, 1, &codes[1]), SABRO_NO_ERROR);
  SABROTestHandler listed[8]{};
  // One entry for each pair of handler and code: four for the first handler and one for the
  // second, in order of installation.
  ASSERT_EQ(SABROTestGetHandlers(target, listed, 8), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(listed[i].code, codes[i]);
    EXPECT_EQ(listed[i].context, &first);
    EXPECT_EQ(listed[i].thread, GetCurrentThreadId());
  }
  EXPECT_EQ(listed[4].context, &second);

  for (SABROEventCode code : codes) SABROTestFireEvent(target, code, nullptr, 0);
  EXPECT_EQ(first.codes, (std::vector<SABROEventCode>(codes, codes + 4)));
  EXPECT_EQ(second.codes, (std::vector<SABROEventCode>{SABRO_EVENT_MDCP})) << "after the first did not handle it";
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_MDCP, nullptr, 0), SABRO_EVENT_HANDLED);
  EXPECT_EQ(SABROTestFireEvent(target, SABRO_EVENT_MDST, nullptr, 0), SABRO_EVENT_NOT_HANDLED);

  // Removes the handler's four registrations at once, 5 - 4 = 1, so a second removal finds
  // nothing.
  EXPECT_EQ(SABROHostEventRemoveHandler(target, &firstHandler), SABRO_NO_ERROR);
  EXPECT_EQ(SABROHostEventRemoveHandler(target, &firstHandler), SABRO_ERROR_NOT_FOUND);
  EXPECT_EQ(SABROTestGetHandlers(target, nullptr, 0), 1u);

  // 'wobc' goes to the widget's own target.
  HWND dashboard = zorbel::test::MakeWindow();
  ASSERT_TRUE(MakePalette(dashboard));
  SABROHostEventTarget widget = SABROWidgetGetHostEventTarget(dashboard);
  SABROEventCode bounds = SABRO_EVENT_WIDGET_BOUNDS_CHANGED;
  Calls third;
  third.answer = SABRO_EVENT_NOT_HANDLED;
  SABROHostEventHandler thirdHandler{&third, Record};
  ASSERT_EQ(SABROHostEventInstallHandler(widget, &thirdHandler, 1, &bounds), SABRO_NO_ERROR);
  EXPECT_EQ(SABROTestFireEvent(widget, bounds, nullptr, 0), SABRO_EVENT_NOT_HANDLED);
  EXPECT_EQ(third.codes, (std::vector<SABROEventCode>{0x776F6263u}));
  // Targets are separate: the same code fired at the workspace does not reach the palette's
  // handler, so its count stays 1.
  EXPECT_EQ(SABROTestFireEvent(target, bounds, nullptr, 0), SABRO_EVENT_NOT_HANDLED);
  EXPECT_EQ(third.codes.size(), 1u);

  // The welcome screen.
  SABROWidget welcome = nullptr;
  EXPECT_EQ(SABROWorkspaceGetWelcomeScreen(&welcome), SABRO_ERROR_NOT_FOUND);
  SABROTestSetWelcomeScreen(dashboard);
  ASSERT_EQ(SABROWorkspaceGetWelcomeScreen(&welcome), SABRO_NO_ERROR);
  EXPECT_EQ(welcome, dashboard);
  DestroyWindow(dashboard);
}

TEST_F(Sabro, HostActivityChangesAreRecordedInOrder) {
  SABROUIChangeIsActive(false);
  SABROUIChangeIsActive(true);
  SABROUIChangeIsActive(false);
  bool values[2]{};
  // The return value is the number of changes recorded, 3, though the array takes just the first
  // 2.
  EXPECT_EQ(SABROTestGetActiveChanges(values, 2), 3u);
  EXPECT_FALSE(values[0]);
  EXPECT_TRUE(values[1]);
}

}  // namespace

namespace {

// What a library that subclasses the palette sees: the size and visibility changes of the
// palette arrive at the window as WM_SIZE and WM_SHOWWINDOW.
TEST_F(Sabro, ThePalettesWindowGetsWmSizeAndWmShowWindowForItsChanges) {
  // A popup without a frame has a client area as large as the window, so WM_SIZE carries the full
  // 420 x 310.
  HWND palette = zorbel::test::MakeWindow(WS_POPUP);
  ASSERT_TRUE(MakePalette(palette));
  // Empties the log of what creation sent, so that what is read below comes from the three calls.
  zorbel::test::MessageLog::Get().Take();
  SABROPaletteChangePreferredSizes(palette, {420, 310});
  SABROPaletteShow(palette, true);
  SABROPaletteHide(palette);
  std::vector<zorbel::test::Received> received = zorbel::test::MessageLog::Get().Take();
  std::vector<LPARAM> sizes;
  std::vector<WPARAM> shows;
  for (const auto& entry : received) {
    if (entry.window != palette) continue;
    if (entry.message == WM_SIZE) sizes.push_back(entry.lParam);
    if (entry.message == WM_SHOWWINDOW) shows.push_back(entry.wParam);
  }
  // WM_SIZE packs the width in the low word and the height in the high word: 310 * 65536 + 420 =
  // 20316580. The size lies within the palette's limits, so it arrives unclamped.
  EXPECT_EQ(sizes, (std::vector<LPARAM>{MAKELONG(420, 310)}));
  EXPECT_EQ(shows, (std::vector<WPARAM>{TRUE, FALSE}));
  DestroyWindow(palette);
}

}  // namespace
