/*
 * Drives the process-wide script queue with commands that write their names into a journal, so a
 * test can compare what ran, in which order, and how many commands were destroyed. Adding a
 * command runs nothing by itself: the queue announces its front command to the owner's window, and
 * the command runs when the test thread pumps its messages. The fake extensions keep the
 * announcements they receive. All tests share the one queue, so each must leave it empty, which
 * the fixture checks at its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/MessagePump.h"
#include "tests/src/Services/UI/HTML/Engine/FakeHtmlExtension.h"

namespace {

using quaxo::services::ui::html::CommandResultKind;
using quaxo::services::ui::html::ICommand;
using quaxo::services::ui::html::IHtmlExtension;
using quaxo::services::ui::html::JSEvalScriptQueue;
using zorbel::test::FakeHtmlExtension;

// What the commands report. Names go in under the lock, since a test may look at the list while
// other threads are still adding commands; the count of destroyed commands is atomic and needs no
// lock.
struct Journal {
  std::mutex lock;
  std::vector<std::string> runs;
  std::atomic<int> destroyed{0};
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    runs.push_back(name);
  }
};

// Holds a plain pointer to the journal and uses it even in its destructor, so the journal must
// outlive every command made with it.
class RecordingCommand final : public ICommand {
 public:
  RecordingCommand(IHtmlExtension* owner, std::string name, Journal* journal, bool throws = false)
      : ICommand(owner, CommandResultKind::none), m_name(std::move(name)), m_journal(journal), m_throws(throws) {}
  void Execute() override {
    m_journal->Add(m_name);
    // Runs after the name is recorded, so anything it queues comes later in the journal. The throw
    // comes last, so a failing command still counts as run.
    if (m_then) m_then();
    if (m_throws) throw std::runtime_error("command failed");
  }
  std::function<void()> m_then;

 private:
  // Private, so that a command can neither live on the stack nor be deleted directly. The count
  // rises only when the last reference is released, which shows whether the queue let go of it.
  ~RecordingCommand() override { ++m_journal->destroyed; }
  std::string m_name;
  Journal* m_journal;
  bool m_throws;
};

class JSEvalScriptQueueTest : public ::testing::Test {
 protected:
  JSEvalScriptQueueTest()
      : first(new FakeHtmlExtension("com.test.first")), second(new FakeHtmlExtension("com.test.second")) {}
  // Pumps while the members still exist, because a command left in the queue would otherwise write
  // to a destroyed journal during a later test.
  ~JSEvalScriptQueueTest() override {
    zorbel::test::PumpMessages();
    EXPECT_EQ(queue->Front(), nullptr) << "a test left commands queued";
  }

  // The caller's reference passes to the queue with AddCommand: no test releases a command, yet
  // the destroyed count is expected to reach the number added.
  RecordingCommand* Command(FakeHtmlExtension* owner, const std::string& name, bool throws = false) {
    return new RecordingCommand(owner, name, &journal, throws);
  }

  JSEvalScriptQueue* queue = JSEvalScriptQueue::Instance();
  Journal journal;
  kadrel::ZKRef<FakeHtmlExtension> first;
  kadrel::ZKRef<FakeHtmlExtension> second;
};

TEST_F(JSEvalScriptQueueTest, OnlyTheFrontIsAnnouncedAndTheNextGoesToItsOwnWindow) {
  RecordingCommand* a = Command(first.Get(), "a");
  RecordingCommand* b = Command(second.Get(), "b");
  queue->AddCommand(a);
  queue->AddCommand(b);
  EXPECT_EQ(queue->Front(), a);
  // Nothing runs before the host's loop does.
  EXPECT_TRUE(journal.runs.empty());

  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"a", "b"}));
  // The announcement carries the command's address. Both commands are gone by now, so the pointers
  // are only compared and must not be followed.
  EXPECT_EQ(first->queuedAnnouncements, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(a)}));
  EXPECT_EQ(second->queuedAnnouncements, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(b)}));
  EXPECT_EQ(journal.destroyed, 2);
}

TEST_F(JSEvalScriptQueueTest, RaisingCommandIsLoggedRemovedAndTheNextStillRuns) {
  zorbel::test::LogCapture log;
  queue->AddCommand(Command(first.Get(), "fails", true));
  queue->AddCommand(Command(first.Get(), "next"));
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"fails", "next"}));
  EXPECT_EQ(journal.destroyed, 2);
  // Exactly one entry: the exception ends inside the queue, and the command after it adds no error
  // of its own.
  EXPECT_EQ(log->Count("ERROR Received Exception in JSEvalScriptQueue::ExecuteCommand"), 1);
}

TEST_F(JSEvalScriptQueueTest, RemoveCommandsOfSparesTheFrontAndOtherExtensions) {
  RecordingCommand* front = Command(first.Get(), "first-front");
  queue->AddCommand(front);
  queue->AddCommand(Command(second.Get(), "second-1"));
  queue->AddCommand(Command(first.Get(), "first-2"));
  queue->AddCommand(Command(first.Get(), "first-3"));

  EXPECT_EQ(queue->FindCommandOf(first.Get()), front);
  queue->RemoveCommandsOf(first.Get());
  // Nothing has been pumped yet, so these two are first-2 and first-3, dropped without running.
  // The front stays although it has the same owner, because its announcement is already on its
  // way.
  EXPECT_EQ(journal.destroyed, 2);
  EXPECT_EQ(queue->Front(), front);
  EXPECT_EQ(queue->FindCommandOf(first.Get()), front);

  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"first-front", "second-1"}));
  EXPECT_EQ(queue->FindCommandOf(first.Get()), nullptr);
}

TEST_F(JSEvalScriptQueueTest, FindCommandOfLooksPastOtherOwners) {
  queue->AddCommand(Command(first.Get(), "a"));
  RecordingCommand* b = Command(second.Get(), "b");
  queue->AddCommand(b);
  // The front belongs to the first extension, so the search has to go on to the second entry.
  EXPECT_EQ(queue->FindCommandOf(second.Get()), b);
  zorbel::test::PumpMessages();
}

TEST_F(JSEvalScriptQueueTest, EmptyQueueAndNullCommandDoNothing) {
  queue->ExecuteCommand();
  queue->AddCommand(nullptr);
  EXPECT_EQ(queue->Front(), nullptr);
  // Neither call may post a message; one left over would make the pump return more than zero.
  EXPECT_EQ(zorbel::test::PumpMessages(), 0);
}

TEST_F(JSEvalScriptQueueTest, RunningCommandKeepsItsPlaceAndMayQueueMore) {
  RecordingCommand* outer = Command(first.Get(), "outer");
  outer->m_then = [&] {
    // While it runs the command is still the front, and the lock is not held.
    EXPECT_EQ(queue->Front(), outer);
    // The running command belongs to this very owner. It survives because the front is spared;
    // otherwise it would be destroyed in the middle of its own Execute.
    queue->RemoveCommandsOf(first.Get());
    queue->AddCommand(Command(second.Get(), "added while running"));
  };
  queue->AddCommand(outer);
  zorbel::test::PumpMessages();
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"outer", "added while running"}));
  // The add during the run did not announce a second front: one message per command.
  EXPECT_EQ(first->queuedAnnouncements.size() + second->queuedAnnouncements.size(), 2u);
}

TEST_F(JSEvalScriptQueueTest, CommandsAddedFromManyThreadsRunOnceEachInArrivalOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  // Made here, added there: commands are made under the engine request lock, one at a time.
  std::vector<std::vector<RecordingCommand*>> made(kThreads);
  // Even threads add for the first extension and odd ones for the second. A name is thread:index,
  // so "2:7" is the eighth command of thread 2.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i)
      made[t].push_back(Command(t % 2 == 0 ? first.Get() : second.Get(), std::to_string(t) + ":" + std::to_string(i)));
  std::vector<std::thread> adders;
  for (int t = 0; t < kThreads; ++t) {
    adders.emplace_back([&, t] {
      for (RecordingCommand* command : made[t]) queue->AddCommand(command);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Pumps while the threads are still adding, so commands arrive at an empty queue as well as at a
  // busy one.
  for (;;) {
    zorbel::test::PumpMessages();
    {
      std::lock_guard<std::mutex> hold(journal.lock);
      if (journal.runs.size() == static_cast<size_t>(kThreads * kPerThread)) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "queued commands did not all run";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& adder : adders) adder.join();
  zorbel::test::PumpMessages();

  EXPECT_EQ(journal.destroyed, kThreads * kPerThread);
  EXPECT_EQ(first->queuedAnnouncements.size() + second->queuedAnnouncements.size(),
            static_cast<size_t>(kThreads * kPerThread));
  // Holds the index expected next from each thread. The order "0:0", "1:0", "0:1" passes, as
  // threads may interleave freely, but "0:1" before "0:0" fails, and so does a command that ran
  // twice.
  std::vector<int> next(kThreads, 0);
  for (const std::string& run : journal.runs) {
    const int t = std::stoi(run.substr(0, run.find(':')));
    EXPECT_EQ(run, std::to_string(t) + ":" + std::to_string(next[t])) << "one thread's commands out of order";
    ++next[t];
  }
}

}  // namespace
