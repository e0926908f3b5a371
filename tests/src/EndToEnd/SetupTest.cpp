/*
 * Runs the library's set-up on bundles written to a test folder and checks which extensions are
 * registered, with what data and menus, and which codes and log lines come back. A test describes
 * bundles, writes them, builds a HostData on their folder, calls Setup and then reads Host(). The
 * order in which folders are scanned is not relied on, so ids are sorted or searched for before
 * they are compared. The recorder and the library's state are shared within the process, so each
 * test starts with a fresh recorder, and a successful Setup needs a Terminate before the next one
 * can succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;

// The pointer leads into the recorder's own list, so it is valid only until the next registration
// or reset. An id that was not registered gives null.
const Registration* Find(const std::string& id) {
  for (const Registration& entry : Host().registrations)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Duplicates are kept, so an extension registered twice makes a comparison with the expected list
// fail.
std::vector<std::string> RegisteredIds() {
  std::vector<std::string> ids;
  for (const Registration& entry : Host().registrations) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The folder is made before each test and the set-up is ended after it. Some tests finish with
// nothing set up, so the result of Terminate is not checked here.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host() = HostRecorder();
    root = zorbel::test::MakeTestFolder("extensions");
  }
  void TearDown() override { Zorbel().Terminate(); }

  std::string root;
  Skin skin;
};

// Two bundles fit TestHost 2.0.0, which lies in [1.0,3.0); the third names only another host and
// must not appear.
TEST_F(SetupTest, RegistersEveryAcceptedExtensionWithItsDataAndMenus) {
  BundleSpec panel;
  panel.folder = "panel";
  panel.bundleId = "com.test.panel";
  // This second host plays no part in accepting the bundle, but it must still reach the record's
  // host list.
  panel.otherHosts = "      <Host Name=\"OtherHost\" Version=\"[10.0,11.0)\"/>\n";
  panel.extensions = {{"com.test.panel.main", "Panel", "Main Panel", "", {}, "320x240", "2.1.0"}};
  WriteBundle(root, panel);

  BundleSpec pair;
  pair.folder = "pair";
  pair.bundleId = "com.test.pair";
  pair.manifestVersion = "6.0";
  // An upper-case subfolder and an older manifest version must be accepted like the defaults.
  pair.subfolder = "QUAXO";
  pair.extensions = {{"com.test.pair.dialog", "ModalDialog", "", "", {}, "100x50", "1.0.0"},
                     {"com.test.pair.tool", "Modeless", "Tool", "Window>Tools", {}, "200x100", "1.0.0"}};
  WriteBundle(root, pair);

  BundleSpec other;
  other.folder = "other";
  other.bundleId = "com.test.other";
  other.hostName = "OtherHost";
  other.extensions = {Named("com.test.other.panel")};
  WriteBundle(root, other);
  // Neither a plain file nor a folder without a manifest is a bundle.
  zorbel::test::WriteTextFile(root + "/README.txt", "not a bundle");
  std::filesystem::create_directories(root + "/empty/quaxo");

  HostData host(root);
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_EQ(RegisteredIds(),
            (std::vector<std::string>{"com.test.pair.dialog", "com.test.pair.tool", "com.test.panel.main"}));

  const Registration* main = Find("com.test.panel.main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->trust, "Trusted");
  EXPECT_EQ(main->windowType, ZorbelWindowType_Panel);
  EXPECT_EQ(main->menuName, "Main Panel");
  EXPECT_EQ(main->bundleId, "com.test.panel");
  EXPECT_EQ(main->version, "2.1.0");
  EXPECT_EQ(main->size, "320x240");
  EXPECT_EQ(main->showWindowOnCreate, 1);
  EXPECT_EQ(main->basePath, root + "/panel");
  EXPECT_EQ(main->mainPath, root + "/panel/html/index.html");
  // Two-part versions are filled up with a zero, so 1.0 arrives as 1.0.0, and the hosts keep their
  // order in the manifest.
  EXPECT_EQ(main->hosts,
            (std::vector<std::string>{"TestHost 1.0.0i 3.0.0x [1.0,3.0)", "OtherHost 10.0.0i 11.0.0x [10.0,11.0)"}));
  EXPECT_EQ(Find("com.test.pair.dialog")->windowType, ZorbelWindowType_ModalDialog);
  EXPECT_EQ(Find("com.test.pair.dialog")->menuName, "");
  EXPECT_EQ(Find("com.test.pair.tool")->windowType, ZorbelWindowType_Modeless);

  // One main-menu call per placement in use; the ids number the items in registry order.
  ASSERT_EQ(Host().menus.size(), 2u);
  std::vector<std::string> items;
  for (const MenuCallRecord& menu : Host().menus) {
    EXPECT_EQ(menu.extensionId, "(null)");
    ASSERT_EQ(menu.items.size(), 1u);
    // The number before the first colon depends on the registry order, so it is cut off: "1:Main
    // Panel:com.test.panel.main" at the default position becomes "(null) Main
    // Panel:com.test.panel.main".
    items.push_back(menu.position + " " + menu.items[0].substr(menu.items[0].find(':') + 1));
  }
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"(null) Main Panel:com.test.panel.main",
                                             "Window>Tools Tool:com.test.pair.tool"}));

  // The first call ends the set-up; the second finds nothing to end and answers 38.
  EXPECT_EQ(Zorbel().Terminate(), 0);
  EXPECT_EQ(Zorbel().Terminate(), 38);
}

// One good bundle stands beside two faulty ones, and Setup must still return 0 and register the
// good one.
TEST_F(SetupTest, ABadManifestDropsOnlyItsOwnExtensions) {
  BundleSpec good;
  good.folder = "good";
  good.bundleId = "com.test.good";
  good.extensions = {Named("com.test.good.panel")};
  WriteBundle(root, good);
  // Another host's range with bad syntax reaches the record building unchecked.
  BundleSpec bad;
  bad.folder = "bad";
  bad.bundleId = "com.test.bad";
  bad.otherHosts = "      <Host Name=\"OtherHost\" Version=\"10.x\"/>\n";
  bad.extensions = {Named("com.test.bad.panel")};
  // The path is kept because the log line names the manifest whose extension was dropped.
  std::string badManifest = WriteBundle(root, bad);
  // This text stops inside its first tag, so it is not well-formed XML, unlike the other faulty
  // manifest, which parses but holds a bad range.
  zorbel::test::WriteTextFile(root + "/broken/quaxo/manifest.xml", "<ExtensionManifest Version=\"7.0\"");

  HostData host(root);
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_EQ(RegisteredIds(), (std::vector<std::string>{"com.test.good.panel"}));
  // The default LogLevel keeps ERROR lines in the library's log file.
  std::string logs = LibraryLog();
  EXPECT_NE(logs.find("Dropped extension 'com.test.bad.panel' of the manifest " + badManifest), std::string::npos)
      << logs;
}

TEST_F(SetupTest, DuplicateBundlesAndIds) {
  // The newer bundle wins whatever the order; a bundle version that does not parse counts as
  // the lowest.
  BundleSpec older;
  older.folder = "a-old";
  older.bundleId = "com.test.dup";
  older.bundleVersion = "1.5.0";
  older.extensions = {Named("com.test.dup.old")};
  WriteBundle(root, older);
  // Copying keeps the bundle id, which is what makes the three bundles duplicates; only folder,
  // version and extensions differ. Here 2.0 beats 1.5.0 although its folder name sorts later.
  BundleSpec newer = older;
  newer.folder = "b-new";
  newer.bundleVersion = "2.0";
  newer.extensions = {Named("com.test.dup.new")};
  WriteBundle(root, newer);
  BundleSpec unparsed = older;
  unparsed.folder = "c-unparsed";
  unparsed.bundleVersion = "x1";
  unparsed.extensions = {Named("com.test.dup.unparsed")};
  WriteBundle(root, unparsed);
  // Two bundles declaring the same extension id: only one of them stays, whole.
  BundleSpec first;
  first.folder = "first";
  first.bundleId = "com.test.first";
  // The shared id comes first in this bundle and last in the other, so a clash must drop a
  // bundle's other extension too, whichever side of the shared id it stands on.
  first.extensions = {Named("com.test.shared"), Named("com.test.first.only")};
  WriteBundle(root, first);
  BundleSpec second;
  second.folder = "second";
  second.bundleId = "com.test.second";
  second.extensions = {Named("com.test.second.only"), Named("com.test.shared")};
  WriteBundle(root, second);

  HostData host(root);
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  std::vector<std::string> ids = RegisteredIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "com.test.dup.new"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "com.test.dup.old"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "com.test.dup.unparsed"), ids.end());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.test.shared"), 1);
  // Which bundle wins is left open. If the first stays, "com.test.first.only" is present and
  // "com.test.second.only" is not, or the reverse; both or neither would fail.
  bool firstKept = std::find(ids.begin(), ids.end(), "com.test.first.only") != ids.end();
  bool secondKept = std::find(ids.begin(), ids.end(), "com.test.second.only") != ids.end();
  EXPECT_NE(firstKept, secondKept);
}

TEST_F(SetupTest, RefusedRecordsAreDroppedAndAFailedCustomMenuFailsTheSetUp) {
  BundleSpec spec;
  spec.folder = "b";
  spec.bundleId = "com.test.b";
  // The lists stop after the start events, so size and version keep their defaults.
  spec.extensions = {{"com.test.keep", "Panel", "Keep", "Custom>Place", {}},
                     {"com.test.refuse", "Panel", "Refuse", "", {}}};
  WriteBundle(root, spec);
  // Set before Setup, because the registration callback reads the list while Setup is running.
  Host().refuse = {"com.test.refuse"};
  HostData host(root);
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_EQ(Zorbel().LoadExtension("com.test.refuse"), 38);  // no record any more
  EXPECT_EQ(Zorbel().MenuCall("com.test.keep", "1"), 28);    // a record, not loaded
  // The refused extension has a label too, but it gets no menu call, so only the custom placement
  // is left.
  ASSERT_EQ(Host().menus.size(), 1u);
  EXPECT_EQ(Host().menus[0].position, "Custom>Place");
  ASSERT_EQ(Zorbel().Terminate(), 0);

  // Set-up again after teardown registers the extensions again; now the menu fails.
  Host() = HostRecorder();
  // The fresh recorder has also emptied the refusal list, so both extensions register before the
  // menu call fails.
  Host().setMenuResult = 7;
  EXPECT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), ZorbelErrorCode_extensionMenuCreationFailed);
  EXPECT_EQ(Host().registrations.size(), 2u);
  // A failed set-up leaves nothing behind to end, so Setup can be called again directly once the
  // menu succeeds.
  EXPECT_EQ(Zorbel().Terminate(), 38);
  Host().setMenuResult = 0;
  EXPECT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
}

// Each refused call differs from a valid one in a single argument or field, so its code can be
// tied to that one cause.
TEST_F(SetupTest, RecordChecksAndSecondSetUp) {
  HostData host(root);
  // Version 20 is accepted further down with the same record, so the number alone causes this
  // refusal.
  host.record.version = 21;
  EXPECT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), ZorbelErrorCode_incompatibleVersion);
  host.record.version = 20;
  HostData noName(root);
  noName.record.appName = nullptr;
  EXPECT_EQ(Zorbel().Setup(&noName.record, &skin.info, 0), ZorbelErrorCode_invalidParam);
  EXPECT_EQ(Zorbel().Setup(nullptr, &skin.info, 0), ZorbelErrorCode_invalidParam);
  EXPECT_EQ(Zorbel().Setup(&host.record, nullptr, 0), ZorbelErrorCode_invalidParam);
  Skin badSkin;
  // The info record points at this member, so changing it after construction is enough to change
  // what Setup reads.
  badSkin.appBar.type = 7;
  EXPECT_EQ(Zorbel().Setup(&host.record, &badSkin.info, 0), ZorbelErrorCode_invalidParam);
  Skin gradient;
  gradient.panel.type = ZorbelColorType_Gradient;
  gradient.panel.value.gradient.type = 1;
  EXPECT_EQ(Zorbel().Setup(&host.record, &gradient.info, 0), ZorbelErrorCode_invalidParam);
  // None of the refused calls may leave a set-up behind; if one did, this would return 0 and not
  // 38.
  EXPECT_EQ(Zorbel().Terminate(), 38);

  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), ZorbelErrorCode_multipleSetupCallsNotAllowed);
  // The first core stays in force.
  EXPECT_EQ(Zorbel().AddEventListener("t", RecordEvent, nullptr), 0);
  std::string logs = LibraryLog();
  EXPECT_NE(logs.find("ZorbelSetup: ZorbelErrorCode_multipleSetupCallsNotAllowed (ZorbelSetup called again without "
                      "calling ZorbelTerminate)"),
            std::string::npos)
      << logs;
}

TEST_F(SetupTest, AwkwardExtensionFolders) {
  // A host folder that is a file, a dangling link, a folder named manifest.xml, a link loop.
  std::string file = root + "/host-folder-is-a-file";
  zorbel::test::WriteTextFile(file, "x");
  // A folder stands where the manifest file is expected.
  std::filesystem::create_directories(root + "/tree/named/quaxo/manifest.xml");
  std::filesystem::create_symlink(root + "/nowhere", root + "/tree/dangling");
  // This link leads back to its own parent, so a scan that follows links meets the same bundles
  // again under tree/loop.
  std::filesystem::create_symlink(root + "/tree", root + "/tree/loop");
  std::filesystem::create_directories(root + "/tree/selfloop");
  // The target does not exist yet, which creating a symbolic link allows. The next link points to
  // itself by a relative name, so neither of the two can be resolved.
  std::filesystem::create_symlink(root + "/tree/selfloop/quaxo", root + "/tree/selfloop/quaxo-link");
  std::filesystem::create_symlink("quaxo", root + "/tree/selfloop/quaxo");
  BundleSpec good;
  good.folder = "good";
  good.bundleId = "com.test.good";
  good.extensions = {Named("com.test.good.panel")};
  WriteBundle(root + "/tree", good);

  HostData onFile(file);
  ASSERT_EQ(Zorbel().Setup(&onFile.record, &skin.info, 0), 0);
  EXPECT_TRUE(Host().registrations.empty());
  // Needed before the second Setup, which would otherwise be refused as a repeated call.
  ASSERT_EQ(Zorbel().Terminate(), 0);

  HostData tree(root + "/tree");
  ASSERT_EQ(Zorbel().Setup(&tree.record, &skin.info, 0), 0);
  // The loop reaches the good bundle a second time under another path: one registration.
  EXPECT_EQ(RegisteredIds(), (std::vector<std::string>{"com.test.good.panel"}));
}

TEST_F(SetupTest, TheDefaultSearchFoldersAreScanned) {
  const char* common = std::getenv("CommonProgramFiles");
  const char* data = std::getenv("XDG_DATA_HOME");
  // Checked before use, because building a std::string from a null pointer is undefined.
  ASSERT_TRUE(common != nullptr && data != nullptr);
  BundleSpec shared;
  shared.folder = "shared";
  shared.bundleId = "com.test.shared";
  shared.extensions = {Named("com.test.in.common")};
  WriteBundle(std::string(common) + "/Norvane/Lumaro/extensions", shared);
  BundleSpec user;
  user.folder = "user";
  user.bundleId = "com.test.user";
  user.extensions = {Named("com.test.in.user")};
  WriteBundle(std::string(data) + "/Norvane/Lumaro/extensions", user);

  HostData host;  // no host folder
  // With no host folder in the record and 1 as the last argument, the two bundles can only come
  // from the default folders.
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 1), 0);
  EXPECT_EQ(RegisteredIds(), (std::vector<std::string>{"com.test.in.common", "com.test.in.user"}));
}

}  // namespace

namespace {

using namespace zorbel::e2e;

// Runs without the fixture, so it resets the recorder and ends the set-up itself.
TEST(SetupRecordsTest, VersionsMenusAndFlashExtensions) {
  Host() = HostRecorder();
  std::string root = zorbel::test::MakeTestFolder("extensions");
  BundleSpec spec;
  spec.folder = "b";
  spec.bundleId = "com.test.b";
  // The fourth part, "beta", is the special text that must be missing from the registered version.
  spec.extensions = {{"com.test.first", "Panel", "First", "", {}, "300x200", "2.1.0.beta"},
                     {"com.test.unnamed", "Panel", "", "", {}, "300x200", "1.0.0"},
                     {"com.test.third", "Panel", "Third", "", {}, "300x200", "1.0.0"}};
  WriteBundle(root, spec);
  // A Flash extension (main path ending in .SWF) gets no record.
  BundleSpec flash;
  flash.folder = "flash";
  flash.bundleId = "com.test.flash";
  flash.extensions = {Named("com.test.flash.panel")};
  std::string manifest = WriteBundle(root, flash);
  std::string text = zorbel::test::ReadTextFile(manifest);
  // WriteBundle has a fixed main path, so the finished manifest is patched. The replaced path is
  // 17 characters long, and the new one ends in upper case to show that this spelling is
  // recognised.
  text.replace(text.find("./html/index.html"), 17, "./swf/Main.SWF");
  zorbel::test::WriteTextFile(manifest, text);

  HostData host(root);
  Skin skin;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  std::vector<std::string> ids;
  std::string firstVersion;
  for (const Registration& entry : Host().registrations) {
    ids.push_back(entry.id);
    if (entry.id == "com.test.first") firstVersion = entry.version;
  }
  std::sort(ids.begin(), ids.end());
  // The extension without a label is still registered; it is only left out of the menu.
  EXPECT_EQ(ids, (std::vector<std::string>{"com.test.first", "com.test.third", "com.test.unnamed"}));
  // The special text is left out of the version the host sees.
  EXPECT_EQ(firstVersion, "2.1.0");
  // Only the extensions with a label get a main-menu item, numbered from 1.
  ASSERT_EQ(Host().menus.size(), 1u);
  std::vector<std::string> items = Host().menus[0].items;
  // Sorting puts "1:" before "2:", so the check covers the numbers used and not which extension
  // got which.
  std::sort(items.begin(), items.end());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].substr(0, 2), "1:");
  EXPECT_EQ(items[1].substr(0, 2), "2:");
  EXPECT_EQ(Zorbel().Terminate(), 0);
}

}  // namespace

namespace {

using namespace zorbel::e2e;

// The refused registration and the failed load each leave a message, and both must be found in the
// collected text.
TEST(SetupTraceTest, WithTracingTheRecentLogsKeepTheWarnings) {
  Host() = HostRecorder();
  std::string root = zorbel::test::MakeTestFolder("extensions");
  BundleSpec spec;
  spec.folder = "b";
  spec.bundleId = "com.test.b";
  spec.extensions = {Named("com.test.refused")};
  WriteBundle(root, spec);
  // The refusal has to be in place before Setup, since that call produces the expected warning.
  Host().refuse = {"com.test.refused"};
  HostData host(root);
  host.record.traceEnabled = true;
  Skin skin;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  // The empty id makes the load fail with 40, which gives the second message looked for below.
  EXPECT_EQ(Zorbel().LoadExtension(""), 40);
  std::string logs;
  ASSERT_EQ(Zorbel().CollectRecentLogs(logs), 0);
  EXPECT_NE(logs.find("WARN  Service: com.test.refused not registered properly."), std::string::npos) << logs;
  EXPECT_NE(logs.find("ZorbelLoadExtension: Unknown Exception occured"), std::string::npos) << logs;
  // Collecting leaves the text in the buffer.
  std::string again;
  ASSERT_EQ(Zorbel().CollectRecentLogs(again), 0);
  // Compares only the beginning, because more lines may have been added between the two calls:
  // "AB" followed by "ABC" passes, while an emptied buffer fails.
  EXPECT_EQ(again.substr(0, logs.size()), logs);
  EXPECT_EQ(Zorbel().Terminate(), 0);
}

}  // namespace
