/*
 * Pins down how win32posix moves messages between threads: sends that wait for the window's owner,
 * posts that are queued, time-outs, quitting, filters and thread messages. Many tests create a
 * window on one thread, pass its handle to another through a promise, and order their steps with
 * promises, atomics and joins. The windows from MakeWindow record what they receive in the shared
 * MessageLog, which a test empties with Take() before the part it checks. They answer WM_USER with
 * twice lParam, so 42 for 21 shows that the procedure really ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "WindowTestSupport.h"
#include "win32posix/testing.h"

using namespace zorbel::test;

namespace {

// Lies in the range that starts at WM_APP, which is left to applications, so it cannot be mistaken
// for a system message.
constexpr UINT kPosted = WM_APP + 1;

// Long enough for another thread to reach the call it is about to make.
void LetOtherThreadRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Has no time limit: a flag that is never set hangs the test.
void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

// A send of WM_USER (lParam 21) from another thread, left waiting for the window's owner.
struct PendingSend {
  // Returns after the flag was seen and a pause of 50 ms, by which time the send is expected,
  // though not guaranteed, to be waiting. Join() must run before destruction, since destroying a
  // joinable std::thread terminates the process.
  explicit PendingSend(HWND window)
      : thread([this, window] {
          sending = true;
          result = SendMessageW(window, WM_USER, 0, 21);
          returned = true;
        }) {
    WaitFor(sending);
    LetOtherThreadRun();
  }
  void Join() { thread.join(); }
  std::atomic<bool> sending{false};
  std::atomic<bool> returned{false};
  // -1 is neither the answer 42 nor the 0 of a failed send, so it marks a send that has not
  // returned.
  std::atomic<LRESULT> result{-1};
  // Must stay the last member: members are initialised in order of declaration, and the thread
  // writes to the ones above as soon as it starts.
  std::thread thread;
};

TEST(Messages, CrossThreadSendBlocksUntilOwnerPumpsAndReturnsResult) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  // Gives GetMessageW something to return. The send alone would run inside that call without
  // ending it.
  ASSERT_TRUE(PostMessageW(window, kPosted, 0, 0));
  DWORD owner = GetCurrentThreadId();
  PendingSend send(window);
  EXPECT_FALSE(send.returned.load()) << "the send must wait for the owner to pump";
  MessageLog::Get().Take();

  MSG message;
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  // The pending send ran inside GetMessageW, before the posted message was handed out.
  EXPECT_EQ(message.message, kPosted);
  // Joining before the pump above would deadlock, because the sender is waiting for this thread.
  send.Join();
  EXPECT_EQ(send.result.load(), 42);
  std::vector<Received> log = MessageLog::Get().Take();
  // One entry, since the posted message was fetched but never dispatched.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(log[0].thread, owner) << "a sent message runs on the window's own thread";
}

TEST(Messages, SameThreadSendCallsTheProcedureAtOnce) {
  HWND window = MakeWindow();
  MessageLog::Get().Take();
  // No pump runs here, so the answer 10 can come from nothing but a direct call.
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 5), 10);
  EXPECT_EQ(MessageLog::Get().Of(window, {WM_USER}).size(), 1u);
}

// Each thread owns a window and sends to the other's at the same time; each runs the other's
// send while it waits for its own answer.
TEST(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  std::promise<HWND> firstWindow, secondWindow;
  // Counts two rounds: a thread adds one when it knows the other's window and one when it has its
  // answer. At 2 both sends may start, and at 4 both windows may go.
  std::atomic<int> ready{0};
  LRESULT firstResult = 0, secondResult = 0;
  auto run = [&](std::promise<HWND>& mine, std::shared_future<HWND> theirs, LPARAM value, LRESULT* result) {
    HWND window = MakeWindow();
    mine.set_value(window);
    HWND other = theirs.get();
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    *result = SendMessageW(other, WM_USER, 0, value);
    // Stay alive (and pumping) until the other thread got its answer too.
    ++ready;
    // Without this wait the faster thread could destroy its window while the other's send is still
    // on its way, and that send would return 0 instead of an answer.
    while (ready.load() < 4) {
      PumpPending();
      std::this_thread::yield();
    }
    DestroyWindow(window);
  };
  // The futures are crossed: each thread fulfils its own promise and reads the window of the
  // other.
  std::thread first(run, std::ref(firstWindow), secondWindow.get_future().share(), 3, &firstResult);
  std::thread second(run, std::ref(secondWindow), firstWindow.get_future().share(), 4, &secondResult);
  first.join();
  second.join();
  EXPECT_EQ(firstResult, 6);
  EXPECT_EQ(secondResult, 8);
}

// A send from the owner's procedure back to the first sender's window: the first sender runs
// it while it waits.
LRESULT CALLBACK EchoBackProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // wParam carries the window to call back. For lParam 10 the inner send gives 20 and the added 1
  // makes 21, so the result proves both hops.
  if (message == WM_USER) return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER, 0, lParam) + 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Messages, OwnerRunsIncomingSendsWhileItWaitsInASendOfItsOwn) {
  ASSERT_TRUE(RegisterTestClass(u"EchoBack", EchoBackProc));
  HWND mine = MakeWindow();
  std::promise<HWND> theirs;
  std::atomic<bool> done{false};
  std::thread owner([&] {
    HWND window = CreateWindowExW(0, u"EchoBack", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    theirs.set_value(window);
    // PumpPending is called in a loop rather than a blocking GetMessageW, so that `done` is
    // noticed without a message to wake the thread.
    while (!done.load()) {
      PumpPending();
      std::this_thread::yield();
    }
    DestroyWindow(window);
  });
  HWND echoWindow = theirs.get_future().get();
  // This thread has no pump of its own here; the nested send to `mine` gets served by the wait
  // inside SendMessageW.
  EXPECT_EQ(SendMessageW(echoWindow, WM_USER, reinterpret_cast<WPARAM>(mine), 10), 21);
  done = true;
  owner.join();
}

TEST(Messages, SendToADestroyedWindowReturnsAtOnce) {
  HWND window = MakeWindow();
  ASSERT_TRUE(DestroyWindow(window));
  // Cleared because 0 could also be a genuine answer; the error code is what tells a failed send.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DWORD_PTR result = 77;
  EXPECT_EQ(SendMessageTimeoutW(window, WM_USER, 0, 1, SMTO_ABORTIFHUNG, 200, &result), 0);
  EXPECT_EQ(result, 77u) << "the result is written only on success";
  EXPECT_FALSE(PostMessageW(window, kPosted, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, SendPendingWhenTheWindowIsDestroyedReturnsAtOnce) {
  HWND window = MakeWindow();
  PendingSend send(window);
  MessageLog::Get().Take();
  ASSERT_TRUE(DestroyWindow(window));  // destroys without pumping
  // The destruction itself has to wake the sender. Nothing pumps afterwards, so otherwise this
  // join would never return.
  send.Join();
  EXPECT_TRUE(send.returned.load());
  EXPECT_EQ(send.result.load(), 0);
  EXPECT_TRUE(MessageLog::Get().Of(window, {WM_USER}).empty()) << "the pending send never ran";
}

TEST(Messages, SendPendingWhenTheOwnerThreadEndsReturnsAtOnce) {
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    made.set_value(MakeWindow());
    release.get_future().wait();  // ends without ever pumping
  });
  HWND window = made.get_future().get();
  PendingSend send(window);
  // Released after the send is pending, so that it is the end of the thread, not an already dead
  // window, that completes the send.
  release.set_value();
  owner.join();
  send.Join();
  EXPECT_EQ(send.result.load(), 0);
  EXPECT_FALSE(IsWindow(window));
}

// Any thread may post, send and read while the owner pumps and finally destroys the window.
TEST(Messages, ManyThreadsPostAndSendWhileTheOwnerPumpsAndDestroys) {
  HWND window = MakeWindow();
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      while (!stop.load()) {
        // Threads 0, 2 and 4 send, while 1, 3 and 5 post.
        if (t % 2 == 0) {
          // Just real answers count: 1 comes back as 2, while a send to the destroyed window gives
          // 0.
          if (SendMessageW(window, WM_USER, 0, 1) == 2) ++answered;
        } else {
          PostMessageW(window, kPosted, 0, 0);
        }
        IsWindowVisible(window);
        IsWindow(window);
      }
    });
  MSG message;
  while (answered.load() < 300) {
    // Stops after 100 messages so that the posting threads, which never pause, cannot keep this
    // thread from looking at `answered` again.
    for (int i = 0; i < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&message);
    // May block, but the other threads go on sending and posting until `stop` is set, so it is
    // woken again.
    WaitMessage();
  }
  ASSERT_TRUE(DestroyWindow(window));  // sends still on their way return at once from now on
  stop = true;
  for (std::thread& thread : threads) thread.join();
  // After the joins nobody posts any more, and what was still queued went with the window.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  MessageLog::Get().Take();
}

TEST(Messages, PostingNeitherBlocksNorRuns) {
  HWND window = MakeWindow();
  MessageLog::Get().Take();
  ASSERT_TRUE(PostMessageW(window, kPosted, 1, 2));
  EXPECT_TRUE(MessageLog::Get().Of(window, {kPosted}).empty()) << "a post runs nothing by itself";

  // Posting to a thread that never pumps returns at once.
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    made.set_value(MakeWindow());
    release.get_future().wait();
  });
  HWND blocked = made.get_future().get();
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(PostMessageW(blocked, kPosted, static_cast<WPARAM>(i), 0));
  release.set_value();
  owner.join();
  EXPECT_FALSE(IsWindow(blocked)) << "the thread's end destroyed its window";
}

TEST(Messages, PostsFromOneThreadArriveInOrder) {
  HWND window = MakeWindow();
  std::thread poster([&] {
    for (WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(PostMessageW(window, kPosted, i, 0));
  });
  // Joined before pumping, so the three posts are already queued when PumpPending looks for them.
  poster.join();
  MessageLog::Get().Take();
  PumpPending();
  std::vector<Received> log = MessageLog::Get().Take();
  std::vector<WPARAM> order;
  for (const Received& entry : log)
    if (entry.message == kPosted) order.push_back(entry.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
}

TEST(Messages, MessagesForADestroyedWindowAreDropped) {
  HWND window = MakeWindow();
  HWND other = MakeWindow();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageW(window, kPosted, 0, 0));
  ASSERT_TRUE(PostMessageW(other, kPosted, 9, 0));
  // The three older posts disappear with their window, so the first message read below is the
  // later one for `other`.
  ASSERT_TRUE(DestroyWindow(window));
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, other);
  EXPECT_EQ(message.wParam, 9u);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, QuitEndsGetMessageAfterThePostedMessages) {
  HWND window = MakeWindow();
  ASSERT_TRUE(PostMessageW(window, kPosted, 0, 0));
  PostQuitMessage(7);
  MSG message;
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.message, kPosted);
  // FALSE is what ends an ordinary message loop. The message is still filled in, with the exit
  // code 7 in wParam.
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
}

TEST(Messages, PostThreadMessageQuitEndsAnotherThreadsLoop) {
  std::promise<DWORD> id;
  std::promise<void> started;
  std::atomic<int> seen{0};
  std::thread loop([&] {
    id.set_value(GetCurrentThreadId());
    started.get_future().wait();  // the posts below come before this thread has a queue
    MSG message;
    // The comparison with 0 also leaves the loop on -1, the error result; the check after the loop
    // tells a quit from an error.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
      if (message.message == kPosted && message.hwnd == nullptr) ++seen;
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  });
  DWORD threadId = id.get_future().get();
  EXPECT_TRUE(PostThreadMessageW(threadId, kPosted, 0, 0));
  EXPECT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0));
  started.set_value();
  loop.join();
  EXPECT_EQ(seen.load(), 1);
  // After the join the id belongs to a thread that has ended, so the post is refused rather than
  // queued.
  EXPECT_FALSE(PostThreadMessageW(threadId, kPosted, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Messages, PeekFiltersAndNoRemove) {
  HWND first = MakeWindow();
  HWND second = MakeWindow();
  ASSERT_TRUE(PostMessageW(first, WM_APP + 5, 0, 0));
  ASSERT_TRUE(PostMessageW(second, WM_APP + 6, 0, 0));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0));
  MSG message;
  // WM_APP + 5, + 6 and + 7 are now queued for `first`, `second` and the thread itself.
  // PM_NOREMOVE leaves + 6 in place, and the range filter below finds it again.
  ASSERT_TRUE(PeekMessageW(&message, second, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_APP + 6));
  ASSERT_TRUE(PeekMessageW(&message, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_APP + 7)) << "-1 takes only thread messages";
  // Equal bounds pick out a single message, here ahead of the older WM_APP + 5.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP + 6, WM_APP + 6, PM_REMOVE));
  EXPECT_EQ(message.hwnd, second);
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, first);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

  std::thread other([&] {
    MSG foreign;
    EXPECT_EQ(GetMessageW(&foreign, first, 0, 0), -1) << "a window of another thread cannot be a filter";
  });
  other.join();
}

TEST(Messages, SendMessageTimeoutGivesUpOnAThreadThatDoesNotPump) {
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    made.set_value(MakeWindow());
    release.get_future().wait();
    PumpPending();  // the timed-out send was taken back and must not run now
  });
  HWND window = made.get_future().get();
  MessageLog::Get().Take();
  DWORD_PTR result = 5;
  // The owner stays blocked until `release`, so no answer can arrive within the 30 ms. The
  // untouched 5 shows that a time-out writes no result.
  EXPECT_EQ(SendMessageTimeoutW(window, WM_USER, 0, 1, SMTO_NORMAL, 30, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 5u);
  release.set_value();
  owner.join();
  // Read after the join, when the owner's PumpPending has had its chance to run the send.
  EXPECT_TRUE(MessageLog::Get().Of(window, {WM_USER}).empty());
}

TEST(Messages, AbortIfHungReturnsAtOnceForAHungThread) {
  Win32PosixTestSetTimeoutScale(0.004);  // 5 s hung time becomes 20 ms
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    made.set_value(MakeWindow());
    release.get_future().wait();
  });
  HWND window = made.get_future().get();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // past the shortened hung time
  auto start = std::chrono::steady_clock::now();
  DWORD_PTR result = 0;
  // Scaled by 0.004, 3000000 ms become 12000 ms. That is far more than the 6 s allowed below, so
  // waiting out the time-out would fail the test.
  EXPECT_EQ(SendMessageTimeoutW(window, WM_USER, 0, 1, SMTO_ABORTIFHUNG, 3000000, &result), 0);  // 12 s scaled
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << "it must not wait the time-out";
  release.set_value();
  owner.join();
}

TEST(Messages, AThreadWaitingForMessagesIsNotHung) {
  Win32PosixTestSetTimeoutScale(0.004);  // 5 s hung time becomes 20 ms
  std::promise<HWND> made;
  std::thread owner([&] {
    made.set_value(MakeWindow());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  });
  HWND window = made.get_future().get();
  // Twice the shortened hung time. The owner sits idle inside GetMessageW meanwhile, and that must
  // not count as hung.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(window, WM_USER, 0, 4, SMTO_ABORTIFHUNG, 60000, &result), 1);
  EXPECT_EQ(result, 8u);
  // The owner's loop ends on WM_QUIT, so without this post the join would never return.
  DWORD ownerId = GetWindowThreadProcessId(window, nullptr);
  ASSERT_TRUE(PostThreadMessageW(ownerId, WM_QUIT, 0, 0));
  owner.join();
}

LRESULT CALLBACK CopyDataProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The text is built from cbData and not up to a terminator: "id&&&payload" has 12 characters,
    // and the counted terminator makes 13. A mismatch answers 2, which sets wrong bytes apart from
    // the 0 of an unhandled message.
    std::string text(static_cast<const char*>(data->lpData), data->cbData);
    return text == std::string("id&&&payload", 13) && data->dwData == 3 ? 1 : 2;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Messages, CopyDataReachesAnotherThreadWithItsBytes) {
  ASSERT_TRUE(RegisterTestClass(u"CopyData", CopyDataProc));
  std::promise<HWND> made;
  std::thread owner([&] {
    made.set_value(CreateWindowExW(0, u"CopyData", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  });
  HWND window = made.get_future().get();
  char text[] = "id&&&payload";
  // `text` and `data` stay on this stack until the owner is joined, so the pointers remain valid
  // while the procedure reads them.
  COPYDATASTRUCT data{3, sizeof text, text};
  DWORD_PTR result = 0;
  // The return value 1 reports delivery; the procedure's own answer arrives in `result`.
  EXPECT_EQ(
      SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 200, &result), 1);
  EXPECT_EQ(result, 1u);
  ASSERT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0));
  owner.join();
}

TEST(Messages, WaitMessageRunsSendsAndReturnsForNewMessages) {
  HWND window = MakeWindow();
  std::thread other([&] {
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 2), 4);
    EXPECT_TRUE(PostMessageW(window, kPosted, 0, 0));
  });
  // WaitMessage may return for something other than the awaited post, so the filtered peek is
  // repeated. The other thread cannot post before its send has been answered, which happens inside
  // these calls.
  MSG message;
  while (!PeekMessageW(&message, window, kPosted, kPosted, PM_REMOVE)) ASSERT_TRUE(WaitMessage());
  other.join();
}

TEST(Messages, RegisteredMessagesShareIdsByName) {
  UINT first = RegisterWindowMessageW(u"ZorbelAsyncMessage");
  // Registered messages start at 0xC000, above the WM_APP range used for kPosted.
  EXPECT_GE(first, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageA("zorbelasyncmessage"), first) << "names compare without letter case";
  UINT second = RegisterWindowMessageW(u"com.norvane.zorbel.html.request-activate");
  EXPECT_GE(second, 0xC000u);
  EXPECT_NE(second, first);
  // Joined at once; it shows that the id is not tied to the thread that registered the name.
  std::thread([&] { EXPECT_EQ(RegisterWindowMessageW(u"ZorbelAsyncMessage"), first); }).join();
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST(Messages, ThreadMessagesAreNotDispatched) {
  ASSERT_TRUE(PostMessageW(nullptr, kPosted, 1, 2));  // a null window posts to the thread
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.message, kPosted);
  // Without a window there is no procedure to call, so a loop that needs thread messages must look
  // at them before it dispatches.
  EXPECT_EQ(DispatchMessageW(&message), 0);
}

}  // namespace
