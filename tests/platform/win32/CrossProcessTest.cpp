// Window messages between this process and a helper process (helpers/WindowHelper.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "win32posix/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A helper process whose standard output is read line by line, each read with a time limit.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>("win32posix_window_helper")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    if (posix_spawn(&pid_, WIN32POSIX_WINDOW_HELPER, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = ends[0];
  }
  ~Helper() {
    if (pid_ != 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line, or "" when none came within `milliseconds`.
  std::string Line(int milliseconds = 10000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd entry{output_, POLLIN, 0};
      if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return "";
      char buffer[4096];
      ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

  // Its exit status (waitpid's), or -1 when it did not end within `milliseconds`.
  int Wait(int milliseconds = 10000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return status;
      }
      usleep(5000);
    }
    return -1;
  }

  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
  std::string pending_;
};

struct Ready {
  HWND window = nullptr;
  HWND messageOnly = nullptr;
  DWORD threadId = 0;
  DWORD secondThreadId = 0;  // a thread that makes its queue only later
};

Ready ReadReady(Helper& helper) {
  std::string line = helper.Line();
  Ready ready;
  unsigned long long window = 0, messageOnly = 0;
  unsigned threadId = 0, secondThreadId = 0;
  if (std::sscanf(line.c_str(), "ready %llx %llx %u %u", &window, &messageOnly, &threadId, &secondThreadId) == 4) {
    ready.window = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    ready.messageOnly = reinterpret_cast<HWND>(static_cast<uintptr_t>(messageOnly));
    ready.threadId = threadId;
    ready.secondThreadId = secondThreadId;
  }
  return ready;
}

std::string SocketOf(pid_t pid) {
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/win32posix/" + std::to_string(pid) + ".windows";
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Ends the helper through its message loop and checks that it ended cleanly (a sanitizer build
// of the helper reports what it found through its exit status).
void ExpectCleanEnd(Helper& helper, DWORD threadId) {
  ASSERT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0)) << GetLastError();
  EXPECT_EQ(helper.Line(), "quit 0");
  int status = helper.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SendMessageTimeoutW of WM_COPYDATA with `bytes` and the data value 77.
LRESULT SendCopy(HWND window, const std::vector<uint8_t>& bytes, UINT flags, UINT timeout, DWORD_PTR* result) {
  COPYDATASTRUCT data{77, static_cast<DWORD>(bytes.size()),
                      bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data())};
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), flags, timeout, result);
}

TEST(CrossProcess, FindsTopLevelWindowsOfLiveProcessesOnly) {
  struct Case {
    const char* name;
    bool killed;  // ended without clean-up, leaving its socket behind
  } cases[] = {{"ends on WM_QUIT", false}, {"killed", true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Helper helper({"serve", "Zorbel.Test.Find"});
    Ready ready = ReadReady(helper);
    ASSERT_NE(ready.window, nullptr);
    pid_t pid = helper.Pid();
    EXPECT_EQ(ready.threadId, static_cast<DWORD>(pid));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ready.window) >> 32, static_cast<uintptr_t>(pid));
    EXPECT_EQ(FindWindowA("Zorbel.Test.Find", nullptr), ready.window);
    EXPECT_EQ(FindWindowW(u"zorbel.test.find", nullptr), ready.window);
    EXPECT_EQ(FindWindowA("Zorbel.Test.Find", "helper"), ready.window);
    EXPECT_EQ(FindWindowA("Zorbel.Test.Find", "other"), nullptr);
    EXPECT_EQ(FindWindowA("Zorbel.Test.Find.hidden", nullptr), nullptr);

    if (test.killed) {
      helper.Kill();
      EXPECT_TRUE(Exists(SocketOf(pid)));
    } else {
      ASSERT_TRUE(PostThreadMessageW(static_cast<DWORD>(pid), WM_QUIT, 7, 0));
      EXPECT_EQ(helper.Line(), "quit 7");
      int status = helper.Wait();
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto start = Clock::now();
    EXPECT_EQ(FindWindowA("Zorbel.Test.Find", nullptr), nullptr);
    EXPECT_FALSE(Exists(SocketOf(pid)));  // a stale socket is cleaned away
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(ready.window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostThreadMessageW(ready.threadId, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    DWORD_PTR result = 0;
    EXPECT_EQ(SendCopy(ready.window, {}, SMTO_ABORTIFHUNG, 5000, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_LT(MillisecondsSince(start), 1000);
  }
}

TEST(CrossProcess, PostsArriveInOrderWithTheirParameters) {
  Helper helper({"serve", "Zorbel.Test.Order"});
  Ready ready = ReadReady(helper);
  ASSERT_NE(ready.window, nullptr);
  const WPARAM big = ~WPARAM{0};
  ASSERT_TRUE(PostMessageW(ready.window, WM_USER + 1, 1, -1));
  ASSERT_TRUE(PostMessageW(ready.window, WM_USER + 2, big, INT64_MIN));
  ASSERT_TRUE(PostThreadMessageW(ready.threadId, WM_USER + 3, 3, 0x123456789));
  ASSERT_TRUE(PostMessageW(ready.window, WM_USER + 4, 0, 0));
  // A thread of the other process that has no queue yet gets one, so the post waits for it.
  ASSERT_TRUE(PostThreadMessageW(ready.secondThreadId, WM_USER + 5, 5, 6));
  EXPECT_EQ(helper.Line(), "window 1025 1 -1");
  EXPECT_EQ(helper.Line(), "window 1026 " + std::to_string(big) + " " + std::to_string(INT64_MIN));
  EXPECT_EQ(helper.Line(), "thread 1027 3 " + std::to_string(0x123456789LL));
  EXPECT_EQ(helper.Line(), "window 1028 0 0");
  EXPECT_EQ(helper.Line(), "second 1029 5 6");
  // Only copied data is sent across processes.
  EXPECT_EQ(SendMessageW(ready.window, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  ExpectCleanEnd(helper, ready.threadId);
}

TEST(CrossProcess, CopiedDataArrivesExact) {
  Helper helper({"serve", "Zorbel.Test.Copy"});
  Ready ready = ReadReady(helper);
  ASSERT_NE(ready.window, nullptr);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {{'a', 0, 'b', 0, 0xFF},
       "copydata 77 6100620"
       "0ff"},
      {{}, "copydata 77 -"},
      {std::vector<uint8_t>(1024, 0x5A), nullptr},
  };
  for (const Case& test : cases) {
    DWORD_PTR result = 0;
    ASSERT_EQ(SendCopy(ready.window, test.bytes, SMTO_ABORTIFHUNG, 2000, &result), 1);
    EXPECT_EQ(result, test.bytes.size());
    std::string expected = test.expected != nullptr ? test.expected : "copydata 77 ";
    if (test.expected == nullptr)
      for (int index = 0; index < 1024; ++index) expected += "5a";
    EXPECT_EQ(helper.Line(), expected);
  }
  ExpectCleanEnd(helper, ready.threadId);
}

TEST(CrossProcess, SendToAReceiverThatDoesNotPumpTimesOutAndNeverRuns) {
  Helper helper({"serve", "Zorbel.Test.Slow"});
  Ready ready = ReadReady(helper);
  ASSERT_NE(ready.window, nullptr);
  ASSERT_TRUE(PostMessageW(ready.window, WM_APP + 1, 1500, 0));
  ASSERT_EQ(helper.Line(), "stall 1500");
  DWORD_PTR result = 99;
  auto start = Clock::now();
  EXPECT_EQ(SendCopy(ready.window, {1}, SMTO_NORMAL, 200, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(MillisecondsSince(start), 190);
  EXPECT_LT(MillisecondsSince(start), 1200);
  EXPECT_EQ(result, 99u);
  // Once the receiver pumps again, the withdrawn send does not run: the next line is the post.
  ASSERT_TRUE(PostMessageW(ready.window, WM_USER + 5, 0, 0));
  EXPECT_EQ(helper.Line(), "window 1029 0 0");
  ExpectCleanEnd(helper, ready.threadId);
}

TEST(CrossProcess, AbortIfHungReturnsAtOnceForAHungReceiver) {
  // The receiver judges "hung" with its own scale: 5 s become 100 ms there.
  Helper helper({"serve", "Zorbel.Test.Hung", "0.02"});
  Ready ready = ReadReady(helper);
  ASSERT_NE(ready.window, nullptr);
  ASSERT_TRUE(PostMessageW(ready.window, WM_APP + 1, 3000, 0));
  ASSERT_EQ(helper.Line(), "stall 3000");
  Sleep(400);
  DWORD_PTR result = 0;
  auto start = Clock::now();
  EXPECT_EQ(SendCopy(ready.window, {1}, SMTO_ABORTIFHUNG, 2000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST(CrossProcess, PostsBeyondTheQueueBoundFail) {
  Helper helper({"serve", "Zorbel.Test.Quota"});
  Ready ready = ReadReady(helper);
  ASSERT_NE(ready.window, nullptr);
  ASSERT_TRUE(PostMessageW(ready.window, WM_APP + 1, 60000, 0));
  ASSERT_EQ(helper.Line(), "stall 60000");
  int posted = 0;
  while (posted <= 10000 && PostMessageW(ready.window, WM_USER, 0, 0)) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
}

TEST(CrossProcess, ASenderWaitingForAnotherProcessRunsTheSendsThatReachIt) {
  Helper helper({"serve", "Zorbel.Test.Pump"});
  Ready ready = ReadReady(helper);
  ASSERT_NE(ready.window, nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Plain;
  windowClass.lpszClassName = u"Zorbel.Test.Pumped";
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  HWND own = CreateWindowExW(0, u"Zorbel.Test.Pumped", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(PostMessageW(ready.window, WM_APP + 1, 800, 0));
  ASSERT_EQ(helper.Line(), "stall 800");
  auto start = Clock::now();
  std::atomic<int64_t> answeredAfter{-1};
  std::thread other([&] {
    Sleep(100);
    DWORD_PTR unused = 0;
    if (SendMessageTimeoutW(own, WM_USER, 0, 0, SMTO_NORMAL, 3000, &unused)) answeredAfter = MillisecondsSince(start);
  });
  DWORD_PTR result = 0;
  EXPECT_EQ(SendCopy(ready.window, {1, 2}, SMTO_NORMAL, 5000, &result), 1);
  int64_t sentAfter = MillisecondsSince(start);
  other.join();
  EXPECT_EQ(result, 2u);
  EXPECT_GE(answeredAfter.load(), 0);
  EXPECT_LT(answeredAfter.load() + 200, sentAfter);
  EXPECT_EQ(helper.Line(), "copydata 77 0102");
  DestroyWindow(own);
  ExpectCleanEnd(helper, ready.threadId);
}

TEST(CrossProcess, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a helper as another user";
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Plain;
  windowClass.lpszClassName = u"Zorbel.Test.Peer";
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  HWND window = CreateWindowExW(0, u"Zorbel.Test.Peer", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Open the folders on the way and the socket itself, so that only the peer check can refuse.
  std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string socketPath = SocketOf(getpid());
  for (const std::string& folder : {zorbel::test::TestRoot(), runtime, runtime + "/win32posix"})
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0) << folder;
  ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
  char windowText[32];
  std::snprintf(windowText, sizeof windowText, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));

  struct Case {
    const char* user;
    const char* expected;
  } cases[] = {{"65534", "refused"}, {"0", "answered 0"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.user);
    Helper helper({"raw", socketPath, windowText, test.user});
    EXPECT_EQ(helper.Line(), test.expected);
    EXPECT_EQ(WIFEXITED(helper.Wait()), true);
    MSG message;
    EXPECT_EQ(PeekMessageW(&message, window, WM_APP, WM_APP, PM_REMOVE) != FALSE,
              std::string(test.expected) != "refused");
  }
  DestroyWindow(window);
}

}  // namespace
