/*
 * Tests the HTML service together with a service locator that holds a host environment made from
 * minimal host data. Registering the service with the locator activates it, which fails unless its
 * peers are registered first. The load and unload test therefore registers them, while the folder
 * tests call the service without registering it. Those check that paths are compared by whole
 * components, so a folder whose name merely begins with the same text does not count as inside.
 */
#include "Services/UI/HTML/HtmlService/HtmlService.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "AppServices.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "Services/Zorbel/VerificationService/VerificationService.h"
#include "Utility/ProductFolders.h"
#include "Utility/TextConversion.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "tests/src/CapturingLog.h"
#include "win32posix/win32.h"

namespace {

using quaxo::services::ui::html::HtmlService;

class HtmlServiceTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: objects handed to the pool stay valid until the other
  // members are gone.
  kadrel::base::AutoReleasePoolScope pool;
  // Stands before the locator and the service, so that it also captures what they log while they
  // are made.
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
    // Gives back the reference from Create; from here on the locator keeps the environment alive.
    kadrel::IZKType::Release(environment);
    HtmlService::Create(&service, 1);
  }
  ~HtmlServiceTest() override {
    // The locator goes first, while the fixture's own reference still keeps the service alive. The
    // release after it is right whether or not a test registered the service.
    locator.Reset(nullptr);
    kadrel::IZKType::Release(service);
  }
  // Must be called before the service itself is registered, as that registration looks the peers
  // up and throws when one is missing.
  void RegisterPeers() {
    locator->RegisterService(IAppServices::ServiceKey(), AppServices::New());
    locator->RegisterService(quaxo::services::zorbel::IVerificationService::ServiceKey(),
                             quaxo::services::zorbel::VerificationService::New());
  }
};

TEST_F(HtmlServiceTest, UnloadOfAnExtensionNotLoadedAnd22WithoutARecord) {
  RegisterPeers();
  locator->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), service);
  EXPECT_TRUE(service->UnloadsOnDialogClose());
  ZorbelExtensionData data{};
  data.extensionId = const_cast<char*>("com.x");
  EXPECT_EQ(service->LoadExtension(&data, false), ZorbelErrorCode_extensionNotFound);
  EXPECT_TRUE(log->Has("ERROR Unable to find extension com.x"));
  // Both the begin and the end line are expected although the load failed: the early return must
  // not skip the end line.
  EXPECT_TRUE(log->Has("INFO TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, LoadExtension com.x begin."));
  EXPECT_TRUE(log->Has("INFO TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, LoadExtension com.x end."));
  EXPECT_EQ(service->UnloadExtension("com.x"), ZorbelErrorCode_extensionNotFound);
  EXPECT_TRUE(log->Has("ERROR Failed to unload extension com.x as it is not loaded"));
  // With nothing loaded there is nothing to unload, and that is no error.
  EXPECT_NO_THROW(service->UnloadAllExtensions());
}

std::string Joined(const kadrel::data::IZKString* folder, const char* rest) {
  return kadrel::io::CombinePath(folder, kadrel::data::StringFromUTF8(rest))->UTF8String();
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(HtmlServiceTest, FolderTestsCompareWholePathComponents) {
  std::string system = Joined(quaxo::utility::CommonFilesProductFolder(), "extensions");
  std::string user = Joined(quaxo::utility::UserProductFolder(), "extensions");
  struct Case {
    std::string path;
    bool inSystem, inUser;
  };
  // The folder itself counts as inside, and so does anything below it, in capitals too for the
  // system folder. With "-x" or "x/y" appended directly, the last component becomes "extensions-x"
  // or "extensionsx", which is another folder despite the common beginning.
  const Case cases[] = {
      {system, true, false},         {system + "/x", true, false},
      {system + "-x", false, false}, {Upper(system) + "/X", true, false},
      {user, false, true},           {user + "/x", false, true},
      {user + "x/y", false, false},  {"/elsewhere/ext", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service->IsInSystemExtensionsFolder(c.path.c_str()), c.inSystem) << c.path;
    EXPECT_EQ(service->IsInUserExtensionsFolder(c.path.c_str()), c.inUser) << c.path;
    // Only the system folders are known here to be out of the user's reach; the profile's
    // boundary has its own test.
    if (c.inSystem) {
      EXPECT_FALSE(service->IsUserWritableLocation(c.path.c_str())) << c.path;
    }
  }
  // A null path is treated as the user's: not in the system folder, but in the user folder and
  // writable.
  EXPECT_FALSE(service->IsInSystemExtensionsFolder(nullptr));
  EXPECT_TRUE(service->IsInUserExtensionsFolder(nullptr));
  EXPECT_TRUE(service->IsUserWritableLocation(nullptr));
}

TEST_F(HtmlServiceTest, ProfileFolderCountsOnlyOnItsBoundary) {
  // The isolated HOME is the profile folder: a folder whose name only begins with its text lies
  // outside it.
  std::vector<char16_t> buffer(4096);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // Counted in characters, not bytes, and equal to the buffer's length; the call writes the length
  // back.
  DWORD size = 4096;
  ASSERT_TRUE(GetUserProfileDirectoryW(token, buffer.data(), &size));
  CloseHandle(token);
  std::string profile = quaxo::utility::WideToUtf8(buffer.data(), -1);
  EXPECT_TRUE(service->IsUserWritableLocation((profile + "/x").c_str()));
  EXPECT_TRUE(service->IsUserWritableLocation(profile.c_str()));
  // Cuts the last character off the profile's name. For a profile "/home/ab" this asks about
  // "/home/a/x", a neighbour whose name is the beginning of the profile's; the line after it asks
  // about "/home/ab-other/x", the opposite case.
  std::string shorter = profile.substr(0, profile.size() - 1);
  EXPECT_FALSE(service->IsUserWritableLocation((shorter + "/x").c_str()));
  EXPECT_FALSE(service->IsUserWritableLocation((profile + "-other/x").c_str()));
}

TEST_F(HtmlServiceTest, ActivationNeedsItsThreePeers) {
  // Only the environment from the fixture is registered here, so the lookup of the other peers
  // fails and the exception reaches the caller of RegisterService.
  EXPECT_THROW(locator->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), service),
               quaxo::services::core::NoSuchServiceException);
}

}  // namespace
