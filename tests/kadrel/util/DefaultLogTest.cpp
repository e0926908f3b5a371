#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../RecordingLog.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"

namespace {

using kadrel::ZKRef;
using zorbel::test::RecordingLog;

TEST(DefaultLog, SetDefaultLogRefusesNullAndKeepsTheCurrentOne) {
  kadrel::util::IZKLog* before = kadrel::util::DefaultLog();
  EXPECT_THROW(kadrel::util::SetDefaultLog(nullptr), kadrel::base::ZKNullPtr);
  EXPECT_EQ(kadrel::util::DefaultLog(), before);
}

// Threads keep logging while the default log is replaced again and again: no thread may use a
// log that was freed meanwhile (the sanitizer builds check it).
TEST(DefaultLog, SwappingWhileOtherThreadsLogFreesNothingInUse) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 2; ++t) {
    loggers.emplace_back([&] {
      kadrel::base::AutoReleasePoolScope pool;
      while (!stop) kadrel::util::LogInfo("busy %d", 1);
    });
  }
  RecordingLog* last = nullptr;
  for (int i = 0; i < 500; ++i) {
    ZKRef<RecordingLog> log(new RecordingLog());
    kadrel::util::SetDefaultLog(log.Get());
    last = log.Get();
  }
  // The swapper dropped its own references; a log that was the default stays alive.
  kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
  EXPECT_GE(kadrel::IZKType::RetainCount(last), 1);
  stop = true;
  for (auto& logger : loggers) logger.join();
  EXPECT_EQ(kadrel::util::DefaultLog(), kadrel::util::NullLog::Instance());
}

}  // namespace
