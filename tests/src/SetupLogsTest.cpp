/*
 * Runs the logging helpers against a usage service that writes down each call as a line of text,
 * and against a log capture, then compares those lines with exact expected text. The fixture
 * builds a service locator, registers the recorder under the service's key and fills in a host
 * data record, so a test only adds the extension record or skin it needs. Usage records travel
 * from the helper through the locator into the recorder's list, while the plain dumps go to the
 * log capture.
 */
#include "SetupLogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtensionInfoLogger.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/RecordHelpers.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Vistrel/IVistrelService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

// Keeps every group and value it is given.
class RecordingUsage final : public quaxo::services::vistrel::IVistrelService {
 public:
  void Activate(quaxo::services::core::IServiceContext*) override {}
  void Deactivate(quaxo::services::core::IServiceContext*) override {}
  void LogEvent(const char*, const char*, const char*) override { lines.push_back("LogEvent"); }
  // The fixed group number comes back as the prefix of the values added to it, so a value id with
  // com.x is kept as "7 id=com.x". A line with another prefix would mean the helper did not pass
  // on the number it was given.
  int32_t NewDataGroup(const char* product, const char* category, const char* name) override {
    lines.push_back(std::string("group ") + product + "/" + category + "/" + name);
    return 7;
  }
  void AddToGroup(int32_t group, const char* key, const char* value) override {
    lines.push_back(std::to_string(group) + " " + key + "=" + value);
  }
  bool GetVistrelOptInState() override { return true; }
  // Groups and values share one list in call order, so comparing it checks the order as well as
  // the text.
  std::vector<std::string> lines;
};

class SetupLogsTest : public ::testing::Test {
 protected:
  // Declared first and therefore destroyed last: objects autoreleased during a test stay valid
  // while the log capture and the locator are torn down.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  // The fixture holds this reference until its destructor body runs, so the tests can still read
  // the lines after a helper has finished with the service.
  RecordingUsage* usage = new RecordingUsage();
  // The braces zero the struct, so a field that the constructor does not set, such as
  // userInterfaceLocale, is null.
  ZorbelHostData data{};

  SetupLogsTest() {
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    locator->RegisterService(quaxo::services::vistrel::IVistrelService::ServiceKey(), usage);
    data.version = 20;
    data.appName = const_cast<char*>("Fjordo");
    data.appVersion = const_cast<char*>("12.3");
    data.locale = const_cast<char*>("de_DE");
    data.hostExtensionDirectory = const_cast<char*>("/ext");
  }
  ~SetupLogsTest() override { kadrel::IZKType::Release(usage); }
};

TEST_F(SetupLogsTest, HostEnvironmentRecordFallsBackToTheLocale) {
  // The callee takes over one reference to the locator, hence the Retain; without it the call
  // would use up the reference that the fixture still needs.
  quaxo::internal::SendHostEnvironmentInfo(kadrel::IZKType::Retain(locator.Get()), &data);
  // userInterfaceLocale is null in the data, so its line repeats the locale, de_DE.
  EXPECT_EQ(usage->lines,
            (std::vector<std::string>{"group Lumaro/HostEnvironment/HostEnvironmentInfo", "7 appName=Fjordo",
                                      "7 appVersion=12.3", "7 locale=de_DE", "7 userInterfaceLocale=de_DE",
                                      "7 lumaroVersionNumber=11.5.3.133", "7 lumaroApiVersion=20"}));
  // Without the usage service the record fails with its one line and still releases.
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> empty;
  quaxo::services::core::ServiceLocator::Create(empty.Out());
  quaxo::internal::SendHostEnvironmentInfo(kadrel::IZKType::Retain(empty.Get()), &data);
  EXPECT_TRUE(log->Has("ERROR Vistrel service fails to log host environment data."));
  // One is the reference held by empty itself; two would mean that the failing call had kept the
  // one passed to it.
  EXPECT_EQ(kadrel::IZKType::RetainCount(empty.Get()), 1);
}

TEST_F(SetupLogsTest, ExtensionRecordOfAnHtmlLoad) {
  ExtensionRecord record;
  record.extensionData.extensionId = record.CopyText("com.x");
  record.extensionData.menuName = record.CopyText("X");
  record.extensionData.windowType = ZorbelWindowType_Modeless;
  kadrel::data::MutableList* parameters = kadrel::data::MutableList::New();
  // This switch accounts for nodejsEnabled=1 below; the next test sets no parameters and gets 0.
  parameters->Add(kadrel::data::StringFromUTF8("--enable-nodejs"));
  record.SetEngineParameters(parameters);
  {
    // Only Start is called on the timer, so leaving the block is what ends the measured load. The
    // lines are therefore checked after the block.
    quaxo::internal::ExtensionInfoLogger timer;
    timer.Start(&record, locator.Get());
  }
  // One group line and seven values. This is an ASSERT because the indexed checks below would read
  // past the end of a shorter list.
  ASSERT_EQ(usage->lines.size(), 8u);
  EXPECT_EQ(usage->lines[0], "group Lumaro/Extension/ExtensionInfo");
  EXPECT_EQ(usage->lines[1], "7 id=com.x");
  EXPECT_EQ(usage->lines[2], "7 name=X");
  EXPECT_EQ(usage->lines[3], "7 type=HTML");
  EXPECT_EQ(usage->lines[4], "7 windowType=Modeless");
  // The time differs between runs, so only the 14 characters of "7 loadingTime=" are compared.
  EXPECT_EQ(usage->lines[5].substr(0, 14), "7 loadingTime=");
  EXPECT_EQ(usage->lines[6], "7 nodejsEnabled=1");
  EXPECT_EQ(usage->lines[7], "7 mixedContext=0");
}

TEST_F(SetupLogsTest, ExtensionRecordOfAnotherTypeAndAThrowingLoad) {
  ExtensionRecord record;
  record.extensionData.inPlayerType = 1;
  record.extensionData.extensionId = record.CopyText("com.y");
  try {
    quaxo::internal::ExtensionInfoLogger timer;
    timer.Start(&record, locator.Get());
    // Unwinding destroys the timer, so a load that ends in an exception still leaves its record.
    throw std::runtime_error("load failed");
  } catch (const std::runtime_error&) {
  }
  // No id line is expected for this type although extensionId is set. The fourth entry is compared
  // with itself because it holds the varying loading time; the other entries and the total of six
  // are still checked.
  EXPECT_EQ(usage->lines,
            (std::vector<std::string>{"group Lumaro/Extension/ExtensionInfo", "7 type=Unknown", "7 windowType=Panel",
                                      usage->lines[3], "7 nodejsEnabled=0", "7 mixedContext=0"}));
}

TEST_F(SetupLogsTest, HostDataDump) {
  ZorbelColor color{};
  color.type = ZorbelColorType_RGB;
  color.antialiasLevel = ZorbelAntialiasLevel_High;
  ZorbelSkinInfo skin{};
  skin.baseFontSize = 11;
  skin.appBarBackgroundColor = &color;
  quaxo::internal::LogHostData(&data, &skin, true);
  for (const char* line : {"INFO Windows 64-bit Zorbel logs", "INFO hostData->userInterfaceLocale : (null)",
                           "INFO isApplicationOffline : true", "INFO hostData->hostExtensionDirectory :/ext",
                           "INFO skinInfo->baseFontSize : 11",
                           "INFO skinInfo->appBarBackgroundColor->antialiasLevel : ZorbelAntialiasLevel_High",
                           "INFO skinInfo->appBarBackgroundColor->type : ZorbelColorType_RGB"})
    EXPECT_TRUE(log->Has(line)) << line;
  // At version 4 the directory line must disappear although hostExtensionDirectory is still set,
  // so the dump has to look at the version before that field. The null color must drop its lines
  // without being followed.
  data.version = 4;
  skin.appBarBackgroundColor = nullptr;
  // A fresh capture keeps out the first dump, which contains the very lines that must now be
  // absent.
  zorbel::test::LogCapture second;
  quaxo::internal::LogHostData(&data, &skin, false);
  EXPECT_FALSE(second->Has("INFO hostData->hostExtensionDirectory :/ext"));
  for (const std::string& line : second->Lines()) EXPECT_EQ(line.find("appBarBackgroundColor"), std::string::npos);
}

TEST_F(SetupLogsTest, ExtensionDataDumpLeavesOutMissingSizes) {
  ExtensionRecord record;
  record.extensionData.mainUTF8Path = record.CopyText("/main.html");
  quaxo::internal::LogExtensionData(&record);
  EXPECT_TRUE(log->Has("DEBUG Extension mainUTF8Path : /main.html"));
  EXPECT_TRUE(log->Has("DEBUG Extension windowType: Panel"));
  EXPECT_TRUE(log->Has("DEBUG Extension showWindowOnCreate: false"));
  // No size pointer is set yet, so a line containing "Size" could only come from a null one.
  for (const std::string& line : log->Lines()) EXPECT_EQ(line.find("Size"), std::string::npos) << line;
  record.extensionData.maxSize = record.Keep(ZorbelWindowGeometry{0, 0, 800, 600});
  quaxo::internal::LogExtensionData(&record);
  EXPECT_TRUE(log->Has("DEBUG Extension maxSize width: 800"));
}

}  // namespace
