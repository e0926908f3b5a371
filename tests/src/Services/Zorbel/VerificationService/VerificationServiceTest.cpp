#include "Services/Zorbel/VerificationService/VerificationService.h"

#include <gtest/gtest.h>

#include "Internal/ExtensionRecord.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "win32posix/win32.h"

namespace {

using quaxo::services::zorbel::VerificationService;

class VerificationServiceTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  VerificationService* service = VerificationService::New();
  ExtensionRecord record;

  void SetUpWith(bool delegated) {
    ZorbelHostData data{};
    data.version = 20;
    data.appName = const_cast<char*>("Fjordo");
    data.appVersion = const_cast<char*>("1");
    data.locale = const_cast<char*>("en_US");
    data.verificationDelegatedToEngine = delegated;
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    quaxo::services::host::Environment* environment = nullptr;
    quaxo::services::host::Environment::Create(&environment, &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
    kadrel::IZKType::Release(environment);
    locator->RegisterService(quaxo::services::zorbel::IVerificationService::ServiceKey(), service);
    record.extensionId = "com.x";
    record.basePath = "/ext/x";
  }
};

TEST_F(VerificationServiceTest, UncheckablePackageIsRefusedAndNeverMarkedSigned) {
  SetUpWith(false);
  record.isSigned = false;
  record.isSignedByVendor = false;
  EXPECT_FALSE(service->ShouldSkipVerification(&record));
  EXPECT_EQ(service->Verify(&record, "com.x"), ZorbelErrorCode_invalidSignature);
  EXPECT_FALSE(record.isSigned);
  EXPECT_FALSE(record.isSignedByVendor);
  EXPECT_TRUE(
      log->Has("ERROR Verification of extension com.x in /ext/x refused: package signatures cannot be "
               "checked yet"));
}

TEST_F(VerificationServiceTest, SkipRules) {
  SetUpWith(false);
  EXPECT_TRUE(service->ShouldSkipVerification(nullptr));
  EXPECT_EQ(service->Verify(nullptr, "com.x"), ZorbelErrorCode_success);
  record.isPluginPanel = true;
  EXPECT_TRUE(service->ShouldSkipVerification(&record));
  EXPECT_EQ(service->Verify(&record, "com.x"), ZorbelErrorCode_success);
  record.isPluginPanel = false;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\QUAXO.11", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
  EXPECT_TRUE(service->ShouldSkipVerification(&record));
  EXPECT_EQ(service->Verify(&record, "com.x"), ZorbelErrorCode_success);
  RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>("true"), 5);
  RegCloseKey(key);
  EXPECT_FALSE(service->ShouldSkipVerification(&record));
}

TEST_F(VerificationServiceTest, DelegatedCheckIsAccepted) {
  SetUpWith(true);
  EXPECT_FALSE(service->ShouldSkipVerification(&record));
  EXPECT_EQ(service->Verify(&record, "com.x"), ZorbelErrorCode_success);
  EXPECT_TRUE(log->Lines().empty());
}

TEST(VerificationServiceActivation, NeedsTheHostEnvironment) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::services::core::ServiceLocator::Create(locator.Out());
  EXPECT_THROW(locator->RegisterService(quaxo::services::zorbel::IVerificationService::ServiceKey(),
                                        VerificationService::New()),
               quaxo::services::core::NoSuchServiceException);
}

}  // namespace
