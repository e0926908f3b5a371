// The frame of the identity exports against a stand-in identity service in a service locator,
// the way the core looks it up.
#include "KyroExport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Internal/ZorbelException.h"
#include "Services/Core/ServiceLocator.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/FakeKyroService.h"

namespace {

using quaxo::internal::RunKyroExport;
using quaxo::services::core::ServiceLocator;
using quaxo::services::zorbel::IKyroService;
using zorbel::test::FakeKyroService;

// Expected for any failure that is not a Zorbel exception. The line has no details, so the texts
// "broken" and "x" from the rows below do not reach the log.
constexpr const char* kUnknownLine = "ERROR ZorbelKyroConnect: Unknown Exception occured";

// One run of the export: the state it starts from, what the service does, and the code and log
// line that must result.
struct Row {
  const char* what;
  bool isSetUp;
  bool registered;
  std::function<void()> failure;  // null: the service answers 7
  int32_t expected;
  const char* line;  // the one ERROR line expected, or null for none
};

// The service's own answer passes through unchanged, here 7. A thrown Zorbel exception is mapped:
// code 24 becomes 2 and the other codes tried become 156. That includes a thrown 0, so an
// exception cannot come back to the caller as success. Other exceptions give 65535.
TEST(KyroExportTest, ResultCodeMapping) {
  const Row rows[] = {
      {"before set-up", false, true, nullptr, 156,
       "ERROR ZorbelKyroConnect: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"},
      {"no identity service", true, false, nullptr, 65535, kUnknownLine},
      {"the service answers", true, true, nullptr, 7, nullptr},
      {"invalid argument", true, true, [] { quaxo::internal::ThrowZorbelException(24, "bad ref"); }, 2,
       "ERROR ZorbelKyroConnect: ZorbelErrorCode_invalidParam (bad ref)"},
      {"another code", true, true, [] { quaxo::internal::ThrowZorbelException(22, "gone"); }, 156,
       "ERROR ZorbelKyroConnect: ZorbelErrorCode_extensionNotFound (gone)"},
      {"success code thrown", true, true, [] { quaxo::internal::ThrowZorbelException(0, "odd"); }, 156,
       "ERROR ZorbelKyroConnect: ZorbelErrorCode_success (odd)"},
      {"foundation failure", true, true, [] { kadrel::base::ThrowIllegalState("broken"); }, 65535, kUnknownLine},
      {"other failure", true, true, [] { throw std::runtime_error("x"); }, 65535, kUnknownLine},
  };
  // Pool, log, locator and service are made anew for each row, so the call, line and reference
  // counts start from a known state.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kadrel::base::AutoReleasePoolScope pool;
    zorbel::test::LogCapture log;
    kadrel::ZKRef<ServiceLocator> locator;
    ServiceLocator::Create(locator.Out());
    FakeKyroService* fake = FakeKyroService::New();
    fake->result = 7;
    fake->failure = row.failure;
    if (row.registered) locator->RegisterService(quaxo::services::zorbel::IKyroService::ServiceKey(), fake);
    int lookups = 0;
    // Hands out a retained reference, which the export has to release. With no service registered
    // the failure comes as an exception and not as a null pointer, which is why that row expects
    // 65535 and not 156.
    auto lookup = [&](IKyroService** out) {
      ++lookups;
      *out = kadrel::IZKType::Retain(quaxo::services::core::GetServiceAs<IKyroService>(locator.Get()));
    };
    const int32_t result = RunKyroExport("ZorbelKyroConnect", row.isSetUp, lookup,
                                         [](IKyroService* service) { return service->Connect("ext", nullptr); });
    EXPECT_EQ(result, row.expected);
    // A service that throws has still been called once, so the count depends only on whether the
    // call could be reached.
    const size_t expectedCalls = row.isSetUp && row.registered ? 1 : 0;
    EXPECT_EQ(fake->calls.size(), expectedCalls);
    // Set-up is tested first, so without it no lookup takes place. Otherwise the export looks the
    // service up twice for its single call, unless the first lookup already fails and ends the
    // run.
    EXPECT_EQ(lookups, !row.isSetUp ? 0 : row.registered ? 2 : 1);
    if (row.line != nullptr) {
      // Compares the whole log, so a second line about the same failure would fail the row too.
      EXPECT_EQ(log->Lines(), std::vector<std::string>{row.line});
    } else {
      EXPECT_TRUE(log->Lines().empty());
    }
    // Released again by the export: only the locator and this pool hold it.
    EXPECT_EQ(kadrel::IZKType::RetainCount(fake), row.registered ? 2 : 1);
  }
}

// Covers a lookup that returns normally but leaves the pointer null. The export must notice this
// before it runs the call, and reports it as 156 with a message of its own, unlike a lookup that
// throws.
TEST(KyroExportTest, ALookupThatGivesNoServiceIsAnInternalError) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  bool called = false;
  EXPECT_EQ(RunKyroExport(
                "ZorbelKyroDisconnect", true, [](IKyroService** out) { *out = nullptr; },
                [&](IKyroService*) {
                  called = true;
                  return 0;
                }),
            156);
  EXPECT_FALSE(called);
  EXPECT_TRUE(log->Has(
      "ERROR ZorbelKyroDisconnect: ZorbelErrorCode_internalError (Unable to Initialize Kyro Service Instance)"));
}

}  // namespace
