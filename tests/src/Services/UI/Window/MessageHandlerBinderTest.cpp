/*
 * Drives a binder that puts a handler in front of a window's existing procedure, using windows
 * whose own procedure answers a probe with 1000 plus wParam. The subclass procedures forward to
 * the shared SubclassProc, each with a fixed name, and the window property under that name shows
 * whether a binding is in place. A probe runs through the handler bound last, then through any
 * earlier one, and ends in OriginalProc, so the returned value and the two logs tell how far it
 * came. The fixture clears g_original and makes a new window for each test, while the window class
 * stays registered for the whole process.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Services/UI/Window/MessageHandlerBinder.h"
#include "win32posix/win32.h"

namespace {

using quaxo::services::ui::window::MessageHandlerBinder;

// A message in the WM_USER range is not sent by the system itself, so a probe in a log comes from
// a test's own SendMessageW.
constexpr UINT kProbe = WM_USER + 7;

// What reached the window's own procedure, and what it answered.
std::vector<UINT> g_original;
// The offset of 1000 tells the two answering sides apart: wParam 5 comes back as 5 from the
// recording handler, but as 1005 when that handler was skipped.
LRESULT CALLBACK OriginalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProbe) {
    g_original.push_back(message);
    return 1000 + static_cast<LRESULT>(wParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window procedure has no context argument, so each name needs a function of its own. The name
// here must equal the one given to Bind together with this function.
LRESULT CALLBACK FirstSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, "BinderTestFirst");
}
LRESULT CALLBACK SecondSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, "BinderTestSecond");
}

class MessageHandlerBinderTest : public ::testing::Test {
 protected:
  MessageHandlerBinderTest() {
    g_original.clear();
    // A class name can be registered once per process, hence the static. If registration fails the
    // flag stays false and the next fixture tries again.
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof(windowClass);
      windowClass.lpfnWndProc = OriginalProc;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = u"MessageHandlerBinderTestWindow";
      registered = RegisterClassExW(&windowClass) != 0;
    }
    window = CreateWindowExW(0, u"MessageHandlerBinderTestWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~MessageHandlerBinderTest() override {
    // Some tests destroy the window themselves. This runs after the test body's locals are gone,
    // so a window still alive here is destroyed without its binder.
    if (IsWindow(window)) DestroyWindow(window);
  }

  // A handler that records its messages and answers wParam for the probe, else passes on.
  MessageHandlerBinder::Handler Recording(std::vector<std::string>* log, const std::string& name) {
    return [log, name](HWND target, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) -> LRESULT {
      if (message == kProbe) log->push_back(name);
      // The name is logged before this choice, so the log proves that the handler ran and the
      // result proves who answered. The captured log must outlive the binder, which is why tests
      // declare it first.
      if (message == kProbe && wParam == 5) return 5;
      return CallWindowProcW(previous, target, message, wParam, lParam);
    };
  }

  HWND window = nullptr;
};

TEST_F(MessageHandlerBinderTest, HandlerReceivesMessagesAndReachesThePreviousProcedure) {
  ASSERT_NE(window, nullptr);
  std::vector<std::string> log;
  MessageHandlerBinder binder(Recording(&log, "first"));
  binder.Bind(window, "BinderTestFirst", FirstSubclass);
  EXPECT_TRUE(binder.IsBound());
  EXPECT_NE(GetPropA(window, "BinderTestFirst"), nullptr);

  EXPECT_EQ(SendMessageW(window, kProbe, 5, 0), 5);     // answered by the handler
  EXPECT_EQ(SendMessageW(window, kProbe, 2, 0), 1002);  // passed on
  EXPECT_EQ(log, (std::vector<std::string>{"first", "first"}));
  // Two probes were sent, but the one with wParam 5 stopped in the handler.
  EXPECT_EQ(g_original.size(), 1u);
}

TEST_F(MessageHandlerBinderTest, MisuseRaisesItsTextsAndChangesNothing) {
  std::vector<std::string> log;
  MessageHandlerBinder first(Recording(&log, "first"));
  first.Bind(window, "BinderTestFirst", FirstSubclass);
  // Taken after the good bind, so that the comparison below shows whether a refused bind replaced
  // the procedure.
  const LONG_PTR procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);

  try {
    // Name and procedure are both new to the window, which leaves the binder's own state as the
    // reason for the refusal.
    first.Bind(window, "BinderTestSecond", SecondSubclass);
    FAIL() << "a bound binder bound again";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Message handler already bound to a target.");
  }
  MessageHandlerBinder second(Recording(&log, "second"));
  try {
    // Here the binder is unused and the procedure is new, so the name already present on the
    // window is what gets refused.
    second.Bind(window, "BinderTestFirst", SecondSubclass);
    FAIL() << "one name bound twice on a window";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Handler already installed with name BinderTestFirst");
  }
  EXPECT_FALSE(second.IsBound());
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), procedure);
  EXPECT_EQ(GetPropA(window, "BinderTestSecond"), nullptr);
}

TEST_F(MessageHandlerBinderTest, TwoNamesChainOuterFirst) {
  std::vector<std::string> log;
  MessageHandlerBinder first(Recording(&log, "first"));
  MessageHandlerBinder second(Recording(&log, "second"));
  first.Bind(window, "BinderTestFirst", FirstSubclass);
  second.Bind(window, "BinderTestSecond", SecondSubclass);

  // wParam 3 is not 5, so both handlers log and pass on, and OriginalProc answers 1000 + 3.
  EXPECT_EQ(SendMessageW(window, kProbe, 3, 0), 1003);
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(g_original.size(), 1u);
}

TEST_F(MessageHandlerBinderTest, AfterUnbindMessagesGoToThePreviousProcedure) {
  std::vector<std::string> log;
  {
    MessageHandlerBinder binder(Recording(&log, "first"));
    binder.Bind(window, "BinderTestFirst", FirstSubclass);
    binder.Unbind();
    EXPECT_FALSE(binder.IsBound());
    // A handler still in use would answer 5 here.
    EXPECT_EQ(SendMessageW(window, kProbe, 5, 0), 1005);
  }
  // The binder is gone: the subclass procedure stays and still passes everything on.
  EXPECT_EQ(SendMessageW(window, kProbe, 6, 0), 1006);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g_original.size(), 2u);

  // Destruction still frees the record and removes the property (ASan sees a leak otherwise).
  EXPECT_NE(GetPropA(window, "BinderTestFirst"), nullptr);
  DestroyWindow(window);
}

TEST_F(MessageHandlerBinderTest, RemovedPropertyAnswersZeroWithoutCallingAnything) {
  std::vector<std::string> log;
  MessageHandlerBinder binder(Recording(&log, "first"));
  binder.Bind(window, "BinderTestFirst", FirstSubclass);
  // Kept because the subclass procedure finds its record through this property. Without the record
  // it cannot reach the previous procedure, so the probe yields 0 and not 1002.
  auto* record = GetPropA(window, "BinderTestFirst");
  RemovePropA(window, "BinderTestFirst");

  EXPECT_EQ(SendMessageW(window, kProbe, 2, 0), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(g_original.empty());
  // Put it back so that destruction frees it.
  SetPropA(window, "BinderTestFirst", record);
}

TEST_F(MessageHandlerBinderTest, RaisingHandlerAnswersZeroAndStaysBound) {
  int calls = 0;
  MessageHandlerBinder binder(
      [&calls](HWND target, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) -> LRESULT {
        if (message == kProbe) {
          ++calls;
          // The exception must not leave the window procedure; the sender just gets 0. The second
          // probe returning 77 shows that the handler is still installed.
          if (wParam == 1) throw std::runtime_error("handler failed");
          return 77;
        }
        return CallWindowProcW(previous, target, message, wParam, lParam);
      });
  binder.Bind(window, "BinderTestFirst", FirstSubclass);
  EXPECT_EQ(SendMessageW(window, kProbe, 1, 0), 0);
  EXPECT_EQ(SendMessageW(window, kProbe, 2, 0), 77);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(binder.IsBound());
}

TEST_F(MessageHandlerBinderTest, DestroyingTheWindowUnbindsAndAllowsANewBinding) {
  std::vector<UINT> seen;
  MessageHandlerBinder binder(
      [&seen](HWND target, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) -> LRESULT {
        if (message == WM_DESTROY || message == WM_NCDESTROY) seen.push_back(message);
        return CallWindowProcW(previous, target, message, wParam, lParam);
      });
  binder.Bind(window, "BinderTestFirst", FirstSubclass);
  DestroyWindow(window);
  // The handler saw the window's last message before the record went.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(binder.IsBound());

  HWND other = CreateWindowExW(0, u"MessageHandlerBinderTestWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  // The same binder, name and procedure serve again, because the end of the first window released
  // the binding.
  binder.Bind(other, "BinderTestFirst", FirstSubclass);
  EXPECT_TRUE(binder.IsBound());
  DestroyWindow(other);
  EXPECT_FALSE(binder.IsBound());
}

TEST_F(MessageHandlerBinderTest, ChildWindowsAreServedAndFreedWithTheirParent) {
  std::vector<std::string> log;
  HWND child = CreateWindowExW(0, u"MessageHandlerBinderTestWindow", u"", WS_CHILD, 0, 0, 10, 10, window, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  MessageHandlerBinder binder(Recording(&log, "child"));
  binder.Bind(child, "BinderTestFirst", FirstSubclass);
  EXPECT_EQ(SendMessageW(child, kProbe, 5, 0), 5);
  // Destroying a parent destroys its children too, so the binding ends without a DestroyWindow
  // call on the child.
  DestroyWindow(window);
  EXPECT_FALSE(binder.IsBound());
  EXPECT_EQ(log, (std::vector<std::string>{"child"}));
}

}  // namespace
