/*
 * Checks when UIService lets extensions through to the HTML service and what it returns when it
 * does not. HostCapabilities plays the host's callback and answers from file-level globals, while
 * FakeHtmlService records what is forwarded to it. A test fills a host record with HostData,
 * creates the UIService from it, registers the services with a ServiceLocator and then loads and
 * unloads. The service asks the host while it is being created, so the globals must be set before
 * that point. They outlive a test, which is why the fixture's constructor sets them back.
 */
#include <gtest/gtest.h>

#include "Internal/ZorbelException.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "Services/UI/UIService/UIService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::services::core::ServiceLocator;
using quaxo::services::ui::UIService;

class FakeHtmlService final : public quaxo::services::ui::html::IHtmlService {
 public:
  void Activate(quaxo::services::core::IServiceContext*) override {}
  void Deactivate(quaxo::services::core::IServiceContext*) override {}
  ZorbelErrorCode LoadExtension(ZorbelExtensionData* data, bool flag) override {
    lastData = data;
    lastFlag = flag;
    return 0;
  }
  // 22 differs from LoadExtension's 0 and from the 38 of a refusal, so a caller that sees it knows
  // the result came through from here unchanged.
  ZorbelErrorCode UnloadExtension(const char*) override { return 22; }
  bool IsUserWritableLocation(const char*) override { return true; }
  bool IsInUserExtensionsFolder(const char*) override { return true; }
  bool IsInSystemExtensionsFolder(const char*) override { return false; }
  void UnloadAllExtensions() override {}

  // Stays null as long as no load is forwarded, which is how a test proves that a refused load
  // stopped earlier.
  ZorbelExtensionData* lastData = nullptr;
  bool lastFlag = false;
};

// The capabilities the fake host reports, and how often it was asked.
ZorbelErrorCode g_capabilityResult = 0;
bool g_supportsHtml = true;
int g_capabilityCalls = 0;

ZorbelErrorCode HostCapabilities(ZorbelHostCapabilities* capabilities) {
  ++g_capabilityCalls;
  EXPECT_FALSE(capabilities->SUPPORT_HTML_EXTENSIONS);  // starts at 0
  // The flag is filled in even when the result is a failure. The case with result 16 and
  // supportsHtml true therefore shows that a failed call outweighs the flag.
  capabilities->SUPPORT_HTML_EXTENSIONS = g_supportsHtml;
  return g_capabilityResult;
}

ZorbelHostData HostData(int32_t version, bool withCallback = true) {
  ZorbelHostData data{};
  data.version = version;
  data.GetHostCapabilities = withCallback ? &HostCapabilities : nullptr;
  return data;
}

class UIServiceTest : public ::testing::Test {
 protected:
  UIServiceTest() {
    g_capabilityResult = 0;
    g_supportsHtml = true;
    g_capabilityCalls = 0;
    ServiceLocator::Create(locator.Out());
    html.Reset(new FakeHtmlService());
  }

  // Registers the fake HTML service (when asked) and the user-interface service.
  UIService* Start(const ZorbelHostData* data, bool withHtmlService = true) {
    // The HTML service goes in first: by the time Start returns, a missing one has already been
    // logged as an error.
    if (withHtmlService) locator->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), html.Get());
    kadrel::ZKRef<UIService> service;
    UIService::Create(service.Out(), data);
    locator->RegisterService(quaxo::services::ui::IUIService::ServiceKey(), service.Get());
    // The pointer returned does not own the object. The local reference ends here, and the tests
    // use the service while the fixture's locator is alive.
    return service.Get();
  }

  // Members are destroyed in reverse order, so the locator goes first and the pool last, after the
  // releases that the others cause.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<FakeHtmlService> html;
  kadrel::ZKRef<ServiceLocator> locator;
};

TEST_F(UIServiceTest, HostsThatCannotShowHtmlGet38ForEveryLoadAndUnload) {
  struct Case {
    int32_t version;
    bool withCallback;
    ZorbelErrorCode capabilityResult;
    bool supportsHtml;
  };
  const Case cases[] = {
      {2, true, 0, true},                         // the callback exists but the record is too old to be asked
      {0, true, 0, true},   {3, false, 0, true},  // no callback
      {3, true, 16, true},                        // the host's call fails
      {20, true, 0, false},                       // the host says no
  };
  for (const Case& c : cases) {
    g_capabilityResult = c.capabilityResult;
    g_supportsHtml = c.supportsHtml;
    ZorbelHostData data = HostData(c.version, c.withCallback);
    // Each case gets its own locator and service, because the capabilities are read at creation
    // and an earlier service would keep its earlier answer.
    kadrel::ZKRef<ServiceLocator> own;
    ServiceLocator::Create(own.Out());
    own->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), html.Get());
    kadrel::ZKRef<UIService> service;
    UIService::Create(service.Out(), &data);
    own->RegisterService(quaxo::services::ui::IUIService::ServiceKey(), service.Get());
    ZorbelExtensionData extension{};
    EXPECT_EQ(service->LoadExtension(&extension, false), 38) << c.version;
    EXPECT_EQ(service->UnloadExtension("com.x"), 38) << c.version;
    // html is shared by the cases, so a single forwarded load would leave its pointer here and
    // fail the later cases too.
    EXPECT_EQ(html->lastData, nullptr);
  }
  // No record at all: a zero record, so no HTML either.
  kadrel::ZKRef<UIService> without;
  UIService::Create(without.Out(), nullptr);
  EXPECT_FALSE(without->IsHtmlAllowed());
}

TEST_F(UIServiceTest, ForwardsToTheHtmlServiceWithTheFlagUnchanged) {
  // 3 is the lowest version in these tests whose callback is asked; with 2 the table above expects
  // 38 although the callback is set.
  ZorbelHostData data = HostData(3);
  UIService* service = Start(&data);
  EXPECT_EQ(g_capabilityCalls, 1);
  ZorbelExtensionData extension{};
  EXPECT_EQ(service->LoadExtension(&extension, true), 0);
  EXPECT_EQ(html->lastData, &extension);
  EXPECT_TRUE(html->lastFlag);
  // The second load uses the other flag value, so a service that passed on a constant would fail
  // one of the two checks.
  EXPECT_EQ(service->LoadExtension(&extension, false), 0);
  EXPECT_FALSE(html->lastFlag);
  EXPECT_EQ(service->UnloadExtension("com.x"), 22);
  // Asked once, at creation: a later change on the host's side is not seen.
  g_supportsHtml = false;
  EXPECT_EQ(service->LoadExtension(&extension, true), 0);
  EXPECT_EQ(g_capabilityCalls, 1);
}

TEST_F(UIServiceTest, WithoutAnHtmlServiceTheAllowedHostGetsServiceIsNull) {
  ZorbelHostData data = HostData(20);
  UIService* service = Start(&data, false);
  EXPECT_TRUE(log->Has("ERROR Unable to find one of the dependent services."));
  ZorbelExtensionData extension{};
  // Step 0 loads and step 1 unloads, and both must throw. FAIL leaves the test body, so a missing
  // exception in step 0 also ends the test before step 1.
  for (int step = 0; step < 2; ++step) {
    try {
      if (step == 0)
        service->LoadExtension(&extension, false);
      else
        service->UnloadExtension("com.x");
      FAIL() << "no exception";
    } catch (const quaxo::internal::ZorbelException& failure) {
      // 38 is also what a host without HTML gets as a return value, so the throw and the message
      // are what tell the two situations apart.
      EXPECT_EQ(failure.Code(), 38);
      EXPECT_STREQ(failure.Message()->UTF8String(), "Service is NULL");
    }
  }
}

}  // namespace
