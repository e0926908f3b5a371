// The exported identity functions through a real set-up, with a stand-in identity service
// registered through the core's service locator (nothing in the library registers one).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Internal/ZorbelException.h"
#include "Services/Core/IServiceLocator.h"
#include "Zorbel.h"
#include "ZorbelCore.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/FakeKyroService.h"
#include "tests/src/HostRecords.h"

namespace {

using zorbel::test::FakeKyroService;

// Distinct values the exports pass on without reading: argument n is kBase + n.
constexpr uintptr_t kBase = 0x5a000;
// Makes a recognisable pointer out of a number, so that Arg(2) is the address 0x5a002. Nothing is
// stored there, so such a value may be compared or passed on but never dereferenced.
template <class T = ZorbelKyroValue>
T Arg(uintptr_t n) {
  return reinterpret_cast<T>(kBase + n);
}
// Builds the expected argument list to match Arg. The numbers 0 and 1 stay as they are because
// they stand for a bool, so {2, 3, 1} becomes 0x5a002, 0x5a003, 1.
std::vector<uintptr_t> Args(std::initializer_list<uintptr_t> numbers) {
  std::vector<uintptr_t> values;
  for (uintptr_t n : numbers) values.push_back(n <= 1 ? n : kBase + n);
  return values;
}

// The endpoint has to be real, readable text, unlike the other arguments: an empty endpoint
// reaches the service as null, so the export has to look at its first character.
const char* kEndpoint = "https://id.example";

// One row for each export under test: how to call it, and which operation and arguments the fake
// service must then record. The name doubles as the prefix of the expected log line, so it has to
// match the export exactly.
struct Export {
  const char* name;
  std::function<int32_t()> call;
  const char* operation;
  std::vector<uintptr_t> arguments;  // as the service receives them
};

// Where an operation ends in a slash and a number, that number is the count of arguments, as in
// LogoutUser/5 with the values 2 to 6. Each argument gets its own number, so two swapped arguments
// show up as a mismatch.
std::vector<Export> Exports() {
  using S = const char*;
  return {
      {"ZorbelKyroConnect", [] { return ZorbelKyroConnect(Arg<S>(2), Arg<char**>(3)); }, "Connect", Args({2, 3})},
      {"ZorbelKyroConnectWithEndpoint",
       [] { return ZorbelKyroConnectWithEndpoint(Arg<S>(2), kEndpoint, Arg<char**>(4)); },
       "ConnectWithEndpoint",
       {kBase + 2, reinterpret_cast<uintptr_t>(kEndpoint), kBase + 4}},
      {"ZorbelKyroDisconnect", [] { return ZorbelKyroDisconnect(Arg<S>(2), Arg<S>(3)); }, "Disconnect", Args({2, 3})},
      {"ZorbelKyroFetchAccounts",
       [] { return ZorbelKyroFetchAccounts(Arg<S>(2), Arg<S>(3), Arg<S>(4), Arg<char**>(5)); }, "FetchAccounts",
       Args({2, 3, 4, 5})},
      {"ZorbelKyroFetchAccessTokenWithStatus",
       [] {
         return ZorbelKyroFetchAccessTokenWithStatus(Arg(2), Arg(3), Arg(4), Arg(5), Arg(6), Arg(7), Arg(8), Arg(9));
       },
       "FetchAccessTokenWithStatus", Args({2, 3, 4, 5, 6, 7, 8, 9})},
      {"ZorbelKyroFetchAccessToken",
       [] { return ZorbelKyroFetchAccessToken(Arg(2), Arg(3), Arg(4), Arg(5), Arg(6), Arg(7), Arg(8), Arg(9)); },
       "FetchAccessToken/8", Args({2, 3, 4, 5, 6, 7, 8, 9})},
      {"ZorbelKyroFetchContinueToken",
       [] {
         return ZorbelKyroFetchContinueToken(Arg(2), Arg(3), Arg(4), Arg(5), Arg(6), Arg(7), Arg(8), Arg(9), Arg(10));
       },
       "FetchContinueToken/9", Args({2, 3, 4, 5, 6, 7, 8, 9, 10})},
      {"ZorbelKyroSetProxyCredentials", [] { return ZorbelKyroSetProxyCredentials(Arg<S>(2), Arg<S>(3), Arg<S>(4)); },
       "SetProxyCredentials", Args({2, 3, 4})},
      {"ZorbelKyroLogoutUser", [] { return ZorbelKyroLogoutUser(Arg(2), Arg(3), Arg(4), Arg(5), Arg(6)); },
       "LogoutUser/5", Args({2, 3, 4, 5, 6})},
      {"ZorbelKyroFetchUserProfileData",
       [] { return ZorbelKyroFetchUserProfileData(Arg<S>(2), Arg<S>(3), Arg<S>(4), Arg<char**>(5)); },
       "FetchUserProfileData", Args({2, 3, 4, 5})},
      {"ZorbelKyroAttemptSSOJumpWorkflows",
       [] {
         // The third argument is a real bool, so the numbering skips 4 and the expected list holds
         // a plain 1 in that place.
         return ZorbelKyroAttemptSSOJumpWorkflows(Arg(2), Arg(3), true, Arg(5), Arg(6), Arg(7), Arg(8), Arg(9), Arg(10),
                                                  Arg(11), Arg(12), Arg(13), Arg(14));
       },
       "AttemptSSOJumpWorkflows/13", Args({2, 3, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})},
  };
}

using zorbel::test::HostRecords;

// Takes the same exports through four states in order: before set-up, set up without a service,
// with a service, and after termination. The order matters because the library's state is shared
// by the whole process.
TEST(ZorbelKyroExportsTest, ResultsBeforeSetUpWithoutAServiceAndWithOne) {
  const std::vector<Export> exports = Exports();
  {
    zorbel::test::LogCapture log;
    for (const Export& each : exports) {
      // Without set-up each export returns 156 and names itself in the log, so a caller can tell
      // which function came too early.
      EXPECT_EQ(each.call(), 156) << each.name;
      EXPECT_TRUE(log->Has(std::string("ERROR ") + each.name +
                           ": ZorbelErrorCode_internalError (ZorbelSetup must be called first)"))
          << each.name;
    }
  }

  // The host records are declared ahead of set-up and last until the end of the test, so the
  // addresses given to ZorbelSetup stay valid past ZorbelTerminate.
  HostRecords records;
  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  {
    zorbel::test::LogCapture log;
    for (const Export& each : exports) {
      // Once set up, a missing service no longer counts as an internal error: the result changes
      // from 156 to 65535 and the log text becomes the general one.
      EXPECT_EQ(each.call(), 65535) << each.name;
      EXPECT_TRUE(log->Has(std::string("ERROR ") + each.name + ": Unknown Exception occured")) << each.name;
    }
  }

  // The pool must outlive the last use of the fake. It holds one of the two references counted
  // below, which keeps the fake readable after ZorbelTerminate.
  kadrel::base::AutoReleasePoolScope pool;
  FakeKyroService* fake = FakeKyroService::New();
  quaxo::internal::Zorbel::Instance()->Locator()->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(),
                                                                  fake);
  EXPECT_EQ(fake->activations, 1);

  struct Outcome {
    const char* what;
    std::function<void()> failure;  // null: the service answers
    int32_t expected;
  };
  // Only code 24 has a result of its own here, 2. The other two Zorbel codes, 38 and 22, both come
  // out as 156, while exceptions of other kinds, from the foundation or the standard library,
  // become 65535.
  const Outcome outcomes[] = {
      {"answer", nullptr, 1234},
      {"invalid argument", [] { quaxo::internal::ThrowZorbelException(24, "bad"); }, 2},
      {"internal error", [] { quaxo::internal::ThrowZorbelException(38, "down"); }, 156},
      {"not found", [] { quaxo::internal::ThrowZorbelException(22, "gone"); }, 156},
      {"foundation failure", [] { kadrel::base::ThrowIllegalState("broken"); }, 65535},
      {"other failure", [] { throw std::logic_error("x"); }, 65535},
  };
  for (const Outcome& outcome : outcomes) {
    fake->result = 1234;
    // Assigning the null function of the first row leaves the fake without a failure, so it
    // answers with the 1234 set above.
    fake->failure = outcome.failure;
    for (const Export& each : exports) {
      // Cleared before each call, so the single entry checked below belongs to this export. A
      // throwing service must still have recorded its call, which shows that the error came from
      // the service and not from an earlier check.
      fake->calls.clear();
      EXPECT_EQ(each.call(), outcome.expected) << each.name << ", " << outcome.what;
      // This has to stop the test on a mismatch, since the next lines index the first entry.
      ASSERT_EQ(fake->calls.size(), 1u) << each.name;
      EXPECT_EQ(fake->calls[0].operation, each.operation);
      EXPECT_EQ(fake->calls[0].arguments, each.arguments) << each.name;
    }
  }
  // Released again by every export: the locator and this pool hold the only references.
  EXPECT_EQ(kadrel::IZKType::RetainCount(fake), 2);

  ASSERT_EQ(ZorbelTerminate(), 0);
  zorbel::test::LogCapture log;
  fake->calls.clear();
  // After termination the result is 156 again, as before set-up, and the empty call list proves
  // that the fake was not reached although it still exists.
  EXPECT_EQ(ZorbelKyroConnect("x", nullptr), 156);
  EXPECT_TRUE(fake->calls.empty());
}

// Covers the two conversions that the table above can't show: an empty endpoint, and a false flag.
TEST(ZorbelKyroExportsTest, EmptyEndpointBecomesNullAndTheFlagStaysABool) {
  HostRecords records;
  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  kadrel::base::AutoReleasePoolScope pool;
  FakeKyroService* fake = FakeKyroService::New();
  quaxo::internal::Zorbel::Instance()->Locator()->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(),
                                                                  fake);
  const char* empty = "";
  // A single space is not empty, so its pointer must arrive unchanged. Only "" and null are
  // expected as 0.
  const char* blank = " ";
  char* reference = nullptr;
  ZorbelKyroConnectWithEndpoint("ext", empty, &reference);
  ZorbelKyroConnectWithEndpoint("ext", blank, &reference);
  ZorbelKyroConnectWithEndpoint("ext", nullptr, &reference);
  // The flag is the third argument, hence index 2 below. False must arrive as 0, the counterpart
  // of the 1 expected for true in the first test.
  ZorbelKyroAttemptSSOJumpWorkflows(nullptr, nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(fake->calls.size(), 4u);
  EXPECT_EQ(fake->calls[0].arguments[1], 0u);
  EXPECT_EQ(fake->calls[1].arguments[1], reinterpret_cast<uintptr_t>(blank));
  EXPECT_EQ(fake->calls[2].arguments[1], 0u);
  EXPECT_EQ(fake->calls[3].arguments[2], 0u);
  ASSERT_EQ(ZorbelTerminate(), 0);
}

}  // namespace
