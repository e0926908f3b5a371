/*
 * Starts real threads through CreateThread and _beginthreadex and checks what their handles, exit
 * codes, names and priorities report during and after their run. Tests that need a thread to stay
 * alive park it on a Gate and release it when done. Others use globals or small structs to carry
 * results out of the thread, and read them after waiting on its handle or on an event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

// Cast so that comparisons with a wait result have the same unsigned type on both sides.
constexpr DWORD kTimeout = static_cast<DWORD>(WAIT_TIMEOUT);

// Holds a thread at a known point. The event is manual-reset, so it stays set even if released
// before the thread arrives. The thread must be past its wait before the Gate is destroyed,
// because the destructor closes the event.
struct Gate {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // 0 until the thread has started running, which a test can poll for.
  std::atomic<DWORD> id{0};
  ~Gate() { CloseHandle(release); }
};

// Publishes its id before blocking, so a non-zero id tells that the thread is running. The 42 is
// the exit code that tests look for.
DWORD WINAPI WaitAtGate(LPVOID parameter) {
  Gate& gate = *static_cast<Gate*>(parameter);
  gate.id = GetCurrentThreadId();
  WaitForSingleObject(gate.release, INFINITE);
  return 42;
}

// Asks the kernel for the name, which works only while the thread is alive and because thread ids
// here are Linux task ids. If the file cannot be opened, the result is empty.
std::string SystemThreadName(DWORD id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// While the thread is parked, its exit code reads as STILL_ACTIVE and a short wait times out. Once
// it ends, the handle stays signalled and keeps answering for the code and the id until it is
// closed.
TEST(Threads, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  while (gate.id.load() == 0) Sleep(1);
  EXPECT_EQ(gate.id.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(thread), id);

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(STILL_ACTIVE, 259);
  EXPECT_EQ(WaitForSingleObject(thread, 10), kTimeout);

  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(GetThreadId(thread), id) << "known after the end";
  EXPECT_TRUE(CloseHandle(thread));
}

unsigned WINAPI ReturnParameter(void* parameter) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(parameter));
}

TEST(Threads, BeginThreadExStartsAJoinableThread) {
  unsigned id = 0;
  uintptr_t thread = _beginthreadex(nullptr, 256 * 1024, ReturnParameter, reinterpret_cast<void*>(7), 0, &id);
  ASSERT_NE(thread, 0u);
  HANDLE handle = reinterpret_cast<HANDLE>(thread);
  EXPECT_EQ(GetThreadId(handle), id);
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(handle);

  // Unlike CreateThread, _beginthreadex returns 0 on failure and gives its reason in errno.
  errno = 0;
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, &id), 0u);
  EXPECT_EQ(errno, EINVAL);
}

// The injected error reaches CreateThread callers as the last error, and _beginthreadex callers as
// EAGAIN.
TEST(Threads, ATestCanMakeThreadStartsFail) {
  Win32PosixTestFailThreadStart(ERROR_NOT_ENOUGH_MEMORY);
  DWORD id = 0;
  SetLastError(0);
  EXPECT_EQ(CreateThread(
                nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, &id),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  unsigned beginId = 0;
  errno = 0;
  EXPECT_EQ(_beginthreadex(nullptr, 0, ReturnParameter, nullptr, 0, &beginId), 0u);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(beginId, 0u) << "nothing written on failure";
  // The setting has just failed two starts in a row, so it has to be taken back before a thread
  // can start again.
  Win32PosixTestFailThreadStart(ERROR_SUCCESS);

  uintptr_t thread = _beginthreadex(nullptr, 0, ReturnParameter, nullptr, 0, &beginId);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(thread), 10000), WAIT_OBJECT_0);
  CloseHandle(reinterpret_cast<HANDLE>(thread));
}

TEST(Threads, WaitAllOnSeveralThreads) {
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ReturnParameter, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), 0, nullptr));
    ASSERT_NE(threads[i], nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (int i = 0; i < 4; ++i) {
    // Not a value that these threads return (0 to 3), so a call that failed to write the code
    // would be noticed.
    DWORD code = 99;
    GetExitCodeThread(threads[i], &code);
    EXPECT_EQ(code, static_cast<DWORD>(i));
    CloseHandle(threads[i]);
  }
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  Gate gate;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Work {
    Gate* gate;
    HANDLE done;
  } work{&gate, done};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        Work& work = *static_cast<Work*>(parameter);
        WaitForSingleObject(work.gate->release, INFINITE);
        SetEvent(work.done);
        return 0;
      },
      &work, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread is still parked at the gate here, so done can only be set if it goes on running
  // without an open handle.
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  CloseHandle(done);
}

// The per-thread record of a thread is freed by its TLS clean-up function before the thread's
// handle is signalled, so whoever waited for the thread finds the record gone.
std::atomic<int> g_recordsFreed{0};
// Set by the destructor of a thread's t_object, and cleared before each round.
std::atomic<bool> g_localDestroyed{false};
// Global because the thread function is a lambda without captures and cannot reach a local of the
// test.
DWORD g_recordSlot = FLS_OUT_OF_INDEXES;

struct PerThreadRecord {
  ~PerThreadRecord() { ++g_recordsFreed; }
};

void WINAPI FreeRecord(PVOID record) { delete static_cast<PerThreadRecord*>(record); }

// Writing used from a thread also creates that thread's object, whose destructor then runs when
// the thread ends.
struct ThreadLocalObject {
  bool used = false;
  ~ThreadLocalObject() {
    if (used) g_localDestroyed = true;
  }
};
thread_local ThreadLocalObject t_object;

// Repeats the start and wait 20 times, since a handle signalled too early would show up only in
// some runs. The count is never reset, so after round 0 it must be 1 and after the last round 20.
TEST(Threads, ThreadEndFreesPerThreadRecordsBeforeTheHandleIsSignalled) {
  g_recordSlot = FlsAlloc(FreeRecord);
  ASSERT_NE(g_recordSlot, FLS_OUT_OF_INDEXES);
  for (int round = 0; round < 20; ++round) {
    g_localDestroyed = false;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
          FlsSetValue(g_recordSlot, new PerThreadRecord);
          t_object.used = true;
          return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(g_recordsFreed.load(), round + 1);
    ASSERT_TRUE(g_localDestroyed.load()) << "thread locals are gone too";
    CloseHandle(thread);
  }
  FlsFree(g_recordSlot);
}

// A thread whose end clean-up waits does not hold up the handles of threads that end after it.
HANDLE g_cleanupMayEnd = nullptr;
void WINAPI SlowCleanup(PVOID) { WaitForSingleObject(g_cleanupMayEnd, INFINITE); }

TEST(Threads, ASlowThreadEndDoesNotDelayOtherThreads) {
  g_cleanupMayEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD slot = FlsAlloc(SlowCleanup);
  HANDLE slow = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        // Stores a non-null value so that the clean-up runs for this thread; SlowCleanup ignores
        // what it is.
        FlsSetValue(*static_cast<DWORD*>(parameter), parameter);
        return 0;
      },
      &slot, 0, nullptr);
  ASSERT_NE(slow, nullptr);
  Sleep(20);  // the slow thread is in its clean-up
  HANDLE quick = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 5; }, nullptr, 0, nullptr);
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(WaitForSingleObject(quick, INFINITE), WAIT_OBJECT_0);
  // The thread function has returned, but the clean-up is still blocked, so the handle must not be
  // signalled yet.
  EXPECT_EQ(WaitForSingleObject(slow, 0), kTimeout);
  // Must come before the wait on the slow thread, which would otherwise never end.
  SetEvent(g_cleanupMayEnd);
  EXPECT_EQ(WaitForSingleObject(slow, INFINITE), WAIT_OBJECT_0);
  CloseHandle(quick);
  CloseHandle(slow);
  FlsFree(slot);
  CloseHandle(g_cleanupMayEnd);
}

struct NameCase {
  const char16_t* description;
  const char* systemName;
};
constexpr NameCase kNameCases[] = {
    {u"LumaroRPCServer", "LumaroRPCServer"},
    {u"LumaroKyroThread", "LumaroKyroThrea"},
    {u"LumaroMonitorThread", "LumaroMonitorTh"},
    {u"abcdefghijklmn\u00f6", "abcdefghijklmn"},  // never cut inside a character
    {u"Fl\u00fcgel", "Fl\xc3\xbcgel"},
};

TEST(Threads, SetThreadDescriptionNamesTheCallingThread) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.systemName);
    // Filled in by the thread, which must read its own system name before it ends, and checked
    // after the wait.
    struct Run {
      const NameCase* nameCase;
      HRESULT result = E_FAIL;
      std::string systemName;
    } run{&c, E_FAIL, {}};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
          Run& run = *static_cast<Run*>(parameter);
          run.result = SetThreadDescription(GetCurrentThread(), run.nameCase->description);
          run.systemName = SystemThreadName(GetCurrentThreadId());
          return 0;
        },
        &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(run.result, S_OK);
    EXPECT_EQ(run.systemName, c.systemName);
  }
}

TEST(Threads, SetThreadDescriptionNamesTheThreadOfAHandle) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.systemName);
    Gate gate;
    DWORD id = 0;
    // The gate keeps the thread alive while its name is set and read from outside.
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SetThreadDescription(thread, c.description), S_OK);
    EXPECT_EQ(SystemThreadName(id), c.systemName);
    SetEvent(gate.release);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(SetThreadDescription(thread, u"late"), S_OK) << "an ended thread: nothing to name";
    CloseHandle(thread);
  }
  EXPECT_EQ(SetThreadDescription(GetCurrentThread(), nullptr), E_INVALIDARG);
  // The HRESULT form of ERROR_INVALID_HANDLE, whose code is 6.
  EXPECT_EQ(SetThreadDescription(nullptr, u"x"), static_cast<HRESULT>(0x80070006u));
}

TEST(Threads, PrioritiesAreStored) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  // Only -2 to 2 and the two extremes -15 and 15 are accepted; values between or beyond them, such
  // as 3 or 16, are refused below.
  for (int priority : {-15, -2, -1, 0, 1, 2, 15}) {
    EXPECT_TRUE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetThreadPriority(thread), priority);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), priority)) << "a thread the layer did not start";
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
  }
  // Puts the test thread back to normal, as the loop left it at 15.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  for (int priority : {3, -3, 14, 16}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SetLastError(0);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetEvent(gate.release);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(Threads, CurrentThreadPseudoHandleAndBadHandles) {
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Null, a handle of another kind and the process pseudo-handle must all be refused in the same
  // way.
  for (HANDLE notAThread : {static_cast<HANDLE>(nullptr), event, GetCurrentProcess()}) {
    SetLastError(0);
    EXPECT_EQ(GetThreadId(notAThread), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetExitCodeThread(notAThread, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);

  SetLastError(0);
  // Has to be refused before any thread runs, since WaitAtGate would dereference its null
  // parameter.
  EXPECT_EQ(CreateThread(nullptr, 0, WaitAtGate, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
