// The frame of the command and bridge tests: the library set up against the recording host,
// its service context, host records added straight to AppServices, and a service context of
// the test's own making for services the set-up does not register.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/Core/NoSuchServiceException.h"
#include "ZorbelCore.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/RecordingHost.h"

namespace zorbel::test {

inline const kadrel::data::IZKString* Str(const char* text) { return kadrel::data::StringFromUTF8(text); }
inline std::string Text(const kadrel::data::IZKString* text) {
  return text == nullptr ? "(absent)" : text->UTF8String();
}

// `body` must fail with a ZorbelException of the code and message.
template <class Body>
void ExpectZorbelFailure(Body body, ZorbelErrorCode code, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no failure";
  } catch (const quaxo::internal::ZorbelException& failure) {
    EXPECT_EQ(failure.Code(), code);
    EXPECT_EQ(Text(failure.Message()), message);
  }
}

// Services by key, for the tests that need a service the set-up does not register or a
// lookup that yields nothing (a key mapped to null).
class FakeServiceContext final : public quaxo::services::core::IServiceContext {
 public:
  static FakeServiceContext* New() { return kadrel::IZKType::AutoRelease(new FakeServiceContext()); }
  void Put(const kadrel::data::IZKString* key, kadrel::IZKType* service) {
    Forget(key);
    m_services[key->UTF8String()] = kadrel::IZKType::Retain(service);
  }
  kadrel::IZKType* GetService(const kadrel::data::IZKString* key) override {
    auto found = m_services.find(key->UTF8String());
    if (found == m_services.end()) quaxo::services::core::ThrowNoSuchService("Service not found: %@", key);
    return found->second;
  }

 private:
  FakeServiceContext() = default;
  ~FakeServiceContext() override {
    for (auto& entry : m_services) kadrel::IZKType::Release(entry.second);
  }
  void Forget(const kadrel::data::IZKString* key) {
    auto found = m_services.find(key->UTF8String());
    if (found == m_services.end()) return;
    kadrel::IZKType::Release(found->second);
    m_services.erase(found);
  }
  std::map<std::string, kadrel::IZKType*> m_services;
};

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    host.records.skin.baseFontFamily = const_cast<char*>("Tahoma");
    SetUpLibrary();
  }
  ~CommandTest() override {
    appServices.Reset(nullptr);
    ZorbelTerminate();
  }

  // Tears the library down and sets it up again with the host's records as they are now.
  void Restart() {
    appServices.Reset(nullptr);
    ZorbelTerminate();
    SetUpLibrary();
  }
  void SetUpLibrary() {
    EXPECT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
    quaxo::internal::Zorbel* core = quaxo::internal::Zorbel::Instance();
    context = core->Locator();
    core->GetAppServices(appServices.Out());
    // The set-up installed the library's own log; the test reads its lines instead.
    kadrel::util::SetDefaultLog(log.operator->());
  }

  // A host record of an HTML panel, owned by AppServices.
  ExtensionRecord* AddRecord(const std::string& id) {
    auto* record = new ExtensionRecord();
    record->extensionId = id;
    record->displayName = id;
    record->windowTypeName = "Panel";
    record->basePath = "/extensions/" + id;
    record->extensionData.inPlayerType = ZorbelExtensionPlayerType_HTML;
    record->extensionData.windowType = ZorbelWindowType_Panel;
    record->extensionData.extensionId = record->CopyText(id.c_str());
    record->extensionData.mainUTF8Path = record->CopyText(("/extensions/" + id + "/index.html").c_str());
    appServices->AppendRecord(record);
    return record;
  }

  RecordingHost host;
  LogCapture log;
  kadrel::base::AutoReleasePoolScope pool;
  quaxo::services::core::IServiceContext* context = nullptr;
  kadrel::ZKRef<IAppServices> appServices;
};

}  // namespace zorbel::test
