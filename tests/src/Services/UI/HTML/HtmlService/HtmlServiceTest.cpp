#include "Services/UI/HTML/HtmlService/HtmlService.h"

#include <gtest/gtest.h>

#include "AppServices.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "Services/Zorbel/VerificationService/VerificationService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::services::ui::html::HtmlService;

class HtmlServiceTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  HtmlService* service = nullptr;

  HtmlServiceTest() {
    ZorbelHostData data{};
    data.appName = const_cast<char*>("Fjordo");
    data.appVersion = const_cast<char*>("1");
    data.locale = const_cast<char*>("en_US");
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    quaxo::services::host::Environment* environment = nullptr;
    quaxo::services::host::Environment::Create(&environment, &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
    kadrel::IZKType::Release(environment);
    HtmlService::Create(&service, 1);
  }
  ~HtmlServiceTest() override {
    locator.Reset(nullptr);
    kadrel::IZKType::Release(service);
  }
  void RegisterPeers() {
    locator->RegisterService(IAppServices::ServiceKey(), AppServices::New());
    locator->RegisterService(quaxo::services::zorbel::IVerificationService::ServiceKey(),
                             quaxo::services::zorbel::VerificationService::New());
  }
};

TEST_F(HtmlServiceTest, LoadIsRefusedUntilHostingExists) {
  RegisterPeers();
  locator->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), service);
  EXPECT_TRUE(service->UnloadsOnDialogClose());
  ZorbelExtensionData data{};
  data.extensionId = const_cast<char*>("com.x");
  EXPECT_EQ(service->LoadExtension(&data, false), ZorbelErrorCode_internalError);
  EXPECT_TRUE(log->Has("ERROR Cannot load extension com.x: HTML hosting is not available yet"));
  EXPECT_EQ(service->LoadExtension(nullptr, true), ZorbelErrorCode_internalError);
  EXPECT_EQ(service->UnloadExtension("com.x"), ZorbelErrorCode_extensionNotFound);
  EXPECT_NO_THROW(service->UnloadAllExtensions());
  EXPECT_TRUE(service->IsUserWritableLocation("/usr/share/x"));
  EXPECT_FALSE(service->IsInSystemExtensionsFolder("/usr/share/x"));
}

TEST_F(HtmlServiceTest, ActivationNeedsItsThreePeers) {
  EXPECT_THROW(locator->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), service),
               quaxo::services::core::NoSuchServiceException);
}

}  // namespace
