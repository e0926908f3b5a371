/*
 * Checks the message each throw helper gives, how an exception holds its message and stack trace,
 * and how the fatal functions end the process. The message checks go through a template that runs
 * a callable, catches one chosen exception type and hands the message back as a std::string. Tests
 * that make exceptions or strings open a pool first, so that autoreleased objects have somewhere
 * to be queued. The death tests run their statement in a child process and match its error output
 * against a regular expression.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/Fatal.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/IZKStackTrace.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::base::ZKException;

// Exception must be named by the caller, while Thrower is deduced. A class derived from Exception
// is caught as well; an unrelated one passes through and fails the test.
template <class Exception, class Thrower>
std::string MessageOfThrown(Thrower thrower) {
  try {
    thrower();
  } catch (const Exception& error) {
    // A null message is given its own text, so that it can be told from an empty one. The text is
    // copied into the result while the exception that holds it is still alive.
    return error.Message() == nullptr ? "<null>" : error.Message()->UTF8String();
  }
  return "not thrown";
}

TEST(Exception, ThrowFunctionsGiveTheirKindAndMessage) {
  AutoReleasePoolScope pool;
  using namespace kadrel::base;
  // The helper sets an empty message, not a null one, which would come back as "<null>".
  EXPECT_EQ(MessageOfThrown<ZKNullPtr>([] { ThrowNullPtr(); }), "");
  EXPECT_EQ(MessageOfThrown<ZKOutOfMemory>([] { ThrowOutOfMemory(); }), "Out of memory");
  EXPECT_EQ(MessageOfThrown<ZKIllegalArgument>([] { ThrowNegativeSize(); }), "size < 0");
  // Both arguments are bad here, which shows that the length is checked before the pointer. With
  // length 3 only the null pointer is left to report.
  EXPECT_EQ(MessageOfThrown<ZKIllegalArgument>([] { ThrowBadLength(-1, nullptr); }), "length < 0");
  EXPECT_EQ(MessageOfThrown<ZKNullPtr>([] { ThrowBadLength(3, nullptr); }), "");
  EXPECT_EQ(MessageOfThrown<ZKIllegalState>([] { ThrowIllegalState("state %d", 4); }), "state 4");
  EXPECT_EQ(MessageOfThrown<ZKUnsupportedOperation>([] { ThrowUnsupportedOperation("no"); }), "no");
  EXPECT_EQ(MessageOfThrown<ZKException>([] { ThrowException("plain %s", "text"); }), "plain text");
  EXPECT_EQ(MessageOfThrown<ZKOutOfRange>([] { ThrowBadIndex(7, 3); }), "Index out of bounds 7  [0:3]");
  // The index reported for a bad range is its end, 2 + 5 = 7, when the start still fits. In the
  // next check the start 9 is itself past 4, so 9 is reported and not 10.
  EXPECT_EQ(MessageOfThrown<ZKOutOfRange>([] { ThrowBadRange({2, 5}, 4); }), "Index out of bounds 7  [0:4]");
  EXPECT_EQ(MessageOfThrown<ZKOutOfRange>([] { ThrowBadRange({9, 1}, 4); }), "Index out of bounds 9  [0:4]");
  EXPECT_EQ(MessageOfThrown<ZKException>([] { Throw(nullptr); }), "<null>");
}

TEST(Exception, CastFailureNamesBothClasses) {
  AutoReleasePoolScope pool;
  kadrel::IZKType* text = kadrel::data::MutableString::New(0);
  EXPECT_EQ(MessageOfThrown<kadrel::base::ZKBadCast>(
                [text] { kadrel::base::CheckedCast<kadrel::util::IZKStackTrace>(text); }),
            "Cannot cast <kadrel::data::MutableString> to <kadrel::util::IZKStackTrace>");
  EXPECT_EQ(kadrel::base::CheckedCast<kadrel::data::IZKString>(text), text);
  // Null casts to null without an exception, so callers need no check of their own before the
  // cast.
  EXPECT_EQ(kadrel::base::CheckedCast<kadrel::data::IZKString>(static_cast<kadrel::IZKType*>(nullptr)), nullptr);
}

TEST(Exception, MessageIsClonedAndCopiesShareMessageAndTrace) {
  AutoReleasePoolScope pool;
  kadrel::data::MutableString* text = kadrel::data::MutableString::New(0);
  text->InsertWideCString(0, u"before");
  ZKException error(text);
  // Clearing the source after the exception is made shows whether the exception kept its own copy.
  text->Clear();
  EXPECT_STREQ(error.Message()->UTF8String(), "before") << "a mutable message is copied";
  ZKException copy(error);
  EXPECT_EQ(copy.Message(), error.Message());
  EXPECT_EQ(copy.Trace(), error.Trace());
  ASSERT_NE(error.Trace(), nullptr);
  EXPECT_GT(error.Trace()->FrameCount(), 1);
  // An immutable string cannot change later, so the exception holds the same object and makes no
  // copy.
  kadrel::data::IZKString* immutable = kadrel::data::StringFromUTF8("shared");
  ZKException sharing(immutable);
  EXPECT_EQ(sharing.Message(), immutable);
}

// Must stay out of line: if it were inlined, the frame tested below would lie in the calling test
// and not in this function.
__attribute__((noinline)) ZKException MakeExceptionHere() { return ZKException(nullptr); }

TEST(Exception, TraceStartsAtTheCodeThatMadeTheException) {
  AutoReleasePoolScope pool;
  ZKException error = MakeExceptionHere();
  ASSERT_NE(error.Trace(), nullptr);
  auto start = reinterpret_cast<uintptr_t>(&MakeExceptionHere);
  auto inMaker = [start](const void* frame) {
    auto address = reinterpret_cast<uintptr_t>(frame);
    // A return address follows a call instruction, so it is never the function's first byte.
    // Testing that first also keeps the unsigned subtraction from wrapping. The 256 bytes are an
    // assumed upper bound for the size of this small function.
    return address > start && address - start < 256u;
  };
  // The first frame is a return address inside the function that made the exception, not in
  // the capture machinery. (AddressSanitizer's own backtrace can show one constructor frame
  // in front of it.)
  EXPECT_TRUE(inMaker(error.Trace()->Frame(0)) || inMaker(error.Trace()->Frame(1)));
  std::string described = kadrel::data::DescribeToString(error.Trace())->UTF8String();
  EXPECT_THAT(described, testing::MatchesRegex("(  +[0-9]+ 0x[0-9a-f]+\r\n)+"));
}

using FatalDeathTest = testing::Test;

TEST_F(FatalDeathTest, FatalFunctionsLogAndEndTheProcess) {
  EXPECT_DEATH(kadrel::base::FatalError("somewhere", "went wrong"),
               " : FATAL Fatal error in somewhere\r\n - went wrong\r\n");
  EXPECT_DEATH(kadrel::base::FatalUnknown("elsewhere"), " : FATAL Fatal error in elsewhere\r\n");
  // The pool and the throw are inside the statement, so they exist only in the child process. In
  // the pattern the plus sign repeats the space before it: the trace's first line is numbered 1
  // after some padding.
  EXPECT_DEATH(
      {
        AutoReleasePoolScope pool;
        try {
          kadrel::base::ThrowIllegalArgument("bad");
        } catch (const ZKException& error) {
          kadrel::base::FatalException("here", error);
        }
      },
      "Fatal error in here\r\nkadrel::base::ZKIllegalArgument: bad\r\nTrace: +1 0x");
}

}  // namespace
