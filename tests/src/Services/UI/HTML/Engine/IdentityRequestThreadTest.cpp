/*
 * Checks the thread that runs commands on behalf of waiting workers: where commands run, whether
 * COM is ready there, and what start and stop do to pending work. Each test starts the thread,
 * sends ProbeCommand objects through RunOnKyroThread from a separate worker, and reads the probe's
 * fields afterwards. The thread is shared by the whole process, so each test ends by stopping it.
 * Since it is not ready as soon as the start returns, tests that need a command to run first call
 * RunOnceReady.
 */
#include "Services/UI/HTML/Engine/IdentityRequestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Services/UI/HTML/Engine/ICommand.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

using namespace std::chrono_literals;
using quaxo::services::ui::html::CommandResultKind;
using quaxo::services::ui::html::ICommand;
using quaxo::services::ui::html::RunOnKyroThread;
using quaxo::services::ui::html::StartKyroCallThread;
using quaxo::services::ui::html::StopKyroCallThread;

// Records where it ran; may be held inside Execute until released.
class ProbeCommand final : public ICommand {
 public:
  // The result starts as an error, so a command that was dropped unrun can be told from one that
  // succeeded.
  ProbeCommand() : ICommand(nullptr, CommandResultKind::code, ZorbelErrorCode_internalError) {}
  void Execute() override {
    ranOn = std::this_thread::get_id();
    // CoInitializeEx gives S_FALSE only if this thread had already initialised COM in the same
    // mode; a first initialisation would give S_OK. The CoUninitialize below balances this extra
    // call.
    comAlready = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_FALSE;
    CoUninitialize();
    // Set after ranOn and comAlready, so whoever sees it true can read both, even while the
    // command is held.
    entered = true;
    while (hold) std::this_thread::sleep_for(1ms);
    m_codeResult = ZorbelErrorCode_success;
    if (raise) throw std::runtime_error("raised");
  }
  std::atomic<std::thread::id> ranOn{};
  std::atomic<bool> comAlready{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> hold{false};
  bool raise = false;
};

// Runs the command from a worker thread as the request frame does: the worker keeps its own
// reference and gives the message one more.
bool RunFromWorker(ProbeCommand* command) {
  // False means the worker was still blocked after ten seconds. The future of std::async joins in
  // its destructor, so the function returns only when the worker has ended.
  std::future<void> worker = std::async(std::launch::async, [command] {
    kadrel::base::AutoReleasePoolScope pool;
    // The extra reference is given away with the call; the caller's own keeps the command readable
    // afterwards.
    RunOnKyroThread(kadrel::IZKType::Retain(command));
  });
  return worker.wait_for(10s) == std::future_status::ready;
}

// The thread makes its window after the start returns; wait until a command gets through.
std::thread::id RunOnceReady() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // A fresh command for each try, because one sent too early is released without running and
    // leaves entered false.
    kadrel::ZKRef<ProbeCommand> command(new ProbeCommand);
    EXPECT_TRUE(RunFromWorker(command.Get()));
    if (command->entered) return command->ranOn;
    std::this_thread::sleep_for(5ms);
  }
  // The default id belongs to no thread, so callers compare with it to detect that no command got
  // through.
  return {};
}

TEST(IdentityRequestThread, CommandsRunOnItsOwnThreadWithCom) {
  ASSERT_TRUE(StartKyroCallThread());
  std::thread::id first = RunOnceReady();
  ASSERT_NE(first, std::thread::id());
  EXPECT_NE(first, std::this_thread::get_id());
  // A second start changes nothing.
  ASSERT_TRUE(StartKyroCallThread());
  kadrel::ZKRef<ProbeCommand> command(new ProbeCommand);
  ASSERT_TRUE(RunFromWorker(command.Get()));
  // The same id as before shows that the second start did not replace the running thread.
  EXPECT_EQ(command->ranOn.load(), first);
  EXPECT_TRUE(command->comAlready);
  EXPECT_EQ(command->GetCodeResult(), ZorbelErrorCode_success);
  EXPECT_EQ(kadrel::IZKType::RetainCount(command.Get()), 1);  // the message's reference went
  // A command that raises still wakes its worker.
  kadrel::ZKRef<ProbeCommand> raising(new ProbeCommand);
  // A plain bool is enough, as it is set before the worker starts.
  raising->raise = true;
  EXPECT_TRUE(RunFromWorker(raising.Get()));
  EXPECT_TRUE(raising->entered);
  StopKyroCallThread();
}

TEST(IdentityRequestThread, StartStopStartMakesANewThread) {
  ASSERT_TRUE(StartKyroCallThread());
  EXPECT_NE(RunOnceReady(), std::thread::id());
  StopKyroCallThread();
  // After the stop nothing runs: the command is released unrun.
  kadrel::ZKRef<ProbeCommand> late(new ProbeCommand);
  // The worker must come back at once even with no thread to serve it.
  EXPECT_TRUE(RunFromWorker(late.Get()));
  EXPECT_FALSE(late->entered);
  EXPECT_EQ(late->GetCodeResult(), ZorbelErrorCode_internalError);
  EXPECT_EQ(kadrel::IZKType::RetainCount(late.Get()), 1);
  ASSERT_TRUE(StartKyroCallThread());
  // Not compared with the first id, since the system may reuse the id of a finished thread.
  std::thread::id second = RunOnceReady();
  EXPECT_NE(second, std::thread::id());
  StopKyroCallThread();
}

TEST(IdentityRequestThread, StopRightAfterStartIsNotLost) {
  // No waiting between start and stop, so the stop can arrive before the thread has its window.
  // The start after the loop shows that no round left things stuck.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(StartKyroCallThread());
    StopKyroCallThread();
  }
  ASSERT_TRUE(StartKyroCallThread());
  EXPECT_NE(RunOnceReady(), std::thread::id());
  StopKyroCallThread();
}

TEST(IdentityRequestThread, StopWhileAWorkerWaitsReturnsTheWorker) {
  ASSERT_TRUE(StartKyroCallThread());
  // The thread must be ready first, or the held command would be dropped and entered never set.
  ASSERT_NE(RunOnceReady(), std::thread::id());
  kadrel::ZKRef<ProbeCommand> command(new ProbeCommand);
  command->hold = true;
  ProbeCommand* raw = command.Get();
  std::future<void> worker = std::async(std::launch::async, [raw] {
    kadrel::base::AutoReleasePoolScope pool;
    RunOnKyroThread(kadrel::IZKType::Retain(raw));
  });
  // Waits about two seconds at least before giving up, so the stop below comes while the command
  // is inside Execute.
  for (int i = 0; i < 2000 && !command->entered; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(command->entered);
  // Returns although the command is still held: the hold is only lifted further down on this same
  // thread.
  StopKyroCallThread();
  EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout);  // still running its command
  command->hold = false;
  EXPECT_EQ(worker.wait_for(10s), std::future_status::ready);
}

TEST(IdentityRequestThread, WithoutComTheThreadEndsAndRunsNothing) {
  // COM initialisation now fails, so the new thread cannot get as far as serving commands.
  Win32PosixTestFailCoInitialize(E_FAIL);
  ASSERT_TRUE(StartKyroCallThread());
  // Repeated over about a tenth of a second, so a thread that came up late would be caught running
  // a command.
  for (int attempt = 0; attempt < 50; ++attempt) {
    kadrel::ZKRef<ProbeCommand> command(new ProbeCommand);
    EXPECT_TRUE(RunFromWorker(command.Get()));
    EXPECT_FALSE(command->entered);
    std::this_thread::sleep_for(2ms);
  }
  // Restored so that threads started by later tests can initialise COM again.
  Win32PosixTestFailCoInitialize(S_OK);
  StopKyroCallThread();
}

}  // namespace
