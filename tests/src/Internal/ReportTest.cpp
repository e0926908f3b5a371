/*
 * Checks that ReportError writes its formatted line to the default log, and to the shared buffer
 * as well once buffering is enabled, each independent of the other.
 */
#include <gtest/gtest.h>

#include "Internal/Report.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/CapturingLog.h"

namespace {

using kadrel::util::ZKBufferLogger;

TEST(Report, GoesToTheDefaultLogAndOnlyWithTracingToTheBuffer) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  quaxo::internal::ReportError("first %d", 1);
  EXPECT_TRUE(log->Has("ERROR first 1"));
  EXPECT_EQ(ZKBufferLogger::Instance()->Text().find("first 1"), std::string::npos);

  // Has to come after the check for "first 1", which relies on the buffer still being off when
  // that line was reported.
  ZKBufferLogger::Enable();
  quaxo::internal::ReportError("second %d", 2);
  EXPECT_TRUE(log->Has("ERROR second 2"));
  EXPECT_NE(ZKBufferLogger::Instance()->Text().find("ERROR second 2"), std::string::npos);

  log->SetFailing(true);  // a failing log does not stop the buffer's line or the caller
  quaxo::internal::ReportError("third");
  EXPECT_NE(ZKBufferLogger::Instance()->Text().find("ERROR third"), std::string::npos);
}

}  // namespace
