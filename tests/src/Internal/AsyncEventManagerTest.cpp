/*
 * Checks that tasks handed to PostTask wait as window messages, run on the thread that activated
 * the manager once it pumps its loop, and then give up their reference. The fixture activates a
 * manager on the test thread, Post creates tasks that write into a shared Journal, and
 * PumpMessages turns the loop before the journal is inspected. Counting destructions tracks
 * ownership: an accepted task belongs to the manager, a refused one to its caller. Deactivate ends
 * posting and drops what is still queued.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Internal/AsyncEventManager.h"
#include "Internal/ITask.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/MessagePump.h"

namespace {

using quaxo::internal::AsyncEventManager;
using quaxo::internal::ITask;

// What the tasks of one test did, in order.
struct Journal {
  std::mutex lock;
  std::vector<std::string> runs;
  std::vector<std::thread::id> threads;
  // Atomic because the destructor raises it without taking the lock, on whichever thread drops the
  // last reference.
  std::atomic<int> destroyed{0};

  // One lock covers both pushes, so runs[i] and threads[i] describe the same call.
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    runs.push_back(name);
    threads.push_back(std::this_thread::get_id());
  }
};

// The private destructor rules out stack objects and plain delete, so a task can end only through
// its reference count.
class RecordingTask final : public ITask {
 public:
  RecordingTask(std::string name, Journal* journal, bool throws = false)
      : m_name(std::move(name)), m_journal(journal), m_throws(throws) {}
  void Run() override {
    // Recorded before the throw, so a failing task still shows up in runs.
    m_journal->Add(m_name);
    if (m_throws) kadrel::base::ThrowIllegalState("task %s failed", m_name.c_str());
  }

 private:
  ~RecordingTask() override { ++m_journal->destroyed; }
  std::string m_name;
  Journal* m_journal;
  bool m_throws;
};

class AsyncEventManagerTest : public ::testing::Test {
 protected:
  AsyncEventManagerTest() {
    AsyncEventManager::Create(manager.Out());
    manager->Activate(nullptr);
  }
  ~AsyncEventManagerTest() override {
    // Tests that deactivate the manager themselves reach this as a second call, so Deactivate has
    // to tolerate being repeated.
    manager->Deactivate(nullptr);
    // Drains messages left on this thread while the journal is still alive, since members are
    // destroyed after this body.
    zorbel::test::PumpMessages();
  }

  // Hands one owned reference of a new task to PostTask; false leaves it with the caller,
  // who releases it.
  bool Post(const std::string& name, bool throws = false) {
    auto* task = new RecordingTask(name, &journal, throws);
    if (manager->PostTask(task)) return true;
    kadrel::IZKType::Release(task);
    return false;
  }

  // Members are destroyed in reverse order: the manager goes first, while the journal its tasks
  // point to still exists, and the pool goes last.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  Journal journal;
  kadrel::ZKRef<AsyncEventManager> manager;
};

TEST_F(AsyncEventManagerTest, TasksFromAnotherThreadRunOnTheSetUpThreadInOrderOnceTheLoopTurns) {
  ASSERT_NE(manager->Window(), nullptr);
  std::thread poster([this] {
    // The fixture's pool was opened on the test thread, so the posting thread opens one of its
    // own.
    kadrel::base::AutoReleasePoolScope threadPool;
    EXPECT_TRUE(Post("one"));
    EXPECT_TRUE(Post("two"));
    EXPECT_TRUE(Post("three"));
  });
  // Joining first means all three posts are complete and the journal can be read without its lock.
  poster.join();
  EXPECT_TRUE(journal.runs.empty());  // posting never runs anything
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"one", "two", "three"}));
  for (std::thread::id thread : journal.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(journal.destroyed, 3);
}

TEST_F(AsyncEventManagerTest, ATaskPostedFromTheSetUpThreadWaitsForTheLoop) {
  EXPECT_TRUE(Post("later"));
  EXPECT_TRUE(journal.runs.empty());
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, std::vector<std::string>{"later"});
}

TEST_F(AsyncEventManagerTest, AThrowingTaskIsLoggedReleasedAndTheNextOneRuns) {
  EXPECT_TRUE(Post("fails", true));
  EXPECT_TRUE(Post("runs"));
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"fails", "runs"}));
  // The exception ends inside the window procedure, which logs it, so it does not unwind through
  // the message loop.
  EXPECT_TRUE(log->Has("ERROR Received Exception in DummyWndProc: task fails failed"));
  EXPECT_EQ(journal.destroyed, 2);
}

TEST_F(AsyncEventManagerTest, APostAfterDisposalIsRefusedAndTheTaskStaysTheCallers) {
  manager->Deactivate(nullptr);
  EXPECT_EQ(manager->Window(), nullptr);
  kadrel::ZKRef<RecordingTask> task(new RecordingTask("refused", &journal));
  EXPECT_FALSE(manager->PostTask(task.Get()));
  // The count of 1 is the test's own reference: a refused post neither keeps nor releases the
  // task.
  EXPECT_EQ(kadrel::IZKType::RetainCount(task.Get()), 1);
  EXPECT_TRUE(log->Has("WARN AsyncEventManager::PostTask could not post message because dummy window handle is null"));
  zorbel::test::PumpMessages();
  EXPECT_TRUE(journal.runs.empty());
}

TEST_F(AsyncEventManagerTest, TasksStillQueuedAtDisposalAreReleasedUnrun) {
  EXPECT_TRUE(Post("a"));
  EXPECT_TRUE(Post("b"));
  manager->Deactivate(nullptr);
  // Checked before pumping, so Deactivate itself must release the queued tasks rather than leave
  // that to the loop.
  EXPECT_EQ(journal.destroyed, 2);
  zorbel::test::PumpMessages();
  EXPECT_TRUE(journal.runs.empty());
}

TEST_F(AsyncEventManagerTest, OnlyTasksThatPostTaskQueuedAreRun) {
  HWND window = manager->Window();
  UINT id = AsyncEventManager::MessageId();
  ASSERT_NE(id, 0u);
  // A value that is no object at all, and a live task that was never handed to PostTask.
  PostMessageW(window, id, 0, static_cast<LPARAM>(0x1234));
  // The test keeps this reference, so a wrongly accepted message would show as an extra run or a
  // changed count.
  kadrel::ZKRef<RecordingTask> stranger(new RecordingTask("stranger", &journal));
  PostMessageW(window, id, 0, reinterpret_cast<LPARAM>(stranger.Get()));
  PostMessageW(window, id, 0, 0);
  // The same task object posted twice, one reference each, runs twice.
  auto* twice = new RecordingTask("twice", &journal);
  // The new object starts with one reference and this adds the second, so each of the two posts
  // has one to hand over. Two runs therefore end in a single destruction.
  kadrel::IZKType::Retain(twice);
  EXPECT_TRUE(manager->PostTask(twice));
  EXPECT_TRUE(manager->PostTask(twice));
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"twice", "twice"}));
  EXPECT_EQ(kadrel::IZKType::RetainCount(stranger.Get()), 1);
  EXPECT_EQ(journal.destroyed, 1);
}

TEST_F(AsyncEventManagerTest, OtherMessagesGoToTheDefaultProcedure) {
  HWND window = manager->Window();
  // SendMessageW calls the window procedure directly and returns its result, so no pumping is
  // needed to compare it with the default one.
  EXPECT_EQ(SendMessageW(window, WM_USER + 5, 1, 2), DefWindowProcW(window, WM_USER + 5, 1, 2));
}

TEST(AsyncEventManagerSetUp, ASecondSetUpAfterTeardownGetsAWindowAgain) {
  kadrel::base::AutoReleasePoolScope pool;
  // The second round starts with a new manager after the first was deactivated, so nothing the
  // first leaves in the process may block a new window.
  for (int round = 0; round < 2; ++round) {
    kadrel::ZKRef<AsyncEventManager> manager;
    AsyncEventManager::Create(manager.Out());
    manager->Activate(nullptr);
    EXPECT_NE(manager->Window(), nullptr) << round;
    manager->Deactivate(nullptr);
  }
}

}  // namespace
