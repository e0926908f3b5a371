// Loads and unloads through the exports with the recording host and the real engine stand-in,
// started by the real CreateProcessW.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "ZorbelCore.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class HtmlHostingTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false, "1"); }
  void Start(bool delegated, const char* debugMode) {
    records = zorbel::test::MakeTestFolder("records");
    extensions = zorbel::test::MakeTestFolder("extensions");
    SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", Wide(records).c_str());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\QUAXO.11", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>(debugMode), 2);
    RegCloseKey(key);
    host.capabilities.SUPPORT_HTML_EXTENSIONS = true;
    host.records.hostData.hostLumaroHtmlEngineDirectory = const_cast<char*>(ZORBEL_ENGINE_STAND_IN_DIR);
    host.records.hostData.verificationDelegatedToEngine = delegated;
    ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
  }
  void TearDown() override {
    ZorbelTerminate();
    SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", nullptr);
  }
  // An HTML extension without native window (window type 8), known to AppServices.
  void AddExtension(const std::string& id) {
    auto* appServices = quaxo::services::core::GetServiceAs<IAppServices>(
        quaxo::internal::Zorbel::Instance()->Locator());
    std::string base = extensions + "/" + id;
    zorbel::test::WriteTextFile(base + "/index.html", "<html></html>\n");
    auto* record = new ExtensionRecord;
    record->extensionId = id;
    record->basePath = base;
    ZorbelExtensionData& data = record->extensionData;
    data.inPlayerType = ZorbelExtensionPlayerType_HTML;
    data.windowType = ZorbelWindowType_Tooltip;
    data.extensionId = CopyRecordText(id.c_str());
    data.basePath = CopyRecordText(base.c_str());
    data.mainUTF8Path = CopyRecordText((base + "/index.html").c_str());
    appServices->AppendRecord(record);
  }
  ExtensionRecord* Record(const std::string& id) {
    return quaxo::services::core::GetServiceAs<IAppServices>(quaxo::internal::Zorbel::Instance()->Locator())
        ->FindRecordById(id.c_str());
  }
  // The hosted extension of a loaded id, found by the uid its engine was given.
  quaxo::services::ui::html::HtmlExtension* Hosted(const std::string& id) {
    if (!WaitForRecord(id, "\"count\":16")) return nullptr;
    std::string start = RecordLines(id).at(0);
    size_t fields = start.find("\"fields\":[");
    std::string uid;
    size_t at = fields;
    for (int quote = 0; quote < 6 && at != std::string::npos; ++quote) at = start.find('"', at + 1);
    if (at == std::string::npos) return nullptr;
    uid = start.substr(at + 1, 36);
    std::lock_guard<std::mutex> lock(quaxo::services::ui::html::HtmlExtension::InstanceMapMutex());
    return quaxo::services::ui::html::HtmlExtension::FindHtmlExtension(uid.c_str());
  }
  std::vector<std::string> RecordLines(const std::string& id) {
    std::ifstream in(records + "/" + id + ".jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool WaitForRecord(const std::string& id, const std::string& part) {
    for (int i = 0; i < 2000; ++i) {
      for (const std::string& line : RecordLines(id))
        if (line.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Pumps the host thread's queue, as the host's loop would, while waiting.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool HasEvent(const std::string& type) {
    for (const auto& call : host.calls)
      for (const auto& argument : call.arguments)
        if (argument.find(type) != std::string::npos) return true;
    return false;
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  zorbel::test::RecordingHost host;
  std::string records, extensions;
};

TEST_F(HtmlHostingTest, LoadStartsTheEngineAndUnloadClosesIt) {
  AddExtension("com.test.one");
  ASSERT_EQ(ZorbelLoadExtension("com.test.one"), ZorbelErrorCode_success);
  ASSERT_TRUE(WaitForRecord("com.test.one", "\"event\":\"window\""));
  std::vector<std::string> lines = RecordLines("com.test.one");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("\"count\":16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"com.test.one\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"e30=\""), std::string::npos) << lines[0];
  // Loading it again changes nothing and reports nothing (no native window to show).
  EXPECT_EQ(ZorbelLoadExtension("com.test.one"), ZorbelErrorCode_success);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.one"), ZorbelErrorCode_success);
  EXPECT_TRUE(WaitForRecord("com.test.one", "\"end\""));
  EXPECT_EQ(ZorbelUnloadExtension("com.test.one"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(HtmlHostingTest, AnEngineThatCrashesIsUnloadedThroughTheMessageWindow) {
  std::string scripts = zorbel::test::MakeTestFolder("scripts");
  zorbel::test::WriteTextFile(scripts + "/com.test.two.script.jsonl", "{\"do\":\"sleep\",\"ms\":100}\n{\"do\":\"crash\"}\n");
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", Wide(scripts).c_str());
  AddExtension("com.test.two");
  AddExtension("com.test.other");
  ASSERT_EQ(ZorbelLoadExtension("com.test.two"), ZorbelErrorCode_success);
  ASSERT_EQ(ZorbelLoadExtension("com.test.other"), ZorbelErrorCode_success);
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", nullptr);
  ASSERT_TRUE(WaitForRecord("com.test.two", "\"crash\""));
  // The monitor thread marks it closed by the engine's end and posts the close command, which
  // unloads it on the host thread.
  ExtensionRecord* record = Record("com.test.two");
  ASSERT_TRUE(record->isLoaded);
  EXPECT_TRUE(PumpUntil([&] { return !record->isLoaded; }));
  EXPECT_EQ(record->extensionData.closeType, 3);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.two"), ZorbelErrorCode_extensionNotFound);
  // The other extension is untouched.
  EXPECT_EQ(ZorbelUnloadExtension("com.test.other"), ZorbelErrorCode_success);
}

TEST_F(HtmlHostingTest, TerminateAsksEnginesToCloseAndANewSetUpLoadsAgain) {
  AddExtension("com.test.three");
  ASSERT_EQ(ZorbelLoadExtension("com.test.three"), ZorbelErrorCode_success);
  ASSERT_TRUE(WaitForRecord("com.test.three", "\"event\":\"window\""));
  EXPECT_EQ(ZorbelTerminate(), 0);
  EXPECT_TRUE(WaitForRecord("com.test.three", "\"end\""));
  EXPECT_TRUE(WaitForRecord("com.test.three", "\"message\":2,"));  // WM_DESTROY
  ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
  AddExtension("com.test.three");
  ASSERT_EQ(ZorbelLoadExtension("com.test.three"), ZorbelErrorCode_success);
  EXPECT_TRUE(WaitForRecord("com.test.three", "\"count\":16"));
}

TEST_F(HtmlHostingTest, AFailedPackageCheckCreatesNothing) {
  ZorbelTerminate();
  Start(false, "0");
  AddExtension("com.test.unsigned");
  EXPECT_EQ(ZorbelLoadExtension("com.test.unsigned"), ZorbelErrorCode_invalidSignature);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(RecordLines("com.test.unsigned").empty());  // no engine was started
  EXPECT_EQ(ZorbelUnloadExtension("com.test.unsigned"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(HtmlHostingTest, TheEnginesCheckCountsOnlyWhenDelegated) {
  AddExtension("com.test.own");
  ASSERT_EQ(ZorbelLoadExtension("com.test.own"), ZorbelErrorCode_success);
  ExtensionRecord* own = Record("com.test.own");
  EXPECT_TRUE(own->isLoaded);
  own->isSigned = own->isSignedByVendor = false;
  quaxo::services::ui::html::HtmlExtension* extension = Hosted("com.test.own");
  ASSERT_NE(extension, nullptr);
  extension->SetVerificationResult(true, true);
  EXPECT_FALSE(own->isSigned);  // the host did not hand the check to the engine
  EXPECT_FALSE(own->isSignedByVendor);

  ZorbelTerminate();
  Start(true, "0");
  AddExtension("com.test.delegated");
  ASSERT_EQ(ZorbelLoadExtension("com.test.delegated"), ZorbelErrorCode_success);
  ExtensionRecord* delegated = Record("com.test.delegated");
  EXPECT_FALSE(delegated->isLoaded);  // the report waits for the engine's check
  extension = Hosted("com.test.delegated");
  ASSERT_NE(extension, nullptr);
  quaxo::services::ui::html::SetVerificationResultCommand* command = nullptr;
  quaxo::services::ui::html::SetVerificationResultCommand::Create(&command, extension, true, false);
  command->Execute();
  kadrel::IZKType::Release(command);
  EXPECT_TRUE(delegated->isLoaded);
  EXPECT_TRUE(delegated->isSigned);
  EXPECT_FALSE(delegated->isSignedByVendor);
}

TEST_F(HtmlHostingTest, AnUnloadWaitsForPendingScriptWork) {
  AddExtension("com.test.busy");
  ASSERT_EQ(ZorbelLoadExtension("com.test.busy"), ZorbelErrorCode_success);
  quaxo::services::ui::html::HtmlExtension* extension = Hosted("com.test.busy");
  ASSERT_NE(extension, nullptr);
  ASSERT_TRUE(WaitForRecord("com.test.busy", "\"event\":\"window\""));
  extension->IncrementBusyCount();
  EXPECT_EQ(ZorbelUnloadExtension("com.test.busy"), ZorbelErrorCode_needToWaitFinishExecutingEvalScript);
  auto* queue = quaxo::services::ui::html::JSEvalScriptQueue::Instance();
  EXPECT_NE(dynamic_cast<quaxo::services::ui::html::CloseExtensionCommand*>(queue->Front()), nullptr);
  EXPECT_TRUE(Record("com.test.busy")->isLoaded);
  extension->DecrementBusyCount();
  // The close command runs from the host loop; the unload it repeats finds it at the front and
  // completes.
  EXPECT_TRUE(PumpUntil([&] { return !Record("com.test.busy")->isLoaded; }));
  EXPECT_TRUE(WaitForRecord("com.test.busy", "\"end\""));
  EXPECT_EQ(queue->Front(), nullptr);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.busy"), ZorbelErrorCode_extensionNotFound);
}

}  // namespace
