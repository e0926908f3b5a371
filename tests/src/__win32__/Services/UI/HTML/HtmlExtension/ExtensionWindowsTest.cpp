#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/Engine/SendTextToEngine.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Services/UI/Window/MessageHandlerBinder.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/ExtensionWindows.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/MessagePump.h"
#include "tests/src/RecordingHost.h"
#include "tests/src/Services/UI/HTML/Engine/FakeHtmlExtension.h"
#include "win32posix/testing.h"

namespace {

using namespace quaxo::services::ui::html;
using quaxo::services::ui::window::MessageHandlerBinder;
using zorbel::test::FakeHtmlExtension;

// One message as the engine window saw it. For WM_COPYDATA the lParam is stored as 0 and the bytes
// go into `text`, because the pointer differs from run to run and can't be compared.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string text;  // WM_COPYDATA only
  bool operator==(const Received& other) const {
    return message == other.message && wParam == other.wParam && lParam == other.lParam && text == other.text;
  }
};

// An engine's message window on a thread of its own, as the engine process would have it.
class EngineWindowThread {
 public:
  // Returns once the engine window exists, or after 10 s at the latest, so a test can look the
  // window up by class right after constructing this object.
  explicit EngineWindowThread(const std::string& uid)
      : m_className(std::string(kEngineMessageWindowClassPrefix) + uid) {
    // Has to be set before the thread starts: creating the window already calls Proc, which reads
    // it. As there is one static pointer, only one engine thread may live at a time.
    s_current = this;
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_threadId != 0; });
  }
  ~EngineWindowThread() {
    // WM_QUIT makes GetMessageW return 0 and so ends the loop in Run. The join has to come before
    // s_current is cleared, since Proc uses that pointer for as long as the thread dispatches.
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
    s_current = nullptr;
  }

  // Waits (at most 5 s) until `count` messages have arrived, then returns all of them.
  std::vector<Received> WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return m_received.size() >= count; });
    return m_received;
  }
  // Everything that arrived before a marker message sent after the messages under test.
  std::vector<Received> Drain(HWND window) {
    // Posted messages are retrieved in the order they were posted, so once the marker is counted,
    // the relayed posts queued before it have been recorded. This also lets a test prove that
    // nothing was relayed without waiting for a timeout.
    PostMessageW(window, kMarker, 0, 0);
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return m_markers > 0; });
    // Uses up the one marker this call posted, so the next Drain waits for its own.
    --m_markers;
    std::vector<Received> received;
    // Empties the record, so that the next Drain returns only what arrived after this one. The
    // table test depends on that between its cases.
    received.swap(m_received);
    return received;
  }
  DWORD ThreadId() const { return m_threadId; }

  // Must differ from the messages a test relays, such as WM_USER + 5 and WM_USER + 42, because
  // Proc counts it and never records it.
  static constexpr UINT kMarker = WM_USER + 999;

 private:
  void Run() {
    WNDCLASSEXA engineClass{};
    engineClass.cbSize = sizeof(engineClass);
    engineClass.lpfnWndProc = Proc;
    engineClass.hInstance = GetModuleHandleW(nullptr);
    // The class name is the prefix followed by the uid, the only link between this window and its
    // extension. Each fixture draws a new uid, so no name is registered twice in a process.
    engineClass.lpszClassName = m_className.c_str();
    RegisterClassExA(&engineClass);
    // The creation messages reach Proc while m_ready is still false and fall through to the
    // default procedure. Answering them with 0, as recorded messages are, would make WM_NCCREATE
    // fail and no window would appear.
    CreateWindowExA(0, m_className.c_str(), "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                    GetModuleHandleW(nullptr), nullptr);
    {
      // What the window's own making brought is not the relay's.
      std::lock_guard<std::mutex> hold(m_lock);
      // The constructor's wait tests this value, so it may only be set after the window has been
      // created.
      m_threadId = GetCurrentThreadId();
      m_ready = true;
    }
    m_changed.notify_all();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EngineWindowThread* self = s_current;
    // Handled ahead of recording, so markers never show up among the received messages.
    if (message == kMarker) {
      std::lock_guard<std::mutex> hold(self->m_lock);
      ++self->m_markers;
      self->m_changed.notify_all();
      return 0;
    }
    // m_ready is written and read on the engine thread alone, so it is tested here without taking
    // the lock.
    if (self != nullptr && self->m_ready) {
      Received received{message, wParam, lParam, ""};
      if (message == WM_COPYDATA) {
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        received.lParam = 0;
        // The structure and its data are valid only while the sender is blocked in the call, so
        // the bytes are copied here. The length comes from cbData, which keeps a terminating NUL
        // that was counted in it.
        received.text.assign(static_cast<const char*>(copy->lpData), copy->cbData);
      }
      std::lock_guard<std::mutex> hold(self->m_lock);
      self->m_received.push_back(received);
      self->m_changed.notify_all();
      // Answered as the engine does: relayed messages are posted from the host thread, and a
      // pointer they carry (a position on the poster's stack) is not this thread's to read.
      return 0;
    }
    // An ANSI class, as the engine's is.
    return DefWindowProcA(window, message, wParam, lParam);
  }

  // A window procedure is a plain function without an object argument, so it finds its owner
  // through this static.
  static inline EngineWindowThread* s_current = nullptr;
  std::string m_className;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  DWORD m_threadId = 0;
  bool m_ready = false;  // engine thread only
  // A count, not a flag: Proc adds one for each marker and Drain takes one off, both under m_lock.
  int m_markers = 0;
  std::vector<Received> m_received;
};

// Builds a text in the 8-4-4-4-12 form of a UUID: 36 characters, which with the terminator fill
// the 37 bytes. The process id keeps test processes running side by side apart, and the serial
// keeps the uids within one process apart.
std::string NewUid() {
  static int serial = 0;
  char uid[37];
  snprintf(uid, sizeof(uid), "%08x-0000-4000-8000-%012x", static_cast<unsigned>(GetCurrentProcessId()), ++serial);
  return uid;
}

// A fake extension whose content view and message-only window are the library's own, the
// content view bound to the relay as HtmlExtension binds it.
class ExtensionWindowsTest : public ::testing::Test {
 protected:
  // The windows are created on the test thread, so messages sent to them from a test are handled
  // directly in the call, while posted ones wait for PumpMessages.
  ExtensionWindowsTest() : uid(NewUid()), extension(new FakeHtmlExtension("com.test.windows", false)) {
    view = CreateContentView(uid.c_str());
    messageWindow = CreateExtensionMessageWindow();
    extension->AdoptWindows(messageWindow, view);
    extension->Data().windowType = ZorbelWindowType_Panel;
    // The engine window is looked up anew for each message and not kept, so an engine that appears
    // after the binding is still found.
    binder = std::make_unique<MessageHandlerBinder>(
        [this](HWND target, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC) {
          return RelayContentViewMessage(extension.Get(), FindEngineMessageWindowOf(uid.c_str()), target, message,
                                         wParam, lParam);
        });
    binder->Bind(view, kContentViewProcProperty, SubclassProc);
  }
  // Runs before the members are destroyed, so messages still queued for the two windows are
  // handled while the extension and the binder exist.
  ~ExtensionWindowsTest() override { zorbel::test::PumpMessages(); }

  // The binder's procedure also needs the property name under which the view was bound. A WNDPROC
  // has no room for it, so this function adds it.
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, kContentViewProcProperty);
  }

  std::string uid;
  kadrel::ZKRef<FakeHtmlExtension> extension;
  HWND view = nullptr;
  HWND messageWindow = nullptr;
  // Declared last and so destroyed first, while the uid and the extension that its handler reads
  // still exist.
  std::unique_ptr<MessageHandlerBinder> binder;
};

// The content view's class is the uid itself, whereas the message windows share one fixed class,
// so creating a second one must not fail because the class is already registered.
TEST_F(ExtensionWindowsTest, WindowsHaveTheirClassesAndTheEngineWindowIsFoundByClass) {
  ASSERT_NE(view, nullptr);
  ASSERT_NE(messageWindow, nullptr);
  char className[128] = {};
  GetClassNameA(view, className, sizeof(className));
  EXPECT_EQ(std::string(className), uid);
  GetClassNameA(messageWindow, className, sizeof(className));
  EXPECT_STREQ(className, "quaxo.services.ui.html.MessageHwndClassName");
  EXPECT_EQ(GetParent(view), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(view, GWL_STYLE) & (WS_POPUP | WS_CLIPCHILDREN), WS_POPUP | WS_CLIPCHILDREN);
  // A second extension's message window shares the class.
  HWND second = CreateExtensionMessageWindow();
  EXPECT_NE(second, nullptr);
  DestroyWindow(second);

  EXPECT_EQ(FindEngineMessageWindowOf(uid.c_str()), nullptr);
  EngineWindowThread engine(uid);
  EXPECT_NE(FindEngineMessageWindowOf(uid.c_str()), nullptr);
  // With an engine running, a different uid still finds nothing: the lookup matches the full class
  // name, not just the prefix.
  EXPECT_EQ(FindEngineMessageWindowOf(NewUid().c_str()), nullptr);
}

// What is sent before the engine window exists is dropped, not kept for later: an engine started
// afterwards drains an empty list. The same calls then arrive, which shows that the missing window
// was the cause.
TEST_F(ExtensionWindowsTest, NothingIsRelayedBeforeTheEngineWindowExists) {
  const std::string text = "1&&&early";
  SendMessageW(view, WM_USER + 5, 1, 2);
  SendTextToEngine(extension.Get(), text);
  EngineWindowThread engine(uid);
  HWND engineWindow = FindEngineMessageWindowOf(uid.c_str());
  EXPECT_TRUE(engine.Drain(engineWindow).empty());

  SendMessageW(view, WM_USER + 5, 3, 4);
  EXPECT_EQ(engine.Drain(engineWindow), (std::vector<Received>{{WM_USER + 5, 3, 4, ""}}));
  SendTextToEngine(extension.Get(), std::string("1&&&now"));
  // "1&&&now" has 7 characters. The explicit length of 8 takes in the literal's terminator,
  // because the text is relayed with its NUL.
  EXPECT_EQ(engine.Drain(engineWindow), (std::vector<Received>{{WM_COPYDATA, 0, 0, std::string("1&&&now", 8)}}));
}

// Each row gives a window type, the message sent, the result the view must return and the exact
// sequence the engine must receive. An empty list means the message stays in the host. The order
// within a list matters: for focus changes the host thread id has to arrive before the focus
// message itself.
TEST_F(ExtensionWindowsTest, RelayTableByWindowType) {
  EngineWindowThread engine(uid);
  HWND engineWindow = FindEngineMessageWindowOf(uid.c_str());
  ASSERT_NE(engineWindow, nullptr);
  const WPARAM hostThread = GetCurrentThreadId();
  const UINT other = WM_USER + 42;
  struct Case {
    const char* name;
    int32_t windowType;
    UINT message;
    WPARAM wParam;
    // WM_SIZE packs the width into the low word and the height into the high word, so 0x00200010
    // in the table is 16 by 32.
    LPARAM lParam;
    LRESULT result;
    std::vector<Received> relayed;
  } cases[] = {
      {"size of a panel", ZorbelWindowType_Panel, WM_SIZE, 0, 0x00200010, 0, {{WM_SIZE, 0, 0x00200010, ""}}},
      {"size of a modeless window",
       ZorbelWindowType_Modeless,
       WM_SIZE,
       0,
       0x00200010,
       0,
       {{WM_SIZE, 0, 0x00200010, ""}}},
      {"activation is not relayed", ZorbelWindowType_Panel, WM_ACTIVATE, WA_ACTIVE, 7, 0, {}},
      // The default procedure then focuses the view, which tells the engine as well.
      {"a click activation focuses the engine",
       ZorbelWindowType_Modeless,
       WM_ACTIVATE,
       WA_CLICKACTIVE,
       7,
       0,
       {{WM_SETFOCUS, WA_CLICKACTIVE, 7, ""}, {WM_ENGINE_HOST_THREAD_ID, hostThread, 0, ""}, {WM_SETFOCUS, 0, 0, ""}}},
      {"focus carries the host thread first",
       ZorbelWindowType_ModalDialog,
       WM_SETFOCUS,
       5,
       6,
       0,
       {{WM_ENGINE_HOST_THREAD_ID, hostThread, 0, ""}, {WM_SETFOCUS, 5, 6, ""}}},
      {"focus loss likewise",
       ZorbelWindowType_Panel,
       WM_KILLFOCUS,
       5,
       6,
       0,
       {{WM_ENGINE_HOST_THREAD_ID, hostThread, 0, ""}, {WM_KILLFOCUS, 5, 6, ""}}},
      {"a panel shown", ZorbelWindowType_Panel, WM_SHOWWINDOW, 1, 0, 0, {{WM_SHOWWINDOW, 1, 0, ""}}},
      {"a dashboard hidden", ZorbelWindowType_Dashboard, WM_SHOWWINDOW, 0, 0, 0, {{WM_SHOWWINDOW, 0, 0, ""}}},
      {"a modal dialog shown", ZorbelWindowType_ModalDialog, WM_SHOWWINDOW, 1, 0, 0, {}},
      {"the mouse wheel",
       ZorbelWindowType_Modeless,
       WM_MOUSEWHEEL,
       0x00780000,
       9,
       0,
       {{WM_MOUSEWHEEL, 0x00780000, 9, ""}}},
      {"a modal dialog settles its size",
       ZorbelWindowType_ModalDialog,
       WM_EXITSIZEMOVE,
       1,
       2,
       0,
       {{WM_ENGINE_SIZE_SETTLED, 1, 2, ""}}},
      {"a modeless window settles its size",
       ZorbelWindowType_Modeless,
       WM_EXITSIZEMOVE,
       1,
       2,
       0,
       {{WM_ENGINE_SIZE_SETTLED, 1, 2, ""}}},
      {"a panel does not", ZorbelWindowType_Panel, WM_EXITSIZEMOVE, 1, 2, 0, {}},
      {"pointer activation is refused", ZorbelWindowType_Panel, WM_POINTERACTIVATE, 0, 0, PA_NOACTIVATE, {}},
      {"a DPI change",
       ZorbelWindowType_Modeless,
       WM_DPICHANGED,
       0x00900090,
       0,
       0,
       {{WM_DPICHANGED, 0x00900090, 0, ""}}},
      {"a DPI change after the parent",
       ZorbelWindowType_Embedded,
       WM_DPICHANGED_AFTERPARENT,
       3,
       4,
       0,
       {{WM_ENGINE_DPI_CHANGED_AFTER_PARENT, 3, 4, ""}}},
      {"content ready in a panel",
       ZorbelWindowType_Panel,
       WM_HTML_CONTENT_INITIALIZED,
       0,
       0,
       0,
       {{WM_ENGINE_SIZE_SETTLED, 0, 0, ""}}},
      {"content ready in a dashboard", ZorbelWindowType_Dashboard, WM_HTML_CONTENT_INITIALIZED, 0, 0, 0, {}},
      {"any other message", ZorbelWindowType_Custom, other, 11, 12, 0, {{other, 11, 12, ""}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Set before the message is sent, because the expected relaying depends on the type the
    // extension has at that moment.
    extension->Data().windowType = static_cast<ZorbelWindowType>(test.windowType);
    // The view belongs to this thread, so the call returns only after the relay has run. Its posts
    // are therefore queued before Drain posts the marker.
    EXPECT_EQ(SendMessageW(view, test.message, test.wParam, test.lParam), test.result);
    EXPECT_EQ(engine.Drain(engineWindow), test.relayed);
  }
}

// The relay makes an embedded view visible itself. Showing a window can bring further messages
// with it, so only the last one received is compared: the engine must hear of the showing after it
// has happened.
TEST_F(ExtensionWindowsTest, EmbeddedViewShowsItselfBeforeTellingTheEngine) {
  EngineWindowThread engine(uid);
  HWND engineWindow = FindEngineMessageWindowOf(uid.c_str());
  extension->Data().windowType = ZorbelWindowType_Embedded;
  ASSERT_FALSE(IsWindowVisible(view));
  SendMessageW(view, WM_SHOWWINDOW, 1, 0);
  EXPECT_TRUE(IsWindowVisible(view));
  std::vector<Received> relayed = engine.Drain(engineWindow);
  ASSERT_FALSE(relayed.empty());
  EXPECT_EQ(relayed.back(), (Received{WM_SHOWWINDOW, 1, 0, ""}));
}

TEST_F(ExtensionWindowsTest, PanelPrintsItsContentViewForPrintClient) {
  EngineWindowThread engine(uid);
  // The view gets the same 8 by 6 size as the bitmap, so printing it covers the last pixel, which
  // is the one examined.
  SetWindowPos(view, nullptr, 0, 0, 8, 6, SWP_NOZORDER | SWP_NOMOVE);
  // A COLORREF is laid out as 0x00BBGGRR, so this value is blue 0x33, green 0x66 and red 0x99, the
  // byte order in which the bitmap returns them.
  Win32PosixTestSetPrintColor(view, 0x00336699);
  HDC screen = GetDC(nullptr);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 6);
  HGDIOBJ previous = SelectObject(target, bitmap);
  std::vector<uint8_t> pixels(8 * 6 * 4);
  // The modeless type has to come first. Both rounds draw into the same bitmap, so after a panel's
  // print the colour would still be there and the modeless round would look printed.
  for (int32_t type : {ZorbelWindowType_Modeless, ZorbelWindowType_Panel}) {
    extension->Data().windowType = static_cast<ZorbelWindowType>(type);
    SendMessageW(view, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(target), 0);
    GetBitmapBits(bitmap, static_cast<LONG>(pixels.size()), pixels.data());
    // B, G, R of the content's colour at the last pixel, for the panel only.
    const bool printed =
        pixels[pixels.size() - 4] == 0x33 && pixels[pixels.size() - 3] == 0x66 && pixels[pixels.size() - 2] == 0x99;
    EXPECT_EQ(printed, type == ZorbelWindowType_Panel) << "window type " << type;
  }
  // A bitmap can't be deleted while it is selected into a device context, so the previous one is
  // put back first.
  SelectObject(target, previous);
  DeleteObject(bitmap);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
}

// Quotes and a non-ASCII character must pass byte for byte, and the terminating NUL is part of the
// transferred data, hence the one extra character in the expected text.
TEST_F(ExtensionWindowsTest, TextsReachTheEngineWhole) {
  EngineWindowThread engine(uid);
  HWND engineWindow = FindEngineMessageWindowOf(uid.c_str());
  const std::string text = "cb1&&&{\"a\":\"ü\"}";
  SendTextToEngine(extension.Get(), text);
  EXPECT_EQ(engine.Drain(engineWindow), (std::vector<Received>{{WM_COPYDATA, 0, 0, text + std::string(1, '\0')}}));
}

TEST_F(ExtensionWindowsTest, DestroyingTheViewTellsTheEngine) {
  EngineWindowThread engine(uid);
  HWND engineWindow = FindEngineMessageWindowOf(uid.c_str());
  zorbel::test::LogCapture log;
  DestroyWindow(view);
  std::vector<Received> relayed = engine.Drain(engineWindow);
  // Searched for anywhere in the list, because destroying a window may send other messages that
  // are relayed as well.
  EXPECT_NE(std::find(relayed.begin(), relayed.end(), Received{WM_DESTROY, 0, 0, ""}), relayed.end());
  EXPECT_TRUE(log->Has("INFO HtmlExtension::ContentViewHwndProc: post WM_DESTROY to engine..."));
  // Destroying the window also ends the binding, so the binder no longer counts as bound when the
  // fixture goes away.
  EXPECT_FALSE(binder->IsBound());
}

// A request with wParam 1 sets close type 1, unless the extension hides on close or already has a
// close type; wParam 0 leaves the type alone. In the last row the type is already 2, so it stays 2
// and UnloadSelf isn't called a second time.
TEST_F(ExtensionWindowsTest, CloseRequestsFollowTheHideOnCloseRule) {
  EngineWindowThread engine(uid);
  struct Case {
    const char* name;
    int32_t closeTypeBefore;
    int32_t hideOnClose;
    WPARAM wParam;
    int32_t closeTypeAfter;
    bool unloaded;
  } cases[] = {
      {"a frame closed", 0, 0, 1, 1, true},
      {"Escape in a modal dialog", 0, 0, 0, 0, true},
      {"hide-on-close keeps the close type", 0, 1, 1, 0, true},
      {"an extension already closing", 2, 0, 1, 2, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases share one extension, so the calls recorded by the previous case have to go before
    // the exact comparison below.
    extension->calls.clear();
    extension->Data().closeType = static_cast<ZorbelCloseExtensionType>(test.closeTypeBefore);
    extension->Data().hideOnClose = test.hideOnClose;
    SendMessageW(view, WM_HTML_CLOSE_REQUESTED, test.wParam, 0);
    EXPECT_EQ(extension->Data().closeType, test.closeTypeAfter);
    EXPECT_EQ(extension->calls, test.unloaded ? std::vector<std::string>{"UnloadSelf"} : std::vector<std::string>{});
  }
}

// The events that reached a listener of the set-up library.
std::vector<std::string> g_events;
// Flattens an event into "type scope appId extensionId data", for instance a type followed by " 1
// QUAXO com.test.windows true". The text is built inside the callback, so the test needs nothing
// of the event afterwards.
void RecordEvent(const ZorbelEvent* event, void*) {
  g_events.push_back(std::string(event->type) + " " + std::to_string(event->scope) + " " + event->appId + " " +
                     event->extensionId + " " + event->data);
}

TEST_F(ExtensionWindowsTest, VisibilityChangesAreDispatchedAsEvents) {
  zorbel::test::RecordingHost host;
  // Set-up comes before the listener is added, and the end of the test undoes the two in reverse
  // order.
  ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
  const char* type = "com.norvane.quaxo.events.WindowVisibilityChanged";
  ASSERT_EQ(ZorbelAddEventListener(type, RecordEvent, nullptr), 0);
  EngineWindowThread engine(uid);
  SendMessageW(view, WM_HTML_VISIBILITY_CHANGED, 1, 0);
  SendMessageW(view, WM_HTML_VISIBILITY_CHANGED, 0, 0);
  // The host loop is run before the comparison, so events waiting in this thread's queue are
  // delivered first.
  zorbel::test::PumpMessages();
  EXPECT_EQ(g_events, (std::vector<std::string>{std::string(type) + " 1 QUAXO com.test.windows true",
                                                std::string(type) + " 1 QUAXO com.test.windows false"}));
  ZorbelRemoveEventListener(type, RecordEvent, nullptr);
  ZorbelTerminate();
}

// Commands through the message-only window.
struct CommandJournal {
  std::vector<std::string> runs;
  // Counted in the journal and not in the command, because the command no longer exists when a
  // test checks that it was destroyed.
  int destroyed = 0;
};

// A command that leaves its traces in a journal owned by the test. The journal has to outlive the
// command, whose destructor still writes to it.
class JournalCommand final : public ICommand {
 public:
  JournalCommand(IHtmlExtension* owner, std::string name, CommandJournal* journal, bool throws = false)
      : ICommand(owner, CommandResultKind::text), m_name(std::move(name)), m_journal(journal), m_throws(throws) {}
  void Execute() override {
    m_journal->runs.push_back(m_name);
    // Set before the exception is raised, so a failing command has already left its journal entry
    // and its result.
    m_textResult = "ran " + m_name;
    if (m_throws) throw std::runtime_error("command failed");
  }

 private:
  // Private, so a test can't delete a command or put it on the stack. It goes only when its last
  // reference is released.
  ~JournalCommand() override { ++m_journal->destroyed; }
  std::string m_name;
  CommandJournal* m_journal;
  bool m_throws;
};

// A successful post takes over the creator's reference: the test releases neither command, yet
// both are destroyed after their run. The exception of the first must not leave the host loop, or
// "after" would never run.
TEST_F(ExtensionWindowsTest, PostedCommandsRunOnTheHostLoopAndARaisingOneIsLoggedAndReleased) {
  zorbel::test::LogCapture log;
  CommandJournal journal;
  ASSERT_TRUE(PostCommandToOwner(new JournalCommand(extension.Get(), "fails", &journal, true)));
  ASSERT_TRUE(PostCommandToOwner(new JournalCommand(extension.Get(), "after", &journal)));
  // Posting only queues. Nothing may run before this thread pumps its messages.
  EXPECT_TRUE(journal.runs.empty());
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"fails", "after"}));
  EXPECT_EQ(journal.destroyed, 2);
  EXPECT_EQ(log->Count("ERROR Received Exception in EXECUTE_CMD_ON_MAIN_THREAD"), 1);
  // Only the fixture's own reference is left, so the commands, the raising one included, kept none
  // on their owner.
  EXPECT_EQ(kadrel::IZKType::RetainCount(extension.Get()), 1);
}

TEST_F(ExtensionWindowsTest, SentCommandIsReadAfterTheRunFromAnotherThread) {
  CommandJournal journal;
  auto* command = new JournalCommand(extension.Get(), "sent", &journal);
  std::string result;
  int countAfter = 0;
  bool sent = false;
  std::thread worker([&] {
    // The worker blocks here until the host thread has handled the message. It may read the
    // command afterwards because the creator's reference is still held.
    sent = SendCommandToOwner(command);
    result = command->GetTextResult();
    countAfter = kadrel::IZKType::RetainCount(command);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A message sent from another thread is handled only while the receiving thread retrieves
  // messages, so this thread has to pump before it joins. The command runs inside PumpMessages, so
  // the journal is written and read on this thread alone.
  while (journal.runs.empty() && std::chrono::steady_clock::now() < deadline) {
    zorbel::test::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(result, "ran sent");
  // The message's reference went with the run; the creator's is left.
  EXPECT_EQ(countAfter, 1);
  EXPECT_EQ(journal.destroyed, 0);
  kadrel::IZKType::Release(command);
  EXPECT_EQ(journal.destroyed, 1);
}

// An owner that never adopted a message window makes both calls return false. They then leave the
// reference count at 1, so after a failure the caller still owns the command and has to release
// it.
TEST_F(ExtensionWindowsTest, CommandsOfAnOwnerWithoutMessageWindowAreNotRun) {
  kadrel::ZKRef<FakeHtmlExtension> windowless(new FakeHtmlExtension("com.test.windowless", false));
  CommandJournal journal;
  auto* command = new JournalCommand(windowless.Get(), "nowhere", &journal);
  EXPECT_FALSE(SendCommandToOwner(command));
  EXPECT_FALSE(PostCommandToOwner(command));
  EXPECT_EQ(kadrel::IZKType::RetainCount(command), 1);
  kadrel::IZKType::Release(command);
  EXPECT_TRUE(journal.runs.empty());
}

// The queue takes over the command's reference, since the test never releases it and still sees it
// destroyed. The queue is a process-wide instance, so it has to be empty again at the end or later
// tests would meet the leftover.
TEST_F(ExtensionWindowsTest, QueuedCommandsStartFromTheMessageWindow) {
  CommandJournal journal;
  JSEvalScriptQueue::Instance()->AddCommand(new JournalCommand(extension.Get(), "queued", &journal));
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"queued"}));
  EXPECT_EQ(journal.destroyed, 1);
  EXPECT_EQ(JSEvalScriptQueue::Instance()->Front(), nullptr);
}

}  // namespace
