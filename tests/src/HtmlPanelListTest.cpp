// Host-supplied HTML panels against the real AppServices and the host-callback adapter, with a
// host that records what it is asked. Each test runs in a fresh process, so the id counters
// start at 0.
#include "HtmlPanelList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppServices.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/ApplicationCallbacks.h"
#include "Services/Host/Environment.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/support/TestSupport.h"

namespace {

using quaxo::internal::HtmlPanelList;
using quaxo::internal::HtmlPanelServices;

// What the host was asked, and what it answers.
struct Host {
  // In the order of the calls, refused ones included.
  std::vector<std::string> registered;
  std::vector<std::string> unregistered;
  // Runs parallel to `registered`: the entry at an index is the trust given for the id at that
  // index.
  std::vector<std::string> trusts;
  // The two flags keep a null argument apart from an empty one, which the copied string alone
  // could not show.
  struct Menu {
    bool hasExtensionId;
    bool hasPosition;
    std::string position;
    std::vector<std::string> labels;
  };
  std::vector<Menu> menus;
  ZorbelErrorCode registerResult = 0;
  ZorbelErrorCode unregisterResult = 0;
  ZorbelErrorCode setMenuResult = 0;
};
// Global because the callbacks are plain functions with no argument that could carry a context.
// SetUp replaces it before each test.
Host g_host;

// Records before it answers, so a registration that the test has refused is still visible.
ZorbelErrorCode RegisterExtension(const char* extensionId, const char* trust, ZorbelExtensionData*) {
  g_host.registered.push_back(extensionId);
  g_host.trusts.push_back(trust);
  return g_host.registerResult;
}
ZorbelErrorCode UnregisterExtension(const char* extensionId) {
  g_host.unregistered.push_back(extensionId);
  return g_host.unregisterResult;
}
ZorbelErrorCode SetMenu(const char* extensionId, const char* position, ZorbelMenuItem* first) {
  Host::Menu menu{extensionId != nullptr, position != nullptr, position != nullptr ? position : "", {}};
  // The labels are copied during the call, so the records don't depend on the list afterwards.
  // "(none)" stands for a null name, which keeps it apart from an empty label.
  for (const ZorbelMenuItem* item = first; item != nullptr; item = item->next)
    menu.labels.push_back(item->nameUtf8 != nullptr ? item->nameUtf8 : "(none)");
  g_host.menus.push_back(menu);
  return g_host.setMenuResult;
}

// One node of a host list; the texts live as long as the node.
struct Node {
  Node(std::string page, std::string id, std::string menu = "")
      : page(std::move(page)), id(std::move(id)), menu(std::move(menu)) {
    // The members are reached through `this->` because the parameters of the same names have been
    // moved from by now.
    panel.data.windowType = ZorbelWindowType_Panel;
    panel.data.mainUTF8Path = this->page.data();
    panel.data.extensionId = this->id.data();
    // An empty menu text becomes a null menuName, which is how a test gets a panel without a menu
    // name.
    panel.data.menuName = this->menu.empty() ? nullptr : this->menu.data();
  }
  // The panel holds pointers into this node's own strings; a copy would point into the original.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string page;
  std::string id;
  std::string menu;
  ZorbelHtmlPanel panel{};
};

// Links the nodes in order and returns the first.
ZorbelHtmlPanel* Link(std::vector<Node*> nodes) {
  // Written as index + 1 < size because size - 1 would wrap around for an empty list. The last
  // node's `next` is left as it was, null in a new node.
  for (size_t index = 0; index + 1 < nodes.size(); ++index) nodes[index]->panel.next = &nodes[index + 1]->panel;
  return nodes.empty() ? nullptr : &nodes.front()->panel;
}

class HtmlPanelListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_host = Host();
    folder = zorbel::test::MakeTestFolder("panels");
    page = folder + "/panel.html";
    // The page has to exist on disk: a path to a missing file is not accepted as a panel.
    zorbel::test::WriteTextFile(page, "<html></html>");
    ZorbelHostData data{};
    data.version = 20;
    data.appName = const_cast<char*>("Fjordo");
    data.appVersion = const_cast<char*>("1.0");
    data.locale = const_cast<char*>("en_US");
    // These three callbacks are the only ones set.
    data.ZorbelRegisterExtension = RegisterExtension;
    data.ZorbelUnregisterExtension = UnregisterExtension;
    data.ZorbelSetMenu = SetMenu;
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    quaxo::services::host::Environment::Create(&environment, &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
    appServices = AppServices::New();
    locator->RegisterService(IAppServices::ServiceKey(), appServices);
    quaxo::services::host::ApplicationCallbacks::Create(&callbacks, &data);
    locator->RegisterService(quaxo::services::host::IApplicationCallbacks::ServiceKey(), callbacks);
    services = {appServices, callbacks, environment};
  }
  void TearDown() override {
    // The locator goes first, then the references that the fixture holds from the two Create
    // calls. appServices came from New and is not released here.
    locator.Reset(nullptr);
    kadrel::IZKType::Release(callbacks);
    kadrel::IZKType::Release(environment);
  }

  ZorbelErrorCode Set(const char* position, ZorbelHtmlPanel* list) {
    // A pool for this one call: what the call autoreleases is gone when it returns, so the checks
    // that follow see only what the library really kept.
    kadrel::base::AutoReleasePoolScope callPool;
    return HtmlPanelList::Instance().SetList(services, position, list);
  }

  // Ids in record order, copied, so a list taken before a call stays valid when the call removes
  // records.
  std::vector<std::string> RecordIds() {
    std::vector<std::string> ids;
    for (int32_t index = 0; index < appServices->GetRecordCount(); ++index)
      ids.emplace_back(appServices->GetRecordAt(index)->extensionId);
    return ids;
  }

  // Makes a record as a scan would leave it, as opposed to one made from a host panel. The caller
  // passes it to AppendRecord, which takes it over.
  ExtensionRecord* Scanned(const char* id, const char* label) {
    auto* record = new ExtensionRecord();
    record->extensionId = id;
    record->AddMenuEntry("", id, label, nullptr);
    return record;
  }

  // Declared first and so destroyed last, after the other members have let go of their objects.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  std::string folder;
  std::string page;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::services::host::Environment* environment = nullptr;
  AppServices* appServices = nullptr;
  quaxo::services::host::ApplicationCallbacks* callbacks = nullptr;
  HtmlPanelServices services;
};

TEST_F(HtmlPanelListTest, PageCheck) {
  zorbel::test::WriteTextFile(folder + "/caps.HTM", "x");
  zorbel::test::WriteTextFile(folder + "/short.htm", "x");
  zorbel::test::WriteTextFile(folder + "/notes.txt", "x");
  zorbel::test::WriteTextFile(folder + "/page.html.bak", "x");
  // Makes dir.html a folder, so that a path with the right ending but no file behind it can be
  // tried.
  zorbel::test::WriteTextFile(folder + "/dir.html/inside", "x");
  // The ending is compared without regard to case and only at the very end, so page.html.bak
  // fails. The window type must be exactly Panel; a further bit is enough to refuse it. The path
  // with /./sub/../ passes although no folder named sub was made, so it is simplified before the
  // file is looked up.
  struct {
    std::string path;
    int32_t windowType;
    bool expected;
  } rows[] = {
      {page, ZorbelWindowType_Panel, true},
      {folder + "/caps.HTM", ZorbelWindowType_Panel, true},
      {folder + "/short.htm", ZorbelWindowType_Panel, true},
      {folder + "/./sub/../panel.html", ZorbelWindowType_Panel, true},
      {page, ZorbelWindowType_ModalDialog, false},
      {page, ZorbelWindowType_Panel | ZorbelWindowType_Modeless, false},
      {folder + "/notes.txt", ZorbelWindowType_Panel, false},
      {folder + "/page.html.bak", ZorbelWindowType_Panel, false},
      {folder + "/missing.html", ZorbelWindowType_Panel, false},
      {folder + "/dir.html", ZorbelWindowType_Panel, false},
      {"", ZorbelWindowType_Panel, false},
  };
  for (const auto& row : rows) {
    ZorbelExtensionData data{};
    data.windowType = row.windowType;
    data.mainUTF8Path = const_cast<char*>(row.path.c_str());
    EXPECT_EQ(quaxo::internal::IsHtmlPanelData(&data), row.expected) << row.path << " " << row.windowType;
  }
  // A null path and a null record are both answered with false rather than an error.
  ZorbelExtensionData noPage{};
  noPage.windowType = ZorbelWindowType_Panel;
  EXPECT_FALSE(quaxo::internal::IsHtmlPanelData(&noPage));
  EXPECT_FALSE(quaxo::internal::IsHtmlPanelData(nullptr));
}

TEST_F(HtmlPanelListTest, RecordOfAPanel) {
  const std::string icon = folder + "/icon.png";
  const std::string dark = folder + "/dark.png";
  const std::string script = folder + "/panel.jsx";
  zorbel::test::WriteTextFile(icon, "png");
  zorbel::test::WriteTextFile(dark, "png");
  zorbel::test::WriteTextFile(script, "//");
  // Goes in with a detour and must come out as the plain page path, with the test folder as base
  // path.
  Node node(folder + "/sub/../panel.html", "tool", "Tool Panel");
  std::string scriptText = script;
  // Never written to disk. An icon path that leads to no file is dropped, so iconPathRollOver ends
  // up null just like iconPathDisable, which was not given at all.
  std::string missing = folder + "/missing.png";
  node.panel.scriptPath = scriptText.data();
  node.panel.data.iconPathNormal = const_cast<char*>(icon.c_str());
  node.panel.data.iconPathRollOver = missing.data();
  node.panel.data.iconPathDarkNormal = const_cast<char*>(dark.c_str());
  node.panel.data.showWindowOnCreate = 1;
  // Only the size of a geometry is taken over. The corner is set to zero, so {5, 6, 300, 200}
  // arrives as {0, 0, 300, 200}.
  ZorbelWindowGeometry geometry{5, 6, 300, 200};
  ZorbelWindowGeometry minSize{1, 2, 100, 50};
  node.panel.data.defaultGeometry = &geometry;
  node.panel.data.minSize = &minSize;
  // Set only to show that it does not reach the record.
  node.panel.data.bundleId = const_cast<char*>("ignored");

  EXPECT_EQ(Set("Window/Extensions", &node.panel), 0);
  // The record id is the prefix, the host's own id and a counter. The host sees this longer id in
  // its callbacks, not the "tool" it supplied.
  ASSERT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-0"});
  const ExtensionRecord* record = appServices->GetRecordAt(0);
  const ZorbelExtensionData& data = record->extensionData;
  EXPECT_TRUE(record->isPluginPanel);
  EXPECT_TRUE(record->isSigned);
  EXPECT_TRUE(record->isSignedByVendor);
  EXPECT_FALSE(record->isLoaded);
  EXPECT_EQ(record->displayName, "Tool Panel");
  EXPECT_EQ(record->trust, "Trusted");
  EXPECT_EQ(record->windowTypeName, "Panel");
  EXPECT_EQ(record->basePath, std::string_view(folder));
  EXPECT_EQ(record->scriptPath, std::string_view(script));
  EXPECT_EQ(record->scriptEngineId, "htmlpanelengine-tool-0");
  EXPECT_EQ(data.inPlayerType, ZorbelExtensionPlayerType_HTML);
  EXPECT_EQ(data.windowType, ZorbelWindowType_Panel);
  EXPECT_EQ(data.showWindowOnCreate, 1);
  EXPECT_STREQ(data.mainUTF8Path, page.c_str());
  EXPECT_STREQ(data.iconPathNormal, icon.c_str());
  EXPECT_EQ(data.iconPathRollOver, nullptr);
  EXPECT_EQ(data.iconPathDisable, nullptr);
  EXPECT_STREQ(data.iconPathDarkNormal, dark.c_str());
  EXPECT_EQ(data.bundleId, nullptr);
  ASSERT_NE(data.defaultGeometry, nullptr);
  EXPECT_EQ(data.defaultGeometry->topleftx, 0);
  EXPECT_EQ(data.defaultGeometry->toplefty, 0);
  EXPECT_EQ(data.defaultGeometry->width, 300);
  EXPECT_EQ(data.defaultGeometry->height, 200);
  ASSERT_NE(data.minSize, nullptr);
  EXPECT_EQ(data.minSize->topleftx, 0);
  EXPECT_EQ(data.minSize->width, 100);
  EXPECT_EQ(data.maxSize, nullptr);
  EXPECT_STREQ(data.menuName, "Tool Panel");
  EXPECT_STREQ(data.extensionId, "htmlpanel-tool-0");
  ASSERT_EQ(record->menuEntries.size(), 1u);
  EXPECT_EQ(record->menuEntries[0].menuPosition, "Window/Extensions");
  const ZorbelMenuItem* item = record->menuEntries[0].items;
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->menuId, "htmlpanelmenu-0");
  EXPECT_STREQ(item->nameUtf8, "Tool Panel");
  EXPECT_STREQ(item->extensionId, "htmlpanel-tool-0");
  // Each record holds its own single entry; the joined list of all panels is what SetMenu
  // receives.
  EXPECT_EQ(item->next, nullptr);
  EXPECT_FALSE(item->enabled);

  EXPECT_EQ(g_host.registered, std::vector<std::string>{"htmlpanel-tool-0"});
  EXPECT_EQ(g_host.trusts, std::vector<std::string>{"Trusted"});
  ASSERT_EQ(g_host.menus.size(), 1u);
  // The menu covers the whole list of panels, so it is sent without an extension id.
  EXPECT_FALSE(g_host.menus[0].hasExtensionId);
  EXPECT_EQ(g_host.menus[0].position, "Window/Extensions");
  EXPECT_EQ(g_host.menus[0].labels, std::vector<std::string>{"Tool Panel"});
  EXPECT_TRUE(log->Has("INFO Register Extension called for extension : htmlpanel-tool-0"));
  EXPECT_TRUE(log->Has("DEBUG Extension iconPathDarkNormal : " + dark));
  EXPECT_TRUE(log->Has("DEBUG Extension iconPathDarkRollOver: (null)"));
  EXPECT_TRUE(log->Has("DEBUG Extension minSize width: 100"));
}

TEST_F(HtmlPanelListTest, ASecondCallReplacesTheFirstAndIdsKeepCounting) {
  Node first(page, "tool");
  EXPECT_EQ(Set(nullptr, &first.panel), 0);
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-0"});
  Node second(page, "tool");
  EXPECT_EQ(Set(nullptr, &second.panel), 0);
  // The host's id is the same, but the counter has moved on, so the new panel can't be mistaken
  // for the one just removed.
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-1"});
  EXPECT_EQ(g_host.unregistered, std::vector<std::string>{"htmlpanel-tool-0"});
  EXPECT_EQ(g_host.registered, (std::vector<std::string>{"htmlpanel-tool-0", "htmlpanel-tool-1"}));
  EXPECT_EQ(appServices->GetRecordAt(0)->scriptEngineId, "htmlpanelengine-tool-1");
  EXPECT_STREQ(appServices->GetRecordAt(0)->menuEntries[0].items->menuId, "htmlpanelmenu-1");
  // A null position reaches the host as null; the records carry "".
  ASSERT_EQ(g_host.menus.size(), 2u);
  EXPECT_FALSE(g_host.menus[1].hasPosition);
  // A panel without a menu name gets an empty label; a null one would have been recorded as
  // "(none)".
  EXPECT_EQ(g_host.menus[1].labels, std::vector<std::string>{""});
  EXPECT_EQ(appServices->GetRecordAt(0)->menuEntries[0].menuPosition, "");

  // A node without an id.
  Node anonymous(page, "");
  // With nothing between the two hyphens the id becomes "htmlpanel--2". A null id is no reason to
  // skip the node.
  anonymous.panel.data.extensionId = nullptr;
  EXPECT_EQ(Set("P", &anonymous.panel), 0);
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel--2"});
  EXPECT_EQ(appServices->GetRecordAt(0)->scriptEngineId, "htmlpanelengine--2");
}

TEST_F(HtmlPanelListTest, AListWithoutAValidNodeKeepsThePreviousPanels) {
  Node valid(page, "tool");
  ASSERT_EQ(Set("P", &valid.panel), 0);
  // Has a good page but the wrong window type. It is skipped with the same message about the path
  // as the node whose page is at fault.
  Node dialog(page, "dialog");
  dialog.panel.data.windowType = ZorbelWindowType_ModalDialog;
  Node text(folder + "/none.txt", "text");
  // The nodes are checked before the old panels are touched: with none left over the call fails,
  // nothing is unregistered and no second menu is sent.
  EXPECT_EQ(Set("P", Link({&dialog, &text})), ZorbelErrorCode_unexpectedValue);
  EXPECT_TRUE(log->Has("WARN Invalid HTML path : '" + page + "'. Skipping extension."));
  EXPECT_TRUE(log->Has("WARN Invalid HTML path : '" + folder + "/none.txt'. Skipping extension."));
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-0"});
  EXPECT_TRUE(g_host.unregistered.empty());
  EXPECT_EQ(g_host.menus.size(), 1u);
}

TEST_F(HtmlPanelListTest, LongAndRepeatedIdsGetDistinctRecordIds) {
  const std::string longId(5000, 'x');
  // The sum is 10 for "htmlpanel-", 250 for the id, 1 for the hyphen and 1 for the counter, 262 in
  // all.
  const std::string overBuffer(250, 'y');  // prefix, id, "-" and counter pass 256 bytes
  Node a(page, longId);
  Node b(page, longId);
  Node c(page, overBuffer);
  Node d(page, "dup");
  Node e(page, "dup");
  // A scanned extension that happens to hold the id the next panel would get.
  appServices->AppendRecord(Scanned("htmlpanel-dup-4", "Scanned"));
  EXPECT_EQ(Set("P", Link({&a, &b, &c, &d, &e})), 0);
  EXPECT_EQ(RecordIds(),
            (std::vector<std::string>{"htmlpanel-dup-4", "htmlpanel-" + longId + "-0", "htmlpanel-" + longId + "-1",
                                      "htmlpanel-" + overBuffer + "-2", "htmlpanel-dup-3", "htmlpanel-dup-5"}));
  EXPECT_EQ(g_host.registered.size(), 5u);
  // Script engine ids have a counter of their own that does not skip: the fifth panel gets engine
  // 4 although its record has 5.
  EXPECT_EQ(appServices->GetRecordAt(5)->scriptEngineId, "htmlpanelengine-dup-4");
}

TEST_F(HtmlPanelListTest, ACyclicListIsWalkedOnce) {
  Node a(page, "a");
  Node b(page, "b");
  Link({&a, &b});
  // Closes the ring after Link, which by itself never links backwards.
  b.panel.next = &a.panel;
  // A ring is not an error: the nodes seen before it closes are registered, and the rest is
  // dropped with a warning.
  EXPECT_EQ(Set("P", &a.panel), 0);
  EXPECT_EQ(RecordIds(), (std::vector<std::string>{"htmlpanel-a-0", "htmlpanel-b-1"}));
  EXPECT_TRUE(log->Has("WARN HTML panel list links back to an earlier node; the rest is ignored."));

  Node self(page, "self");
  // The shortest ring, one node. It also replaces the two panels before it, and the counter goes
  // on at 2.
  self.panel.next = &self.panel;
  EXPECT_EQ(Set("P", &self.panel), 0);
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-self-2"});
}

TEST_F(HtmlPanelListTest, AnOverlongListIsCut) {
  // Sized once and never grown, because the nodes point at each other and a reallocation would
  // leave those pointers dangling.
  std::vector<ZorbelHtmlPanel> panels(HtmlPanelList::kMaxNodes + 3);
  std::string pageText = page;
  // All nodes share one id and one page; the counter alone makes their record ids distinct.
  std::string id = "n";
  for (size_t index = 0; index < panels.size(); ++index) {
    panels[index].data.windowType = ZorbelWindowType_Panel;
    panels[index].data.mainUTF8Path = pageText.data();
    panels[index].data.extensionId = id.data();
    panels[index].next = index + 1 < panels.size() ? &panels[index + 1] : nullptr;
  }
  // Too long a list still succeeds: the first 4096 panels are kept and the last three are left
  // out.
  EXPECT_EQ(Set("P", panels.data()), 0);
  EXPECT_EQ(appServices->GetRecordCount(), static_cast<int32_t>(HtmlPanelList::kMaxNodes));
  EXPECT_TRUE(log->Has("WARN HTML panel list longer than 4096 nodes; the rest is ignored."));
}

TEST_F(HtmlPanelListTest, ALoadedPanelBlocksAnyNewList) {
  Node first(page, "tool");
  ASSERT_EQ(Set("P", &first.panel), 0);
  appServices->FindRecordById("htmlpanel-tool-0")->isLoaded = true;
  // A copy of what the host has seen so far; the refused calls must add nothing to it.
  const Host before = g_host;
  Node second(page, "other");
  EXPECT_EQ(Set("P", &second.panel), ZorbelErrorCode_needToClosePreviousHtmlPanels);
  // A null list is refused as well while a panel is loaded.
  EXPECT_EQ(Set("P", nullptr), ZorbelErrorCode_needToClosePreviousHtmlPanels);
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-0"});
  EXPECT_EQ(g_host.registered, before.registered);
  EXPECT_EQ(g_host.unregistered, before.unregistered);
  EXPECT_EQ(g_host.menus.size(), before.menus.size());

  // A loaded extension that is not a host panel does not block.
  appServices->FindRecordById("htmlpanel-tool-0")->isLoaded = false;
  ExtensionRecord* scanned = Scanned("com.scanned", "Scanned");
  scanned->isLoaded = true;
  appServices->AppendRecord(scanned);
  EXPECT_EQ(Set("P", &second.panel), 0);
  // The new panel gets number 1, so the two refused calls used up none. The scanned record stays,
  // since only host panels are replaced.
  EXPECT_EQ(RecordIds(), (std::vector<std::string>{"com.scanned", "htmlpanel-other-1"}));
}

TEST_F(HtmlPanelListTest, MenuUnderTheEmptyPositionStartsWithTheExtensionMenu) {
  // Appended in reverse order of their labels, so that the expected menu shows sorting and not
  // just the order of arrival.
  appServices->AppendRecord(Scanned("com.b", "Bravo"));
  appServices->AppendRecord(Scanned("com.a", "Alpha"));
  appServices->AddMenuList("");
  // Called once both records are in place, so that the extension menu holds both.
  appServices->CreateExtensionMenuList();
  Node one(page, "one", "One");
  Node two(page, "two", "Two");
  EXPECT_EQ(Set("", Link({&one, &two})), 0);
  ASSERT_EQ(g_host.menus.size(), 1u);
  EXPECT_TRUE(g_host.menus[0].hasPosition);
  // The extension menu comes first, then a "---" entry, then the panels in list order. This
  // happens only for the empty position.
  EXPECT_EQ(g_host.menus[0].labels, (std::vector<std::string>{"Alpha", "Bravo", "---", "One", "Two"}));

  // Replacing the panels rebuilds the menu rather than growing it.
  Node three(page, "three", "Three");
  EXPECT_EQ(Set("", &three.panel), 0);
  EXPECT_EQ(g_host.menus[1].labels, (std::vector<std::string>{"Alpha", "Bravo", "---", "Three"}));
  // Another position: the panels alone.
  Node four(page, "four", "Four");
  EXPECT_EQ(Set("Panels", &four.panel), 0);
  EXPECT_EQ(g_host.menus[2].labels, std::vector<std::string>{"Four"});
  EXPECT_EQ(g_host.menus[2].position, "Panels");
}

TEST_F(HtmlPanelListTest, HostRefusals) {
  // A refused registration costs a warning only: the record stays and the call still returns 0.
  g_host.registerResult = 1;
  Node first(page, "tool");
  EXPECT_EQ(Set("P", &first.panel), 0);
  EXPECT_TRUE(log->Has("WARN Service : htmlpanel-tool-0 not registered properly."));
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-0"});

  // Neither of the two host codes is passed on. A refused unregistration is logged and the old
  // record goes anyway; a refused menu gives the library's own error code, yet the new panel
  // remains in the records.
  g_host.unregisterResult = 47;
  g_host.setMenuResult = 3;
  Node second(page, "tool");
  EXPECT_EQ(Set("P", &second.panel), ZorbelErrorCode_extensionMenuCreationFailed);
  EXPECT_TRUE(log->Has("WARN Service : htmlpanel-tool-0 not unregistered properly."));
  EXPECT_TRUE(log->Has("WARN Unable to create Extension Menu for Plugin Html Panels"));
  EXPECT_EQ(RecordIds(), std::vector<std::string>{"htmlpanel-tool-1"});
}

TEST_F(HtmlPanelListTest, WithoutAppServices) {
  Node node(page, "tool");
  // Left as constructed, with no service filled in.
  HtmlPanelServices none;
  // This test calls SetList directly and so needs the pool that Set would have made.
  kadrel::base::AutoReleasePoolScope callPool;
  try {
    HtmlPanelList::Instance().SetList(none, "P", &node.panel);
    // Reached only if SetList returns. An exception of another type is not caught here and fails
    // the test too.
    FAIL() << "no exception";
  } catch (const quaxo::internal::ZorbelException& failure) {
    EXPECT_EQ(failure.Code(), ZorbelErrorCode_internalError);
  }
}

}  // namespace
