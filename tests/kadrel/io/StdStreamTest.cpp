/*
 * Captures standard error around direct writes to the stream and around the default log, then
 * compares the captured text.
 */
#include <gtest/gtest.h>

#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/StdStream.h"
#include "kadrel/util/Log.h"

namespace {

using kadrel::io::StdStream;

TEST(StdStream, WritesReachStandardError) {
  StdStream* stream = StdStream::StdErr();
  EXPECT_EQ(stream, StdStream::StdErr());
  EXPECT_EQ(kadrel::IZKType::RetainCount(stream), 666);
  EXPECT_NE(stream->Handle(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(stream->Write("abc", 3), 3);
  stream->Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc");
}

TEST(StdStream, DefaultLogWritesItsLinesThere) {
  kadrel::base::AutoReleasePoolScope pool;
  testing::internal::CaptureStderr();
  kadrel::util::LogInfo("%@ %d", static_cast<kadrel::IZKType*>(KADREL_LITERAL("line")), 1);
  kadrel::util::LogDebug("not at INFO");
  std::string text = testing::internal::GetCapturedStderr();
  // The time stamp differs on each run, so a sample line supplies only the length, which also
  // shows that the debug line added nothing. The stamp takes 23 characters (10 + 1 + 12), and the
  // text after it must match exactly.
  EXPECT_EQ(text.size(), std::string("2024-05-01 10:00:00:123 : INFO  line 1\r\n").size());
  EXPECT_EQ(text.substr(23), " : INFO  line 1\r\n");
}

}  // namespace
