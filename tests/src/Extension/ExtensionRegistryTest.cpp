/*
 * Drives an extension registry end to end: manifests are written to temporary folders, the
 * registry reads them next to real services, and the results are checked through lookups, log
 * lines and host callbacks. A test writes its files first and then calls `Activate`, which builds
 * the services, the registry and the handler over one shared `ZorbelHostData`. Host calls land in
 * file-level globals, which the fixture constructor resets so that one test's calls do not show up
 * in the next. Several tests depend on the iteration order of hash maps, so they either accept
 * both outcomes or compute the expected order with the same map type.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppServices.h"
#include "Application/ExtensionHandlerImpl.h"
#include "Extension/ExtensionManifestFactory.h"
#include "Extension/ExtensionRegistry.h"
#include "Extension/ExtensionRegistryException.h"
#include "Extension/IExtension.h"
#include "Extension/IExtensionManifest.h"
#include "Extension/IExtensionRegistryListener.h"
#include "Internal/ExtensionRecord.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/ApplicationCallbacksLogger.h"
#include "Services/Host/Environment.h"
#include "Services/Zorbel/LocalizationService.h"
#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/HashMap.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using kadrel::base::CheckedCast;
using kadrel::data::StringFromUTF8;
using quaxo::extension::ExtensionRegistry;
using quaxo::extension::IExtension;

// The host callbacks are plain function pointers without a context argument, so what they see has
// to go into globals. They outlive a single test.
std::vector<std::string> g_registered;
std::vector<std::string> g_unregistered;
// What `OnRegister` answers: 0 accepts the extension, and a test sets a nonzero value to make the
// host refuse it.
ZorbelErrorCode g_registerResult = 0;

// The id is recorded before the answer is given, so a refused extension still appears in
// `g_registered`.
ZorbelErrorCode OnRegister(const char* id, const char*, ZorbelExtensionData*) {
  g_registered.push_back(id);
  return g_registerResult;
}
ZorbelErrorCode OnUnregister(const char* id) {
  g_unregistered.push_back(id);
  return 0;
}

// Builds a manifest that fits the fixture's host: the host name equals `data.appName`, and the
// locale is open to all. Bundle, version and ids are pasted in without XML escaping, so they must
// not hold characters such as `&` or `<`. The order of `ids` is kept in the text, and some tests
// read extensions back by that position.
std::string Manifest(const std::string& bundle, const std::string& version, const std::vector<std::string>& ids) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" + bundle +
      "\" ExtensionBundleVersion=\"" + version + "\"><ExtensionList>";
  for (const std::string& id : ids) text += "<Extension Id=\"" + id + "\" Version=\"1.0\"/>";
  text +=
      "</ExtensionList><ExecutionEnvironment><HostList><Host Name=\"UnitHost\" Version=\"1.0\"/></HostList>"
      "<LocaleList><Locale Code=\"All\"/></LocaleList>"
      "<RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"11.0\"/></RequiredRuntimeList>"
      "</ExecutionEnvironment><DispatchInfoList>";
  // Each id appears a second time here, with its own dispatch entry. The `./index.html` it names
  // is not created by any test.
  for (const std::string& id : ids)
    text += "<Extension Id=\"" + id +
            "\"><DispatchInfo><Resources><MainPath>./index.html</MainPath></Resources>"
            "<UI><Type>Panel</Type><Menu>" +
            id +
            "</Menu><Geometry><Size><Height>1</Height><Width>1</Width></Size>"
            "</Geometry></UI></DispatchInfo></Extension>";
  return text + "</DispatchInfoList></ExtensionManifest>\n";
}

// Writes additions and removals into one vector, with "+" or "-" before the id, so a test can
// compare the order across both kinds of event and not just their number.
class RecordingListener final : public quaxo::extension::IExtensionRegistryListener {
 public:
  void ExtensionAdded(IExtension* extension) override {
    seen.push_back(std::string("+") + extension->GetId()->UTF8String());
  }
  void ExtensionRemoved(IExtension* extension) override {
    seen.push_back(std::string("-") + extension->GetId()->UTF8String());
  }
  std::vector<std::string> seen;
};

// gtest builds a new fixture for each test, so folders, log, locator and registry start fresh.
// Activation is left to the test body because the manifests have to be on disk first.
class ExtensionRegistryTest : public ::testing::Test {
 protected:
  ExtensionRegistryTest() {
    g_registered.clear();
    g_unregistered.clear();
    g_registerResult = 0;
    folderA = zorbel::test::MakeTestFolder("a");
    folderB = zorbel::test::MakeTestFolder("b");
    data.version = 20;
    // The host struct takes `char*`, hence the casts; these are string literals, so nothing may
    // write through the pointers.
    data.appName = const_cast<char*>("UnitHost");
    data.appVersion = const_cast<char*>("1.0.0");
    data.locale = const_cast<char*>("en_US");
    data.ZorbelRegisterExtension = OnRegister;
    data.ZorbelUnregisterExtension = OnUnregister;
  }

  // Registers the services the registry and the handler need, then the two themselves.
  void Activate(std::vector<std::string> folders) {
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    kadrel::ZKRef<quaxo::services::host::Environment> environment;
    // Environment, callbacks logger and handler are all given the address of the same `data`
    // member, which the constructor has already filled in.
    quaxo::services::host::Environment::Create(environment.Out(), &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment.Get());
    locator->RegisterService(IAppServices::ServiceKey(), AppServices::New());
    kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
    quaxo::services::host::ApplicationCallbacksLogger::Create(callbacks.Out(), &data);
    locator->RegisterService(quaxo::services::host::IApplicationCallbacks::ServiceKey(), callbacks.Get());
    locator->RegisterService(quaxo::services::zorbel::ILocalizationService::ServiceKey(),
                             quaxo::services::zorbel::LocalizationService::Create());
    // Folders are passed on in the given order with repeats kept, so coping with a folder listed
    // twice is left to the registry.
    auto* list = kadrel::data::MutableList::New();
    for (const std::string& folder : folders) list->Add(StringFromUTF8(folder.c_str()));
    ExtensionRegistry::Create(registry.Out(), list);
    locator->RegisterService(quaxo::extension::IExtensionRegistry::ServiceKey(), registry.Get());
    locator->RegisterService(quaxo::zorbel::application::IExtensionHandler::ServiceKey(),
                             quaxo::zorbel::application::ExtensionHandlerImpl::Create(&data));
  }

  // Keeps the order of the list, so callers can check order as well as content.
  std::vector<std::string> Ids(kadrel::data::IZKList* extensions) {
    std::vector<std::string> ids;
    for (int32_t i = 0; i < extensions->Count(); ++i)
      ids.push_back(CheckedCast<IExtension>(extensions->ObjectAt(i))->GetId()->UTF8String());
    return ids;
  }

  bool Has(const char* id) { return registry->GetExtension(StringFromUTF8(id)) != nullptr; }

  // Members are destroyed in reverse order of declaration. The pool comes first so that it goes
  // last: autoreleased objects stay alive while `registry` and `locator` drop their references.
  // `data` likewise outlives the services that were given its address.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  // The braces zero every field that the constructor does not set.
  ZorbelHostData data{};
  std::string folderA;
  std::string folderB;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  kadrel::ZKRef<ExtensionRegistry> registry;
};

TEST_F(ExtensionRegistryTest, EqualVersionsKeepTheLaterFileAndFoldersListedTwiceCountOnce) {
  zorbel::test::WriteTextFile(folderA + "/one/quaxo/manifest.xml", Manifest("bundle", "1.0", {"old"}));
  zorbel::test::WriteTextFile(folderB + "/two/quaxo/manifest.xml", Manifest("bundle", "1.0", {"new"}));
  // Both files are written within moments of each other, so the times are set by hand: "old" two
  // hours back, "new" one hour back. With equal versions, this gap alone picks the winner.
  auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(folderA + "/one/quaxo/manifest.xml", now - std::chrono::hours(2));
  std::filesystem::last_write_time(folderB + "/two/quaxo/manifest.xml", now - std::chrono::hours(1));
  // "quaxo" is read before "QUAXO".
  zorbel::test::WriteTextFile(folderA + "/both/quaxo/manifest.xml", Manifest("lower", "1.0", {"lower.id"}));
  // The two manifests have different bundle ids, so no version check is involved: one extension
  // folder yields one manifest. This needs a file system that tells upper from lower case, since
  // otherwise both paths name the same file.
  zorbel::test::WriteTextFile(folderA + "/both/QUAXO/manifest.xml", Manifest("upper", "1.0", {"upper.id"}));
  // `folderA` comes twice. Reading it twice would make "lower.id" clash with itself and leave the
  // duplicate line that is checked for last.
  Activate({folderA, folderB, folderA});
  EXPECT_TRUE(Has("new"));
  EXPECT_FALSE(Has("old"));
  EXPECT_TRUE(Has("lower.id"));
  EXPECT_FALSE(Has("upper.id"));
  EXPECT_FALSE(log->Has("INFO Found duplicate extension with id 'lower.id'"));
}

// Lines that hold `part`.
int LinesWith(const zorbel::test::LogCapture& log, const std::string& part) {
  int count = 0;
  // A line counts once even if it holds `part` several times. Matching a part allows for messages
  // that contain the changing path of a test folder.
  for (const std::string& line : log->Lines()) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// Whichever copy of a bundle is met first, the newer one stays; of two bundles that share an id
// one stays whole. Each removal is told once.
TEST_F(ExtensionRegistryTest, OlderCopiesTakenIdsAndInvalidManifestsGoWithTheirLines) {
  zorbel::test::WriteTextFile(folderA + "/old/quaxo/manifest.xml", Manifest("bundle", "1.0", {"old"}));
  zorbel::test::WriteTextFile(folderB + "/new/quaxo/manifest.xml", Manifest("bundle", "2.0", {"new"}));
  // "shared" stands first in one bundle and second in the other. If "second" is the one that
  // loses, "second.own" precedes the clash in its list and must still go with the rest.
  zorbel::test::WriteTextFile(folderA + "/first/quaxo/manifest.xml", Manifest("first", "1.0", {"shared", "first.own"}));
  zorbel::test::WriteTextFile(folderB + "/second/quaxo/manifest.xml",
                              Manifest("second", "1.0", {"second.own", "shared"}));
  // Cut-off XML: it has to be logged and skipped without keeping the other manifests from loading.
  zorbel::test::WriteTextFile(folderA + "/broken/quaxo/manifest.xml", "<ExtensionManifest");
  Activate({folderA, folderB});

  EXPECT_TRUE(Has("new"));
  EXPECT_FALSE(Has("old"));
  // Which copy is met first depends on map order. Meeting 1.0 first gives the "replacing" line,
  // meeting 2.0 first gives the "ignoring" line, so exactly one of the two must appear. The log
  // prints versions with three parts, "1.0" as '1.0.0'.
  const int replaced =
      log->Count("INFO Found a newer version for ExtensionManifest 'bundle' (replacing version '1.0.0' with '2.0.0').");
  const int ignored = log->Count(
      "INFO A newer/equal version for ExtensionManifest 'bundle' already exists, ignoring second ExtensionManifest "
      "(got '2.0.0'; ignoring '1.0.0').");
  EXPECT_EQ(replaced + ignored, 1);
  // The out list takes the copy that lost: one such line in the whole run, naming the old path and
  // not the new one.
  EXPECT_EQ(LinesWith(log, "DEBUG Added ExtensionManifest from '"), 1);
  EXPECT_EQ(LinesWith(log, "old/quaxo/manifest.xml' to out list"), 1);
  EXPECT_EQ(LinesWith(log, "new/quaxo/manifest.xml' to out list"), 0);
  EXPECT_EQ(LinesWith(log, "new/quaxo/manifest.xml'"), 2) << "kept, and its count of extensions";

  EXPECT_TRUE(Has("shared"));
  // On two bools this is an exclusive or: one of the bundles survives, whichever it is.
  EXPECT_NE(Has("first.own"), Has("second.own"));
  EXPECT_EQ(log->Count("INFO Found duplicate extension with id 'shared'"), 1);
  EXPECT_EQ(log->Count("INFO ExtensionManifest will be removed"), 1);
  EXPECT_EQ(LinesWith(log, "' contains '2' valid extensions for this host"), 1);

  EXPECT_EQ(LinesWith(log, "broken/quaxo/manifest.xml because it is invalid"), 1);
  // "new", "shared" and one of "first.own" and "second.own" make three.
  EXPECT_EQ(Ids(registry->GetExtensions(nullptr)).size(), 3u);
}

// A record keeps its own references to the extension's lists: they stay readable after the
// registry has dropped every extension it built.
TEST_F(ExtensionRegistryTest, RecordListsOutliveTheRegistryExtensions) {
  std::string manifest = Manifest("bundle", "1.0", {"with.lists"});
  const std::string main = "<MainPath>./index.html</MainPath>";
  // Puts the command line right behind the main path. This relies on `Manifest` writing exactly
  // the text in `main`; if it were not found, `replace` would throw `std::out_of_range`.
  manifest.replace(manifest.find(main), main.size(),
                   main +
                       "<EngineCommandLine><Parameter>--enable-nodejs</Parameter>"
                       "<Parameter>--mixed-context</Parameter></EngineCommandLine>");
  zorbel::test::WriteTextFile(folderA + "/lists/quaxo/manifest.xml", manifest);
  {
    // The extensions and everything else autoreleased while they are built go with this pool.
    kadrel::base::AutoReleasePoolScope building;
    // `registry` and `locator` are held by fixture members, so they survive the end of this inner
    // pool.
    Activate({folderA});
  }
  auto* appServices = quaxo::services::core::GetServiceAs<IAppServices>(locator.Get());
  ExtensionRecord* record = appServices->FindRecordById("with.lists");
  // Fatal checks, because the lines below dereference the record and both lists.
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->engineParameters, nullptr);
  ASSERT_NE(record->requiredRuntimeList, nullptr);

  registry->Deactivate(nullptr);
  EXPECT_FALSE(Has("with.lists"));
  // A higher count would mean another owner still keeps the list alive, and reading it below would
  // prove nothing about the record's own reference.
  EXPECT_EQ(kadrel::IZKType::RetainCount(record->engineParameters.Get()), 1) << "only the record holds it";
  EXPECT_EQ(kadrel::IZKType::RetainCount(record->requiredRuntimeList.Get()), 1) << "only the record holds it";
  ASSERT_EQ(record->engineParameters->Count(), 2);
  EXPECT_STREQ(CheckedCast<kadrel::data::IZKString>(record->engineParameters->ObjectAt(1))->UTF8String(),
               "--mixed-context");
  ASSERT_EQ(record->requiredRuntimeList->Count(), 1);
  auto* runtime = CheckedCast<quaxo::extension::IExtension::IRuntime>(record->requiredRuntimeList->ObjectAt(0));
  EXPECT_STREQ(runtime->GetName()->UTF8String(), "QUAXO");
}

// A manifest name that is a link counts as what it leads to: a file is read, while a link to a
// folder or to nothing is no manifest, so "QUAXO" is tried next.
TEST_F(ExtensionRegistryTest, ManifestLinksCountAsWhatTheyLeadTo) {
  // The link targets live outside `folderA`, the one folder given to the registry, so "linked.id"
  // can be found only by way of the link.
  const std::string store = zorbel::test::MakeTestFolder("store");
  zorbel::test::WriteTextFile(store + "/real.xml", Manifest("linked", "1.0", {"linked.id"}));
  std::filesystem::create_directories(store + "/folder");
  std::filesystem::create_directories(folderA + "/linked/quaxo");
  std::filesystem::create_symlink(store + "/real.xml", folderA + "/linked/quaxo/manifest.xml");
  std::filesystem::create_directories(folderA + "/dangling/quaxo");
  // The target is never created; a symlink can be made without one.
  std::filesystem::create_symlink(store + "/missing.xml", folderA + "/dangling/quaxo/manifest.xml");
  zorbel::test::WriteTextFile(folderA + "/dangling/QUAXO/manifest.xml", Manifest("dangling", "1.0", {"dangling.id"}));
  std::filesystem::create_directories(folderA + "/folder/quaxo");
  std::filesystem::create_directory_symlink(store + "/folder", folderA + "/folder/quaxo/manifest.xml");
  zorbel::test::WriteTextFile(folderA + "/folder/QUAXO/manifest.xml", Manifest("folder", "1.0", {"folder.id"}));
  Activate({folderA});
  EXPECT_TRUE(Has("linked.id"));
  EXPECT_TRUE(Has("dangling.id"));
  EXPECT_TRUE(Has("folder.id"));
}

// The order of the manifests and of the extensions is the bucket order of maps keyed by path
// and by id, not the order of the folders; a tie between two copies of a bundle goes to the
// copy that the path map lists first.
TEST_F(ExtensionRegistryTest, ManifestsAndExtensionsComeInTheOrderOfMapsKeyedByPathAndId) {
  const std::string first = folderA + "/same/quaxo/manifest.xml";
  const std::string second = folderB + "/same/quaxo/manifest.xml";
  zorbel::test::WriteTextFile(first, Manifest("tied", "1.0", {"from.a"}));
  zorbel::test::WriteTextFile(second, Manifest("tied", "1.0", {"from.b"}));
  // One time value serves both files, since two clock readings could differ. Version and time are
  // then equal, and only the order of the path map can decide.
  auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(first, when);
  std::filesystem::last_write_time(second, when);
  const std::vector<std::string> ids = {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"};
  zorbel::test::WriteTextFile(folderA + "/many/quaxo/manifest.xml", Manifest("many", "1.0", ids));

  // Lists the keys as the table's own walk yields them, which is the order the registry is
  // expected to show.
  auto KeysOf = [](kadrel::data::MutableMap* map) {
    std::vector<std::string> keys;
    map->Table().ForEach([&](const kadrel::impl::HashMap::Entry& entry) {
      keys.push_back(CheckedCast<kadrel::data::IZKString>(entry.key)->UTF8String());
    });
    return keys;
  };
  auto* paths = kadrel::data::MutableMap::New();
  paths->AddIfAbsent(StringFromUTF8(first.c_str()), StringFromUTF8("a"));
  paths->AddIfAbsent(StringFromUTF8(second.c_str()), StringFromUTF8("b"));
  // The two paths share a hash, so the later one is listed first.
  ASSERT_EQ(KeysOf(paths).front(), second);
  auto* byId = kadrel::data::MutableMap::New();
  byId->AddIfAbsent(StringFromUTF8("from.b"), StringFromUTF8("v"));
  for (const std::string& id : ids) byId->AddIfAbsent(StringFromUTF8(id.c_str()), StringFromUTF8("v"));

  Activate({folderA, folderB});
  EXPECT_TRUE(Has("from.b"));
  EXPECT_FALSE(Has("from.a"));
  EXPECT_EQ(Ids(registry->GetExtensions(nullptr)), KeysOf(byId));
  // Makes sure the check above means something: if bucket order happened to equal insertion order,
  // a registry that simply kept a list would pass too.
  EXPECT_NE(KeysOf(byId), (std::vector<std::string>{"from.b", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"}));
}

TEST_F(ExtensionRegistryTest, LookupsInTheOrderAsked) {
  zorbel::test::WriteTextFile(folderA + "/x/quaxo/manifest.xml", Manifest("x", "1.0", {"A", "B"}));
  Activate({folderA});
  auto* ids = kadrel::data::MutableList::New();
  ids->Add(StringFromUTF8("B"));
  ids->Add(StringFromUTF8("unknown"));
  ids->Add(StringFromUTF8("A"));
  // The manifest lists A before B, yet the result follows the request. The unknown id is left out,
  // with no null entry and no exception. A null list, as below, asks for all extensions.
  EXPECT_EQ(Ids(registry->GetExtensions(ids)), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(registry->GetExtensions(nullptr)->Count(), 2);
  EXPECT_NE(registry->GetManifestPath(KADREL_LITERAL("A")), nullptr);
}

TEST_F(ExtensionRegistryTest, LaterAdditionsAndRemovalsReachListenersAndTheHost) {
  zorbel::test::WriteTextFile(folderA + "/x/quaxo/manifest.xml", Manifest("x", "1.0", {"first"}));
  zorbel::test::WriteTextFile(folderB + "/y/quaxo/manifest.xml", Manifest("y", "1.0", {"late", "refused"}));
  Activate({folderA});
  ASSERT_TRUE(Has("first"));
  // The reference from `new` goes to the fixture's pool, so the listener can still be read after
  // `RemoveListener`.
  auto* listener = kadrel::IZKType::AutoRelease(new RecordingListener());
  registry->AddListener(listener);
  // A null listener must not upset the notifications that follow.
  registry->AddListener(nullptr);

  // `folderB` was not given to `Activate`, so the registry does not know this manifest. It is
  // parsed directly and its extensions are added one at a time: index 0 is "late", index 1 is
  // "refused".
  auto* late = quaxo::extension::CreateExtensionManifestFromFile(
      locator.Get(), StringFromUTF8((folderB + "/y/quaxo/manifest.xml").c_str()));
  ASSERT_EQ(late->GetExtensions()->Count(), 2);
  auto* added = CheckedCast<IExtension>(late->GetExtensions()->ObjectAt(0));
  registry->AddExtension(added);
  EXPECT_THROW(registry->AddExtension(added), quaxo::extension::ExtensionRegistryException);
  // The handler registered the new record with the host at once.
  EXPECT_EQ(g_registered, (std::vector<std::string>{"late"}));
  auto* appServices = quaxo::services::core::GetServiceAs<IAppServices>(locator.Get());
  EXPECT_NE(appServices->FindRecordById("late"), nullptr);

  // A refused registration takes the record away again.
  g_registerResult = 20;
  // The refusal does not surface as an exception: the record disappears and an error is logged,
  // while listeners are still told "+refused".
  registry->AddExtension(CheckedCast<IExtension>(late->GetExtensions()->ObjectAt(1)));
  EXPECT_EQ(appServices->FindRecordById("refused"), nullptr);
  EXPECT_TRUE(log->Has("ERROR Registering of extension 'refused' failed. Cleaning up state!"));

  registry->RemoveExtension(KADREL_LITERAL("late"));
  EXPECT_THROW(registry->RemoveExtension(KADREL_LITERAL("late")), quaxo::extension::ExtensionRegistryException);
  // One entry: the second removal throws before reaching the host, and "refused" was not accepted,
  // so it is not unregistered.
  EXPECT_EQ(g_unregistered, (std::vector<std::string>{"late"}));
  EXPECT_EQ(appServices->FindRecordById("late"), nullptr);
  EXPECT_EQ(listener->seen, (std::vector<std::string>{"+late", "+refused", "-late"}));

  registry->RemoveListener(listener);
  registry->RemoveExtension(KADREL_LITERAL("first"));
  // Still the three events from before: with the listener gone, removing "first" adds no "-first".
  EXPECT_EQ(listener->seen.size(), 3u);
}

}  // namespace
