/*
 * Tests the real extension class against a set of registered services. The fixture fills host data
 * and an extension record, and extensions made from them build the engine's command line, compute
 * window sizes and pack colours. A second fixture puts a shell script in the engine's place to
 * follow a process from load to unload, with the monitor thread watching it. The last test calls
 * the request server that engines talk to. The path and id members have to be set before the
 * services are, because the set-up copies them into the host data and the record.
 */
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppServices.h"
#include "Internal/ExtensionRecord.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/ApplicationCallbacks.h"
#include "Services/Host/Environment.h"
#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "Services/UI/HTML/Engine/IdentityRequestThread.h"
#include "Services/UI/HTML/HtmlService/HtmlService.h"
#include "Services/Zorbel/VerificationService/VerificationService.h"
#include "Utility/Base64.h"
#include "Utility/ProductFolders.h"
#include "Utility/TextConversion.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/EngineRequestArguments.h"
#include "tests/src/EngineStandInRecords.h"
#include "tests/support/ProcessTasks.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace {

using quaxo::services::ui::html::ContentSizes;
using quaxo::services::ui::html::HtmlExtension;
using quaxo::services::ui::html::HtmlService;
using quaxo::services::ui::html::PanelColor;

// An extension with its record in AppServices and the services its command line asks.
class HtmlExtensionTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the log and the locator.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  // This pointer and the record belong to the latest SetUpServices call. A test that sets up twice
  // must not keep using the earlier ones.
  AppServices* appServices = nullptr;
  ExtensionRecord* record = nullptr;
  // The blank is deliberate test data: the program's path has to be quoted to come back as a
  // single field.
  std::string engineFolder = "/opt/lumaro engine";
  std::string extensionId = "com.norvane.sample";
  std::string basePath = "/home/user/ext/sample";
  std::string mainPage = "/home/user/ext/sample/index.html";

  // Reads the members engineFolder, extensionId, basePath and mainPage as they are now, so a test
  // changes them first. The locator is created before anything else because every service is
  // registered with it.
  void SetUpServices(bool delegated, const char* appVersion = "12.0", const char* uiLocale = "de_DE") {
    ZorbelHostData data{};
    data.version = 20;
    data.appName = const_cast<char*>("FJRD");
    data.appVersion = const_cast<char*>(appVersion);
    data.locale = const_cast<char*>("en_US");
    data.userInterfaceLocale = const_cast<char*>(uiLocale);
    data.hostLumaroHtmlEngineDirectory = const_cast<char*>(engineFolder.c_str());
    // Shows up as field 14 of the command line: "1" when true and "0" when false, apart from the
    // vendor extension rule.
    data.verificationDelegatedToEngine = delegated;
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    Register<quaxo::services::host::Environment>(quaxo::services::host::IEnvironment::ServiceKey(), &data);
    Register<quaxo::services::host::ApplicationCallbacks>(quaxo::services::host::IApplicationCallbacks::ServiceKey(),
                                                          &data);
    appServices = AppServices::New();
    locator->RegisterService(IAppServices::ServiceKey(), appServices);
    locator->RegisterService(quaxo::services::zorbel::IVerificationService::ServiceKey(),
                             quaxo::services::zorbel::VerificationService::New());
    HtmlService* html = nullptr;
    HtmlService::Create(&html, 0);
    locator->RegisterService(quaxo::services::ui::html::IHtmlService::ServiceKey(), html);
    kadrel::IZKType::Release(html);
    record = new ExtensionRecord;
    record->extensionId = extensionId;
    record->extensionData.extensionId = record->CopyText(extensionId.c_str());
    record->extensionData.basePath = record->CopyText(basePath.c_str());
    record->extensionData.mainUTF8Path = record->CopyText(mainPage.c_str());
    // Its numeric value is 2, which is what field 10 of the command line is compared with.
    record->extensionData.windowType = ZorbelWindowType_ModalDialog;
    appServices->AppendRecord(record);
  }
  // Changes the record after set-up. Extensions that already exist see the new path too, because
  // they are created with a pointer to this record's data and read it when they build a line.
  void SetBasePath(const std::string& path) { record->extensionData.basePath = record->CopyText(path.c_str()); }
  // For the services that are created from host data. The creating reference is given back after
  // registration, which leaves the service to the locator.
  template <class Service>
  void Register(const kadrel::data::IZKString* key, const ZorbelHostData* data) {
    Service* service = nullptr;
    Service::Create(&service, data);
    locator->RegisterService(key, service);
    kadrel::IZKType::Release(service);
  }
  // The extension is given the address of the record's data, so the record has to outlive it and
  // later changes to the record reach it.
  kadrel::ZKRef<HtmlExtension> MakeExtension() {
    kadrel::ZKRef<HtmlExtension> extension;
    HtmlExtension::Create(extension.Out(), &record->extensionData, 0, locator.Get());
    return extension;
  }
  // Takes the line apart by the platform's own argument rules, so the tests check what a started
  // program would see and not how the line was quoted. The line must not be null.
  static std::vector<std::u16string> Split(const kadrel::data::IZKString* line) {
    std::u16string text(line->DirectChars(), static_cast<size_t>(line->Length()));
    int count = 0;
    LPWSTR* fields = CommandLineToArgvW(text.c_str(), &count);
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(fields[i]);
    // CommandLineToArgvW returns the array and its strings in one block, so the fields are copied
    // out before this single call frees them all.
    LocalFree(fields);
    return out;
  }
  static std::string Utf8(const std::u16string& text) {
    return quaxo::utility::WideToUtf8(text.c_str(), static_cast<int>(text.size()));
  }
};

// The fields are found by position, so each one has to be present even when it is empty. Here
// field 9 is empty and field 10 must still be the window type.
TEST_F(HtmlExtensionTest, CommandLineHoldsTheSixteenFields) {
  SetUpServices(false);
  kadrel::ZKRef<HtmlExtension> extension = MakeExtension();
  const kadrel::data::IZKString* line = extension->BuildEngineCommandLine();
  ASSERT_NE(line, nullptr);
  std::vector<std::u16string> fields = Split(line);
  ASSERT_EQ(fields.size(), 16u);
  EXPECT_EQ(Utf8(fields[0]), engineFolder + "/LumaroHtmlEngine.exe");
  EXPECT_EQ(Utf8(fields[1]), mainPage);
  EXPECT_EQ(Utf8(fields[2]), extension->GetUid());
  EXPECT_EQ(Utf8(fields[3]), std::to_string(GetCurrentProcessId()));
  EXPECT_EQ(Utf8(fields[4]), "FJRD");
  EXPECT_EQ(Utf8(fields[5]), "12.0");
  EXPECT_EQ(Utf8(fields[6]), extensionId);
  EXPECT_EQ(Utf8(fields[8]), basePath);
  EXPECT_EQ(Utf8(fields[9]), "");  // no native window
  EXPECT_EQ(Utf8(fields[10]), "2");
  EXPECT_EQ(Utf8(fields[11]), "e30=");
  EXPECT_EQ(Utf8(fields[12]), "de_DE");
  EXPECT_EQ(Utf8(fields[13]), "0");
  EXPECT_EQ(Utf8(fields[14]), "0");
  EXPECT_EQ(Utf8(fields[15]), "0");
  std::string text = line->UTF8String();
  // Looks at the raw text, which Split can't show: the path is quoted although it has no blanks,
  // and the missing native window is written as "" so the fields behind it don't move up.
  EXPECT_NE(text.find(" \"" + basePath + "\" \"\" 2 e30= de_DE 0 0 0"), std::string::npos) << text;
  EXPECT_TRUE(log->Has("INFO Environment variable for setting ingest environment not found"));
}

TEST_F(HtmlExtensionTest, LongEngineParametersArriveAsOneBase64Text) {
  SetUpServices(true);
  kadrel::ZKRef<kadrel::data::MutableList> parameters;
  kadrel::data::MutableList::Create(parameters.Out(), 4);
  // Makes the JSON text 133 bytes long: 120 for this item, 6 for the flag and 7 for brackets,
  // quotes and the comma. That is 180 characters in Base64, long enough for an encoder that wraps
  // its lines to put in a break.
  std::string long1(120, 'p');
  parameters->Add(kadrel::data::StringFromUTF8(long1.c_str()));
  parameters->Add(kadrel::data::StringFromUTF8("--flag"));
  record->SetEngineParameters(parameters.Get());
  kadrel::ZKRef<HtmlExtension> extension = MakeExtension();
  std::vector<std::u16string> fields = Split(extension->BuildEngineCommandLine());
  ASSERT_EQ(fields.size(), 16u);
  std::string encoded = Utf8(fields[11]);
  EXPECT_GT(encoded.size(), 72u);
  // A line break would count as white space or end up inside the field, so the text has to be one
  // unbroken run.
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(quaxo::utility::Base64Decode(encoded), "[\"" + long1 + "\",\"--flag\"]");
  EXPECT_EQ(Utf8(fields[14]), "1");  // the host delegates the check
}

TEST_F(HtmlExtensionTest, EnginePathOf259IsAcceptedAnd260Refused) {
  // The folder has 238 characters and the joined file name 21, together 259. One more "e" below
  // makes 260, the first length that is refused; in both cases the terminator isn't counted.
  engineFolder = "/" + std::string(237, 'e');  // joined with "/LumaroHtmlEngine.exe": 259
  SetUpServices(false);
  EXPECT_NE(MakeExtension()->BuildEngineCommandLine(), nullptr);
  // Lets go of the first set of services, so the second set-up starts with a new locator and the
  // longer folder.
  locator.Reset(nullptr);
  engineFolder += "e";
  SetUpServices(false);
  EXPECT_EQ(MakeExtension()->BuildEngineCommandLine(), nullptr);
  EXPECT_TRUE(log->Has("ERROR The full pathname of LumaroHtmlEngine is too long."));
}

TEST_F(HtmlExtensionTest, MainPageOf260IsRefused) {
  // The slash and 259 letters make 260 characters, one more than the longest path accepted for the
  // engine.
  mainPage = "/" + std::string(259, 'm');
  SetUpServices(false);
  EXPECT_EQ(MakeExtension()->BuildEngineCommandLine(), nullptr);
  EXPECT_TRUE(log->Has("ERROR The full pathname of html file is too long."));
}

TEST_F(HtmlExtensionTest, LineOf32767IsAcceptedAnd32768Refused) {
  SetUpServices(false);
  kadrel::ZKRef<HtmlExtension> extension = MakeExtension();
  std::string folder = "x";
  // A one-letter folder is used to measure the line, so that everything but the folder is known
  // exactly.
  SetBasePath(folder);
  const kadrel::data::IZKString* shortest = extension->BuildEngineCommandLine();
  ASSERT_NE(shortest, nullptr);
  // What the line needs apart from the folder, the quotes around it included. If the shortest line
  // had 301 characters, the rest would be 300 and a folder of 32467 letters would fill the line to
  // 32767.
  size_t rest = static_cast<size_t>(shortest->Length()) - 1;
  // Plain letters need no escaping, so each one adds exactly one character and the length can be
  // hit precisely.
  folder.assign(32767 - rest, 'x');
  SetBasePath(folder);
  // The same extension is used again because its uid and the other fields stay the same, and only
  // the folder changes the length.
  const kadrel::data::IZKString* longest = extension->BuildEngineCommandLine();
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(longest->Length(), 32767);
  folder += "x";
  SetBasePath(folder);
  EXPECT_EQ(extension->BuildEngineCommandLine(), nullptr);
  EXPECT_TRUE(log->Has("ERROR Command line arguments to LumaroHtmlEngine are too long."));
}

TEST_F(HtmlExtensionTest, StagingVariableGivesOneWithoutAskingTheHost) {
  SetUpServices(false);
  // The value is arbitrary: the variable being there is what gives 1, and the value only appears
  // in the log.
  ASSERT_TRUE(SetEnvironmentVariableW(u"Lumaro_Ingest_Env_Stage", u"anything"));
  std::vector<std::u16string> fields = Split(MakeExtension()->BuildEngineCommandLine());
  // Removed before the first assertion, since a failing ASSERT leaves the test at once and the
  // variable would then reach later tests in this process.
  SetEnvironmentVariableW(u"Lumaro_Ingest_Env_Stage", nullptr);
  ASSERT_EQ(fields.size(), 16u);
  EXPECT_EQ(Utf8(fields[15]), "1");
  EXPECT_TRUE(log->Has("INFO Environment variable for setting ingest environment found and it is anything"));
}

TEST_F(HtmlExtensionTest, VendorExtensionInTheSystemFolderGets100) {
  std::string system =
      kadrel::io::CombinePath(quaxo::utility::CommonFilesProductFolder(), KADREL_LITERAL("extensions/sample"))
          ->UTF8String();
  basePath = system;
  // The host delegates the check here, which alone would give "1". A result of "100" therefore
  // shows that the vendor rule goes first.
  SetUpServices(true);
  record->extensionData.isVendorExtension = true;
  EXPECT_EQ(Utf8(Split(MakeExtension()->BuildEngineCommandLine()).at(14)), "100");
  // The same extension among the user's extensions keeps the host's value.
  basePath =
      kadrel::io::CombinePath(quaxo::utility::UserProductFolder(), KADREL_LITERAL("extensions/sample"))->UTF8String();
  // The vendor flag is still set at this point, so the folder alone makes the difference between
  // "100" and "1". The record has to be changed too, because the member is only read during
  // set-up.
  SetBasePath(basePath);
  EXPECT_EQ(Utf8(Split(MakeExtension()->BuildEngineCommandLine()).at(14)), "1");
}

// Each row puts difficult characters into several fields at once, and all sixteen have to come
// back unchanged.
TEST_F(HtmlExtensionTest, FieldsWithBlanksQuotesTabsAndBackslashesSplitBack) {
  struct Case {
    std::string id, folder, version, locale;
  };
  // A trailing backslash, as in C:\ext\, has to be doubled inside quotes, or it would escape the
  // closing quote and join the field to the next one. The empty id and the empty locale have to
  // survive as fields of their own.
  const Case cases[] = {
      {"com.x y", "/ext/with blank", "1 2", "de DE"},
      {"com\"quoted\"", "C:\\ext\\", "12\t0", ""},
      {"", "\\\\server\\share\\", "\"", "a\\\"b"},
  };
  for (const Case& c : cases) {
    extensionId = c.id;
    basePath = c.folder;
    // Each round needs services made from its own id, folder, version and locale, so the previous
    // locator is dropped first.
    locator.Reset(nullptr);
    SetUpServices(false, c.version.c_str(), c.locale.c_str());
    std::vector<std::u16string> fields = Split(MakeExtension()->BuildEngineCommandLine());
    ASSERT_EQ(fields.size(), 16u) << c.id;
    EXPECT_EQ(Utf8(fields[5]), c.version);
    EXPECT_EQ(Utf8(fields[6]), c.id);
    EXPECT_EQ(Utf8(fields[8]), c.folder);
    EXPECT_EQ(Utf8(fields[12]), c.locale);
  }
}

TEST(HtmlExtensionColor, PacksTheLowByteOfEachTruncatedComponent) {
  struct Case {
    PanelColor color;
    uint32_t packed;
  };
  // The fourth component goes into the top byte and the first three follow in order. 12.9, 0.5 and
  // 255.99 are cut to 12, 0 and 255, and with 128 on top that gives 0x800c00ff. 256 doesn't
  // saturate: its low byte is 0, hence 0xff000102.
  const Case cases[] = {
      {{255, 255, 255, 255}, 4294967295u},
      {{0, 0, 0, 255}, 4278190080u},
      {{256, 1, 2, 255}, 0xff000102u},
      {{12.9f, 0.5f, 255.99f, 128}, 0x800c00ffu},
      {{0, 0, 0, 0}, 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlExtension::PackColor(c.color), c.packed);
}

// Each row sets what the record holds and what the computed sizes must be. A geometry is written
// as x, y, width, height.
TEST_F(HtmlExtensionTest, ComputeSizesFollowsDefaultsLoadPositionAndLimits) {
  SetUpServices(false);
  struct Case {
    int32_t windowType;
    bool hasDefault;
    ZorbelWindowGeometry defaults;
    bool hasLoadPosition;
    ZorbelWindowGeometry position;
    // With neither limit set, minimum and maximum both become the computed geometry, which is why
    // those rows expect a window that can't be resized.
    bool hasMin, hasMax;
    ZorbelWindowGeometry min, max;
    ZorbelWindowGeometry geometry, expectMin, expectMax;
    // True as soon as the limits differ in one direction. In the fourth row the widths are both
    // 600 but the heights run from 100 to 800, so the window stays resizable.
    bool resizable;
  };
  const Case cases[] = {
      // No default geometry: 600 x 400 at (200, 200), the load position ignored.
      {2,
       false,
       {},
       true,
       {10, 20, 300, 300},
       false,
       false,
       {},
       {},
       {200, 200, 600, 400},
       {200, 200, 600, 400},
       {200, 200, 600, 400},
       false},
      // A modal dialog takes x and y from the load position, its size where not 0.
      {2,
       true,
       {0, 0, 800, 0},
       true,
       {10, 20, 0, 300},
       false,
       false,
       {},
       {},
       {10, 20, 800, 300},
       {10, 20, 800, 300},
       {10, 20, 800, 300},
       false},
      // A panel never uses the load position.
      {1,
       true,
       {0, 0, 500, 500},
       true,
       {10, 20, 30, 40},
       true,
       true,
       {0, 0, 100, 100},
       {0, 0, 900, 900},
       {200, 200, 500, 500},
       {0, 0, 100, 100},
       {0, 0, 900, 900},
       true},
      // A minimum above the width makes both limits the width; heights still differ.
      {4,
       true,
       {0, 0, 600, 400},
       false,
       {},
       true,
       true,
       {0, 0, 900, 100},
       {0, 0, 1000, 800},
       {200, 200, 600, 400},
       {0, 0, 600, 100},
       {0, 0, 600, 800},
       true},
      // Both limits equal in width and height: not resizable.
      {4,
       true,
       {0, 0, 600, 400},
       false,
       {},
       true,
       true,
       {0, 0, 700, 500},
       {0, 0, 500, 300},
       {200, 200, 600, 400},
       {0, 0, 600, 400},
       {0, 0, 600, 400},
       false},
  };
  for (const Case& c : cases) {
    // Copies, because the record takes pointers to geometries it may change and the cases are
    // const. They live for one round only.
    ZorbelWindowGeometry defaults = c.defaults, min = c.min, max = c.max;
    record->extensionData.windowType = static_cast<ZorbelWindowType>(c.windowType);
    record->extensionData.defaultGeometry = c.hasDefault ? &defaults : nullptr;
    record->extensionData.minSize = c.hasMin ? &min : nullptr;
    record->extensionData.maxSize = c.hasMax ? &max : nullptr;
    // The load position is on the heap and held by the record, so the old one is deleted before it
    // is replaced. In the first round this may be null, which delete accepts.
    delete record->loadGeometry;
    record->loadGeometry = c.hasLoadPosition ? new ZorbelWindowGeometry(c.position) : nullptr;
    ContentSizes sizes = MakeExtension()->ComputeSizes();
    // Positions are compared for the geometry only; of the two limits just width and height count.
    auto same = [](const ZorbelWindowGeometry& a, const ZorbelWindowGeometry& b, bool position) {
      return a.width == b.width && a.height == b.height &&
             (!position || (a.topleftx == b.topleftx && a.toplefty == b.toplefty));
    };
    EXPECT_TRUE(same(sizes.geometry, c.geometry, true)) << sizes.geometry.topleftx << "," << sizes.geometry.toplefty
                                                        << " " << sizes.geometry.width << "x" << sizes.geometry.height;
    EXPECT_TRUE(same(sizes.minimum, c.expectMin, false)) << sizes.minimum.width << "x" << sizes.minimum.height;
    EXPECT_TRUE(same(sizes.maximum, c.expectMax, false)) << sizes.maximum.width << "x" << sizes.maximum.height;
    EXPECT_EQ(sizes.resizable, c.resizable);
  }
  // The pointers still refer to locals of the loop's last round, which are gone, so they are
  // cleared before anything else can read the record.
  record->extensionData.defaultGeometry = record->extensionData.minSize = record->extensionData.maxSize = nullptr;
}

// A stand-in engine: a script that records its fields, then ends or stays.
class EngineProcessTest : public HtmlExtensionTest {
 protected:
  std::filesystem::path folder;
  // Sets engineFolder to the script's folder, which has to happen before a test calls
  // SetUpServices.
  EngineProcessTest() {
    folder = zorbel::test::MakeTestFolder("engine-stand-in");
    std::ofstream script(folder / "LumaroHtmlEngine");
    // The fields are written with a NUL after each and then moved into place, so whoever waits for
    // the file never reads half of it. With a file named "stay" beside it the script goes on as a
    // sleep in the same process; without one it ends at once.
    script << "#!/bin/sh\n"
           << "dir=$(dirname \"$0\")\n"
           << "printf '%s\\0' \"$@\" > \"$dir/fields.tmp\" && mv \"$dir/fields.tmp\" \"$dir/fields\"\n"
           << "[ -f \"$dir/stay\" ] && exec sleep 30\n"
           << "exit 0\n";
    script.close();
    std::filesystem::permissions(folder / "LumaroHtmlEngine", std::filesystem::perms::owner_all);
    engineFolder = folder.string();
  }
  // Stops both background workers before the base fixture's log and services are destroyed.
  ~EngineProcessTest() override {
    quaxo::services::ui::html::StopKyroCallThread();
    HtmlExtension::StopEngineRequestServer();
  }
  // Waits up to 10 s, 2000 rounds of 5 ms, for the script's file. If it never appears the result
  // is empty, so the caller's size check fails and the test doesn't hang.
  std::vector<std::string> RecordedFields() {
    for (int i = 0; i < 2000 && !std::filesystem::exists(folder / "fields"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(folder / "fields", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::string> fields;
    std::string field;
    // Every field is closed by its own NUL, so empty fields are kept and no extra one appears at
    // the end.
    for (char c : bytes.str()) {
      if (c == '\0') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    return fields;
  }
  // The awaited lines are written by another thread, so the log is polled, for 10 s at most.
  bool WaitFor(const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
      if (log->Has(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(EngineProcessTest, AnEngineThatEndsOnItsOwnClosesItsExtension) {
  SetUpServices(false);
  kadrel::ZKRef<HtmlExtension> extension = MakeExtension();
  ASSERT_EQ(extension->PrepareLoad({255, 255, 255, 255}), ZorbelErrorCode_success);
  // Built after the load so that it holds the colour the load was given, just as the started
  // engine received it.
  std::vector<std::u16string> expected = Split(extension->BuildEngineCommandLine());
  std::vector<std::string> fields = RecordedFields();
  ASSERT_EQ(fields.size(), 15u);  // the program's own name is not among "$@"
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i], Utf8(expected[i + 1])) << i;
  // This is field 13 of the whole line, the white opaque colour packed into 32 bits; the index is
  // one lower because the program's name is missing.
  EXPECT_EQ(fields[12], "4294967295");
  EXPECT_TRUE(WaitFor("WARN MonitorThreadProc Resumes Prematurely"));
  EXPECT_TRUE(WaitFor("ERROR LumaroHtmlEngine exits, unload extension"));
  // Polled separately, because the log line may be visible before the extension is marked as
  // closing.
  for (int i = 0; i < 2000 && !extension->IsClosing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(extension->IsClosing());
  EXPECT_EQ(extension->PrepareUnload(), ZorbelErrorCode_success);
  // The type was set when the engine ended. The host's own unload, which would otherwise set 4,
  // must not replace it.
  EXPECT_EQ(extension->Data()->closeType, 3);  // an earlier close type stays
  // The monitor's close command waits in the host thread's queue with its reference; running
  // it gives that reference back (its unload finds no set-up).
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(kadrel::IZKType::RetainCount(extension.Get()), 1);
}

TEST_F(EngineProcessTest, UnloadAndTheLastReferenceEndTheEngineAndItsMonitor) {
  std::filesystem::create_directories(folder);
  // Has to exist before the engine is started, because the script looks for it once, right after
  // recording its fields.
  std::ofstream(folder / "stay").put('1');
  SetUpServices(false);
  kadrel::ZKRef<HtmlExtension> extension = MakeExtension();
  ASSERT_EQ(extension->PrepareLoad({0, 0, 0, 255}), ZorbelErrorCode_success);
  std::string uid = extension->GetUid();
  {
    // The lookup returns a plain pointer, so the lock is held for as long as the result is used.
    std::lock_guard<std::mutex> lock(HtmlExtension::InstanceMapMutex());
    EXPECT_EQ(HtmlExtension::FindHtmlExtension(uid.c_str()), extension.Get());
  }
  EXPECT_EQ(RecordedFields().size(), 15u);
  // The monitor names itself once it has found the extension open, just before it waits; an
  // unload before that would let it end without waiting, and without a line.
  bool waiting = false;
  for (int i = 0; i < 2000 && !waiting; ++i) {
    waiting = zorbel::test::CountThreadsNamed("LumaroMonitor") > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(waiting) << "the monitor thread never started waiting";
  EXPECT_EQ(extension->PrepareUnload(), ZorbelErrorCode_success);
  EXPECT_EQ(extension->Data()->closeType, 4);
  EXPECT_TRUE(log->Has("WARN Unloading started. Type: ZorbelCloseExtensionType_CallNativeApi"));
  EXPECT_EQ(extension->PrepareUnload(), ZorbelErrorCode_success);  // every step may run twice
  {
    std::lock_guard<std::mutex> lock(HtmlExtension::InstanceMapMutex());
    // The entry goes with the unload and not with the last reference, which the test still holds
    // here.
    EXPECT_EQ(HtmlExtension::FindHtmlExtension(uid.c_str()), nullptr);
  }
  // The log checks that follow don't wait, so giving up the last reference has to end the engine
  // and finish with the monitor before it returns.
  extension.Reset(nullptr);
  // The script has no message queue: the post fails and the process is ended instead.
  EXPECT_TRUE(log->Has("WARN Set up event to resume MonitorThread and naturally terminate it"));
  // The ended process or the event, whichever the monitor saw first; either way no unload.
  EXPECT_TRUE(log->Has("WARN Terminate MonitorThread Premature Resumption") ||
              log->Has("WARN MonitorThreadProc Resumes Prematurely"));
  EXPECT_FALSE(log->Has("ERROR LumaroHtmlEngine exits, unload extension"));
  std::filesystem::remove(folder / "stay");
}

TEST_F(EngineProcessTest, AnEngineThatCannotStartLeavesNoEntry) {
  // Short enough to pass the length checks, so the failure comes from starting the process and not
  // from building the line.
  engineFolder = "/nonexistent/engine";
  SetUpServices(false);
  kadrel::ZKRef<HtmlExtension> extension = MakeExtension();
  EXPECT_EQ(extension->PrepareLoad({0, 0, 0, 0}), ZorbelErrorCode_internalError);
  EXPECT_TRUE(log->Has("ERROR Error creating LumaroHtmlEngine subprocess"));
  std::lock_guard<std::mutex> lock(HtmlExtension::InstanceMapMutex());
  // A failed load must not leave the uid in the map, where a later lookup would still find the
  // extension.
  EXPECT_EQ(HtmlExtension::FindHtmlExtension(extension->GetUid()), nullptr);
}

// Calls each procedure over a real binding with a uid that no extension has. Each call must
// succeed as a call and give neutral outputs: null strings and zeros, with an empty text from
// invokeAsync as the exception.
TEST(EngineRequestServer, ListensOncePerSetUpAndAnswersEveryProcedureForAnUnknownUidWithoutEffect) {
  using namespace quaxo::services::ui::html;
  // The second round shows that a stopped server can be started again in the same process.
  for (int setUp = 0; setUp < 2; ++setUp) {
    ASSERT_TRUE(HtmlExtension::InitIpcServerEndpoint());
    ASSERT_TRUE(HtmlExtension::InitIpcServerEndpoint());  // the second start does nothing
    RPC_BINDING_HANDLE binding = nullptr;
    ASSERT_EQ(zorbel::test::BindRequestEndpoint(&binding), RPC_S_OK);
    // The list holds a null item on purpose, so every procedure that takes a list has to cope with
    // one.
    const char* strings[] = {"a", nullptr};
    for (uint32_t number = 0; number < kEngineProcedureCount; ++number) {
      const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[number];
      SCOPED_TRACE(procedure.name);
      zorbel::test::EngineRequestArguments call(procedure, "00000000-0000-4000-8000-000000000000", 1, {2, strings});
      ASSERT_EQ(zorbel::test::CallWhenListening(binding, number, call), RPC_S_OK);
      // Output arguments are checked by their declared kind, so a procedure added to the table is
      // covered without a change here.
      for (uint32_t i = 0; i < procedure.kindCount; ++i) {
        if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_STRING &&
            number == ProcedureNumber(EngineProcedure::invokeAsync)) {
          EXPECT_STREQ(call.replies[i], "");  // a listener request always answers a text
          // The reply was allocated for the caller, who has to free it. The other string replies
          // are null and leave nothing to free.
          std::free(call.replies[i]);
        } else if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_STRING) {
          EXPECT_EQ(call.replies[i], nullptr);
        } else if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_LONG) {
          EXPECT_EQ(call.longs[i], 0);
        } else if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_SMALL) {
          EXPECT_EQ(call.smalls[i], 0);
        }
      }
    }
    HtmlExtension::StopEngineRequestServer();
    // The binding is still held at this point, so the failure comes from the stopped server and
    // not from a missing handle.
    EXPECT_NE(Win32PosixRpcCall(binding, &kEngineRequestInterface, 22, nullptr, 0), RPC_S_OK);
    RpcBindingFree(&binding);
  }
}

}  // namespace
