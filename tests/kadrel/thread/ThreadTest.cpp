/*
 * Runs Thread against real threads, started through StartThread, which wraps a lambda in a
 * Runnable and gives the thread a name. A Gate holds a thread at a known point, so what a test
 * reads meanwhile does not depend on timing. The counter in Tracked is raised by Tracked and
 * Runnable objects alike and shows when pools and references have let go of them. The tests keep
 * an AutoReleasePoolScope open around their threads, because they use the thread and name objects
 * without releasing them by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "../RecordingLog.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKMutableMap.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/system/ZKSysError.h"
#include "kadrel/thread/IZKRunnable.h"
#include "kadrel/thread/Thread.h"
#include "kadrel/util/Log.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

using kadrel::IZKType;
using kadrel::ZKRef;
using kadrel::base::AutoReleasePoolScope;
using kadrel::thread::Thread;

// Counts how many objects of its kind are alive, to see pools and references at work.
class Tracked final : public IZKType {
 public:
  // Atomic because the counted objects come and go on different threads: the test makes the
  // runnable, while the Tracked objects are made inside it.
  static std::atomic<int>& Alive() {
    static std::atomic<int> alive{0};
    return alive;
  }
  Tracked() { ++Alive(); }
  ~Tracked() override { --Alive(); }
};

class Runnable final : public kadrel::thread::IZKRunnable {
 public:
  explicit Runnable(std::function<void()> body) : m_body(std::move(body)) { ++Tracked::Alive(); }
  ~Runnable() override { --Tracked::Alive(); }
  void Run() override { m_body(); }

 private:
  std::function<void()> m_body;
};

// An event the test sets to let a thread finish.
class Gate {
 public:
  // TRUE asks for manual reset and FALSE for a closed start. Once opened, the gate stays open, so
  // a Wait that comes after Open returns at once instead of hanging.
  Gate() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() { CloseHandle(m_event); }
  void Open() { SetEvent(m_event); }
  void Wait() { WaitForSingleObject(m_event, INFINITE); }

 private:
  HANDLE m_event;
};

Thread* StartThread(std::function<void()> body, const char* name = "worker") {
  // This reference ends when the function returns, so the thread must hold its own for as long as
  // it needs the runnable.
  ZKRef<Runnable> runnable(new Runnable(std::move(body)));
  return Thread::Start(runnable.Get(), kadrel::data::StringFromUTF8(name));
}

TEST(Thread, RunsTheRunnableInItsOwnPoolAndReleasesEverythingAtTheEnd) {
  {
    AutoReleasePoolScope pool;
    std::atomic<int> aliveInside{0};
    // The extra Retain is there for the ZKRef to release. Being declared after the pool, the ZKRef
    // goes first and the pool drains next, so the count can be checked for 0 only after the
    // closing brace.
    ZKRef<Thread> thread(IZKType::Retain(StartThread([&] {
      IZKType::AutoRelease(new Tracked());
      aliveInside = Tracked::Alive().load();
    })));
    thread->Join();
    EXPECT_EQ(aliveInside.load(), 2) << "the runnable and the autoreleased object";
  }
  EXPECT_EQ(Tracked::Alive().load(), 0) << "the thread's pool, its own reference and the runnable are gone";
}

TEST(Thread, JoinForTimesOutWhileTheThreadRunsAndReportsItsEnd) {
  AutoReleasePoolScope pool;
  Gate gate;
  Thread* thread = StartThread([&] { gate.Wait(); });
  EXPECT_TRUE(thread->IsRunning());
  // The gate is still shut here, so the wait can end only by running out. After Open, the 30.0
  // below is just an upper bound.
  EXPECT_EQ(thread->JoinFor(0.05), static_cast<uint32_t>(WAIT_TIMEOUT));
  EXPECT_TRUE(thread->IsRunning());
  gate.Open();
  EXPECT_EQ(thread->JoinFor(30.0), static_cast<uint32_t>(WAIT_OBJECT_0));
  EXPECT_FALSE(thread->IsRunning());
  thread->Join();  // a joined thread joins again at once
}

TEST(Thread, JoinOnItselfReturnsAtOnce) {
  AutoReleasePoolScope pool;
  Gate started;
  std::atomic<Thread*> self{nullptr};
  std::atomic<bool> joined{false};
  std::atomic<uint32_t> joinFor{0};
  Thread* thread = StartThread([&] {
    started.Wait();
    // If Join waited for the thread it runs on, it would never return, and the outer Join would
    // hang with it.
    self.load()->Join();
    joinFor = self.load()->JoinFor(30.0);
    joined = true;
  });
  // Stored before the gate opens, because the runnable may start before StartThread has returned;
  // without the gate it could load a null pointer.
  self = thread;
  started.Open();
  thread->Join();
  EXPECT_TRUE(joined.load());
  EXPECT_EQ(joinFor.load(), static_cast<uint32_t>(WAIT_TIMEOUT)) << "a thread cannot see its own end";
}

TEST(Thread, StartRefusesNullArguments) {
  AutoReleasePoolScope pool;
  ZKRef<Runnable> runnable(new Runnable([] {}));
  EXPECT_THROW(Thread::Start(nullptr, kadrel::data::StringFromUTF8("x")), kadrel::base::ZKNullPtr);
  EXPECT_THROW(Thread::Start(runnable.Get(), nullptr), kadrel::base::ZKNullPtr);
}

TEST(Thread, AStartThatFailsThrowsTheSystemErrorAndKeepsNothing) {
  {
    AutoReleasePoolScope pool;
    Win32PosixTestFailThreadStart(ERROR_NOT_ENOUGH_MEMORY);
    bool ran = false;
    try {
      StartThread([&] { ran = true; });
      ADD_FAILURE() << "the start did not fail";
    } catch (const kadrel::system::ZKSysError& failure) {
      EXPECT_EQ(failure.Code(), ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_NE(std::string(failure.Message()->UTF8String()).find("_beginthreadex"), std::string::npos)
          << failure.Message()->UTF8String();
    }
    // Takes the injected failure back so that later tests can start threads. The EXPECT checks
    // above do not leave the function, so a failed one still gets here.
    Win32PosixTestFailThreadStart(ERROR_SUCCESS);
    EXPECT_FALSE(ran);
  }
  // The runnable and the thread object went with the pool: no reference was left for a
  // thread that never ran.
  EXPECT_EQ(Tracked::Alive(), 0);
}

TEST(Thread, NameIsACopyThatSetNameReplaces) {
  AutoReleasePoolScope pool;
  Gate gate;
  Thread* thread = StartThread([&] { gate.Wait(); }, "first");
  EXPECT_STREQ(thread->Name()->UTF8String(), "first");
  thread->SetName(kadrel::data::StringFromUTF8("second"));
  EXPECT_STREQ(thread->Name()->UTF8String(), "second");
  EXPECT_THROW(thread->SetName(nullptr), kadrel::base::ZKNullPtr);
  gate.Open();
  thread->Join();
}

TEST(Thread, PriorityMapsToTheSystemScale) {
  AutoReleasePoolScope pool;
  Gate gate;
  Thread* thread = StartThread([&] { gate.Wait(); });
  EXPECT_DOUBLE_EQ(thread->GetPriority(), 0.5) << "normal";
  struct Case {
    double requested;
    double read;
  };
  // index = floor(requested * 7 + 0.5) into idle, lowest, below normal, normal, above normal,
  // highest, time-critical, time-critical.
  for (Case c : {Case{0.0, 0.0}, Case{0.2, 13.0 / 30.0}, Case{0.45, 0.5}, Case{0.5, 16.0 / 30.0}, Case{0.9, 1.0},
                 Case{1.0, 1.0}}) {
    // The value is rounded to one of the system's steps, so it rarely reads back as set. 0.2 gives
    // floor(1.9) = 1, lowest, read as 13/30; 0.5 gives floor(4.0) = 4, above normal, read as
    // 16/30, although an untouched thread at normal reads 0.5. The second time-critical entry is
    // there for 1.0, which gives floor(7.5) = 7.
    thread->SetPriority(c.requested);
    EXPECT_DOUBLE_EQ(thread->GetPriority(), c.read) << c.requested;
  }
  EXPECT_THROW(thread->SetPriority(1.5), kadrel::base::ZKIllegalArgument);
  EXPECT_THROW(thread->SetPriority(-0.1), kadrel::base::ZKIllegalArgument);
  gate.Open();
  thread->Join();
}

TEST(Thread, ThreadLocalsAreClearedWhenTheRunnableReturns) {
  AutoReleasePoolScope pool;
  std::atomic<Thread*> self{nullptr};
  Gate started;
  Thread* thread = StartThread([&] {
    started.Wait();
    kadrel::data::IZKMutableMap* locals = self.load()->ThreadLocals();
    // Both calls must give the same map, or a value put through one would be lost to the other.
    EXPECT_EQ(locals, self.load()->ThreadLocals());
    locals->Put(kadrel::data::StringFromUTF8("key"), IZKType::AutoRelease(new Tracked()));
  });
  self = thread;
  started.Open();
  thread->Join();
  // The map itself stays with the thread object; its values went when the runnable returned.
  EXPECT_EQ(thread->ThreadLocals()->Count(), 0);
}

TEST(Thread, ExceptionsOfTheRunnableAreLoggedAndEndTheThreadNormally) {
  AutoReleasePoolScope pool;
  ZKRef<zorbel::test::RecordingLog> log(new zorbel::test::RecordingLog());
  kadrel::util::SetDefaultLog(log.Get());
  // An exception that left the thread's entry function would end the process, so getting past Join
  // is part of the check. Joining first also means the runnable is done before the log is read.
  StartThread([] { kadrel::base::ThrowIllegalState("broken %d", 7); }, "foundation")->Join();
  StartThread([] { throw std::runtime_error("standard"); }, "standard")->Join();
  EXPECT_TRUE(log->Has(1, "IZKException in thread \"foundation\""));
  EXPECT_TRUE(log->Has(1, "broken 7"));
  EXPECT_TRUE(log->Has(1, "std::exception in thread \"standard\": standard"));
}

}  // namespace
