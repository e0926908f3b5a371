/*
 * Checks how exported functions turn failures into error codes and log lines. CheckOrThrow and
 * ThrowZorbelException raise an exception carrying a code and a message; RunExport wraps a body,
 * tests the set-up flag and the required pointers first, and converts whatever the body throws. An
 * ExportFrame supplies the function name for the log and the options that change this handling.
 */
#include <gtest/gtest.h>

#include "Internal/ExportFrame.h"
#include "Internal/ZorbelException.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::internal::CheckOrThrow;
using quaxo::internal::ExportFrame;
using quaxo::internal::RunExport;
using quaxo::internal::ZorbelException;

TEST(ZorbelException, CheckOrThrowFormatsTheMessageOnlyWhenTheConditionFails) {
  kadrel::base::AutoReleasePoolScope pool;
  EXPECT_NO_THROW(CheckOrThrow(true, 22, "never %d", 1));
  try {
    CheckOrThrow(false, 22, "Extension not found: %@ (%d)", kadrel::data::StringFromUTF8("com.x"), 7);
    // Without this, a CheckOrThrow that failed to throw would pass unnoticed.
    FAIL() << "no exception";
  } catch (const ZorbelException& failure) {
    EXPECT_EQ(failure.Code(), 22);
    EXPECT_STREQ(failure.Message()->UTF8String(), "Extension not found: com.x (7)");
  }
  try {
    quaxo::internal::ThrowZorbelException(38, "Service is NULL");
  } catch (const ZorbelException& failure) {
    ZorbelException copy = failure;  // copies share the message and keep the code
    EXPECT_EQ(copy.Code(), 38);
    EXPECT_STREQ(copy.Message()->UTF8String(), "Service is NULL");
  }
}

TEST(ExportFrame, CodesAndErrorLinesOfEachWayOut) {
  zorbel::test::LogCapture log;
  ExportFrame frame(__FILE__, "ZorbelTestExport");
  const char* present = "x";

  // With the set-up flag false the result is 38, not the 0 the body would return.
  EXPECT_EQ(RunExport(frame, false, {present}, [] { return 0; }), 38);
  EXPECT_TRUE(log->Has("ERROR ZorbelTestExport: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"));

  // The flag shows that one null among the required pointers stops the call before the body runs.
  bool ran = false;
  EXPECT_EQ(RunExport(frame, true, {present, nullptr},
                      [&] {
                        ran = true;
                        return 0;
                      }),
            24);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(log->Has("ERROR ZorbelTestExport: ZorbelErrorCode_invalidParam (Invalid Input Params)"));

  EXPECT_EQ(RunExport(frame, true, {present}, [] { return 0; }), 0);
  // The return type is spelled out because a lambda that only throws would otherwise deduce void.
  EXPECT_EQ(RunExport(frame, true, {}, []() -> ZorbelErrorCode { quaxo::internal::ThrowZorbelException(22, "gone"); }),
            22);
  EXPECT_TRUE(log->Has("ERROR ZorbelTestExport: ZorbelErrorCode_extensionNotFound (gone)"));

  // A foundation exception without the export's own foundation catch: the catch-all, 40.
  EXPECT_EQ(RunExport(frame, true, {}, []() -> ZorbelErrorCode { kadrel::base::ThrowIllegalState("broken"); }), 40);
  EXPECT_TRUE(log->Has("ERROR ZorbelTestExport: Unknown Exception occured"));
  EXPECT_EQ(RunExport(frame, true, {}, []() -> ZorbelErrorCode { throw 5; }), 40);
  // Both the foundation exception and the thrown int log this same line, hence two.
  EXPECT_EQ(log->Count("ERROR ZorbelTestExport: Unknown Exception occured"), 2);

  ExportFrame withFoundationCatch(__FILE__, "ZorbelOther");
  // With this option the foundation exception's own message is logged instead of the generic line,
  // while the result stays 40.
  withFoundationCatch.catchFoundation = true;
  EXPECT_EQ(RunExport(withFoundationCatch, true, {},
                      []() -> ZorbelErrorCode { kadrel::base::ThrowIllegalState("broken %d", 3); }),
            40);
  EXPECT_TRUE(log->Has("ERROR ZorbelOther: broken 3"));

  ExportFrame ownStart(__FILE__, "ZorbelEvents");
  // An unrecognised exception leaves the start value as the result: 0 here, where the frames above
  // gave 40.
  ownStart.startValue = 0;
  EXPECT_EQ(RunExport(ownStart, true, {}, []() -> ZorbelErrorCode { throw 1; }), 0);
}

TEST(ExportFrame, FailingStartAndEndLinesDoNotChangeTheResult) {
  ExportFrame frame(__FILE__, "ZorbelTestExport");
  // Both hooks throw around a body that succeeds. The first must not stop the body from running,
  // and the second must not replace its 7.
  frame.startLine = [] { throw 1; };
  frame.endLine = [](ZorbelErrorCode) { throw 2; };
  EXPECT_EQ(RunExport(frame, true, {}, [] { return 7; }), 7);
}

}  // namespace
