/*
 * Checks that StartOnEventHandler starts the extensions that name an event in their manifest and
 * stores the event for those not loaded yet. The fixture registers the services, reads a manifest
 * with two extensions, lets the handler visit each and appends a matching record for both. Tests
 * then pass events straight to the handler's static callback through Deliver, without going
 * through the event manager. Results are read from the log and from the store, and reading the
 * store empties it.
 */
#include <gtest/gtest.h>

#include <string>

#include "AppServices.h"
#include "Application/StartOnEventHandler.h"
#include "Application/UndispatchedEvent.h"
#include "Event/EventManager.h"
#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IExtension.h"
#include "Extension/IExtensionManifest.h"
#include "Internal/AsyncEventManager.h"
#include "Internal/ExtensionRecord.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "Services/Torvex/TorvexService.h"
#include "Services/Zorbel/LocalizationService.h"
#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::zorbel::application::StartOnEventHandler;
using quaxo::zorbel::application::UndispatchedEvent;

// The expected counts rest on this text: ext.a lists the event "go" twice and ext.b once. The host
// name and version fit the host data given in the fixture.
const char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"b\" "
    "ExtensionBundleVersion=\"1.0\">"
    "<ExtensionList><Extension Id=\"ext.a\" Version=\"1.0\"/><Extension Id=\"ext.b\" Version=\"1.0\"/></ExtensionList>"
    "<ExecutionEnvironment><HostList><Host Name=\"UnitHost\" Version=\"1.0\"/></HostList>"
    "<LocaleList><Locale Code=\"All\"/></LocaleList>"
    "<RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"11.0\"/></RequiredRuntimeList>"
    "</ExecutionEnvironment><DispatchInfoList>"
    "<Extension Id=\"ext.a\"><DispatchInfo><Resources><MainPath>./a.html</MainPath></Resources>"
    "<Lifecycle><StartOn><Event>go</Event><Event>go</Event></StartOn></Lifecycle>"
    "<UI><Type>Panel</Type><Geometry><Size><Height>1</Height><Width>1</Width></Size></Geometry></UI>"
    "</DispatchInfo></Extension>"
    "<Extension Id=\"ext.b\"><DispatchInfo><Resources><MainPath>./b.html</MainPath></Resources>"
    "<Lifecycle><StartOn><Event>go</Event></StartOn></Lifecycle>"
    "<UI><Type>Panel</Type><Geometry><Size><Height>1</Height><Width>1</Width></Size></Geometry></UI>"
    "</DispatchInfo></Extension></DispatchInfoList></ExtensionManifest>";

class StartOnEventHandlerTest : public ::testing::Test {
 protected:
  StartOnEventHandlerTest() {
    ZorbelHostData data{};
    data.version = 20;
    data.appName = const_cast<char*>("UnitHost");
    data.appVersion = const_cast<char*>("1.0.0");
    data.locale = const_cast<char*>("en_US");
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    kadrel::ZKRef<quaxo::services::host::Environment> environment;
    quaxo::services::host::Environment::Create(environment.Out(), &data);
    // The local reference ends with the constructor, so the locator's registration is what keeps
    // the environment available to the tests. The same goes for the other services held in a local
    // ZKRef here.
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment.Get());
    kadrel::ZKRef<quaxo::internal::AsyncEventManager> async;
    quaxo::internal::AsyncEventManager::Create(async.Out());
    locator->RegisterService(quaxo::internal::IAsyncEventManager::ServiceKey(), async.Get());
    kadrel::ZKRef<quaxo::services::torvex::TorvexService> torvex;
    quaxo::services::torvex::TorvexService::Create(torvex.Out());
    locator->RegisterService(quaxo::services::torvex::ITorvexService::ServiceKey(), torvex.Get());
    events = quaxo::event::EventManager::New();
    locator->RegisterService(quaxo::event::IEventManager::ServiceKey(), events);
    appServices = AppServices::New();
    locator->RegisterService(IAppServices::ServiceKey(), appServices);
    locator->RegisterService(quaxo::services::zorbel::ILocalizationService::ServiceKey(),
                             quaxo::services::zorbel::LocalizationService::Create());
    // The handler gets both the event manager and the app services, so it can be made only after
    // those two exist.
    handler = StartOnEventHandler::New(events, appServices);
    std::string path = zorbel::test::MakeTestFolder("bundle") + "/quaxo/manifest.xml";
    // The manifest has to be on disk before the factory is called, because the factory reads it by
    // path.
    zorbel::test::WriteTextFile(path, kManifest);
    auto* manifest =
        quaxo::extension::CreateExtensionManifestFromFile(locator.Get(), kadrel::data::StringFromUTF8(path.c_str()));
    kadrel::data::IZKList* extensions = manifest->GetExtensions();
    // The fatal ASSERT macros return from the function and cannot be used in a constructor, so a
    // wrong count is reported and set-up goes on.
    EXPECT_EQ(extensions->Count(), 2);
    for (int32_t i = 0; i < extensions->Count(); ++i)
      handler->Visit(kadrel::base::CheckedCast<quaxo::extension::IExtension>(extensions->ObjectAt(i)));
    // The ids must match those in the manifest, since the tests look records up by them. The
    // records are left as not loaded, the state in which an event is stored.
    for (const char* id : {"ext.a", "ext.b"}) {
      auto* record = new ExtensionRecord();
      record->extensionId = id;
      appServices->AppendRecord(record);
    }
  }

  // The event is a local, and callers may pass text that dies with the call, such as
  // `std::to_string(i).c_str()`. What the handler stores must therefore not depend on either one
  // afterwards.
  void Deliver(const char* type, const char* data) {
    ZorbelEvent event{const_cast<char*>(type), 1, const_cast<char*>("UnitHost"), nullptr, const_cast<char*>(data)};
    // OnEvent is static, so the handler travels as the second argument, the way a registered
    // callback gets its context.
    StartOnEventHandler::OnEvent(&event, handler);
  }

  // Counts by taking, so a second call for the same id gives 0. An unknown id gives an empty list,
  // not null, which is why Count can be called without a check.
  int32_t Stored(const char* id) { return handler->TakeUndispatchedEvents(kadrel::data::StringFromUTF8(id))->Count(); }

  // The pool and the log are declared before the locator so that they outlive it, and they are
  // ready when the constructor body runs.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::event::EventManager* events = nullptr;
  AppServices* appServices = nullptr;
  StartOnEventHandler* handler = nullptr;
};

TEST_F(StartOnEventHandlerTest, EachStartStoresItsEventAndTakingEmptiesTheStore) {
  Deliver("go", "first");
  // No extension names this event, so it starts nothing and the store of ext.b still holds just
  // one entry below.
  Deliver("unrelated", "x");
  // ext.a names "go" twice, so it is started twice per event.
  EXPECT_TRUE(log->Has("INFO Starting extension 'ext.a' on event 'go'"));
  EXPECT_EQ(log->Count("INFO Starting extension 'ext.a' on event 'go'"), 2);
  EXPECT_EQ(log->Count("INFO Starting extension 'ext.b' on event 'go'"), 1);
  kadrel::data::IZKList* stored = handler->TakeUndispatchedEvents(KADREL_LITERAL("ext.b"));
  ASSERT_EQ(stored->Count(), 1);
  auto* event = kadrel::base::CheckedCast<UndispatchedEvent>(stored->ObjectAt(0));
  EXPECT_STREQ(event->GetType()->UTF8String(), "go");
  EXPECT_STREQ(event->GetData()->UTF8String(), "first");
  EXPECT_EQ(event->GetExtensionId(), nullptr);
  // The take above already removed the entry, so nothing is left for this one.
  EXPECT_EQ(Stored("ext.b"), 0);
  EXPECT_EQ(Stored("unknown"), 0);

  // A loaded extension is skipped and stores nothing.
  appServices->FindRecordById("ext.b")->isLoaded = true;
  // The record is now marked as loaded and the store is empty, so any entry found next could come
  // only from this event.
  Deliver("go", "second");
  EXPECT_EQ(Stored("ext.b"), 0);
}

TEST_F(StartOnEventHandlerTest, TheStoreKeepsOnlyTheLatestEventsOfAnExtension) {
  // The 40 events must outnumber the limit, or nothing would be dropped. Their data are "0" to
  // "39", so the text of each stored event tells which delivery it came from.
  for (int i = 0; i < 40; ++i) Deliver("go", std::to_string(i).c_str());
  kadrel::data::IZKList* stored = handler->TakeUndispatchedEvents(KADREL_LITERAL("ext.b"));
  ASSERT_EQ(stored->Count(), StartOnEventHandler::kMaxStoredEventsPerExtension);
  // Index 0 is the oldest event kept. With a limit of K the first 40 - K are dropped from the
  // front, so the oldest carries the number 40 - K and the newest 39.
  auto* oldest = kadrel::base::CheckedCast<UndispatchedEvent>(stored->ObjectAt(0));
  EXPECT_EQ(std::string(oldest->GetData()->UTF8String()),
            std::to_string(40 - StartOnEventHandler::kMaxStoredEventsPerExtension));
  // Two starts per event make 80 starts for ext.a, yet its store stops at the same limit. Each
  // extension has its own store, so taking the events of ext.b left this one full.
  EXPECT_EQ(Stored("ext.a"), StartOnEventHandler::kMaxStoredEventsPerExtension);
}

}  // namespace
