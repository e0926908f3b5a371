/*
 * Drives AppServices through its public calls and checks what it answers about the host, its
 * extension records, menus, labels and skin. Each test first calls SetUpWith, which builds a
 * locator holding an environment made from host data and then registers the services object there.
 * The small builders make records and menu chains, most of which are handed to the services or to
 * a record. Menu tests keep one order: declare the lists with AddMenuList, append the records,
 * call CreateExtensionMenuList, and only then read the result.
 */
#include "AppServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Internal/ExtensionRecord.h"
#include "Internal/RecordHelpers.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

// A menu chain of (id, label) items; a null label leaves the item without one.
ZorbelMenuItem* Chain(std::vector<std::pair<const char*, const char*>> items) {
  ZorbelMenuItem* head = nullptr;
  // Points at the link to fill next: first `head` itself, then the `next` field of the newest
  // item. The first item thus needs no special case, the given order is kept, and an empty input
  // returns null.
  ZorbelMenuItem** tail = &head;
  for (const auto& [id, label] : items) {
    auto* item = NewMenuItem(id, label, nullptr);
    *tail = item;
    tail = &item->next;
  }
  return head;
}

// Follows only the `next` links, so submenus are not listed. A null label shows as "-", which
// keeps its place in the result and tells it apart from an empty label.
std::vector<std::string> Labels(const ZorbelMenuItem* item) {
  std::vector<std::string> labels;
  for (; item != nullptr; item = item->next) labels.push_back(item->nameUtf8 != nullptr ? item->nameUtf8 : "-");
  return labels;
}

// The id doubles as the menu item's id, which lets tests check items that have no label or share
// one. Only a null position skips the menu entry; an empty position still adds one.
ExtensionRecord* Record(const char* id, const char* position = nullptr, const char* label = nullptr) {
  auto* record = new ExtensionRecord();
  record->extensionId = id;
  if (position != nullptr) record->AddMenuEntry(position, id, label, nullptr);
  return record;
}

class AppServicesTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the locator lets go of its services while the log
  // and the pool still exist.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  AppServices* services = AppServices::New();

  void SetUpWith(const char* version, const char* uiLocale = "en_US", bool hostHighlight = false) {
    ZorbelHostData data{};
    data.version = 20;
    data.appName = const_cast<char*>("Fjordo");
    data.appVersion = const_cast<char*>(version);
    data.locale = const_cast<char*>("en_US");
    data.userInterfaceLocale = const_cast<char*>(uiLocale);
    data.hasSystemHighlightColor = hostHighlight;
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    quaxo::services::host::Environment* environment = nullptr;
    quaxo::services::host::Environment::Create(&environment, &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
    // Drops the reference that Create gave this function; the locator's registration keeps the
    // environment in use from here on.
    kadrel::IZKType::Release(environment);
    locator->RegisterService(IAppServices::ServiceKey(), services);
  }
};

TEST_F(AppServicesTest, HostVersionParsing) {
  // A part that is absent or not a number counts as 0: "12" gives 12 and 0, "x.5" gives 0 and 5. A
  // major beyond int32_t is held at 2147483647, and the minor after it is still read, so
  // "99999999999.4" ends with 4.
  struct {
    const char* text;
    int32_t major;
    int32_t minor;
  } rows[] = {{"12.3.1", 12, 3}, {"12", 12, 0}, {"", 0, 0},
              {"x.5", 0, 5},     {"7.x", 7, 0}, {"99999999999.4", 2147483647, 4}};
  for (const auto& row : rows) {
    // The same services object is registered again with a fresh locator for each row, so a version
    // remembered from the row before would show up as a failure.
    locator.Reset(nullptr);
    SetUpWith(row.text);
    EXPECT_EQ(services->GetHostMajorVersion(), row.major) << row.text;
    EXPECT_EQ(services->GetHostMinorVersion(), row.minor) << row.text;
    EXPECT_EQ(services->GetAppId(), "Fjordo");
    EXPECT_EQ(services->GetUILocale(), "en_US");
  }
}

TEST_F(AppServicesTest, RecordLookups) {
  SetUpWith("1.0");
  services->AppendRecord(Record("a"));
  services->AppendRecord(Record(""));
  services->AppendRecord(Record("b"));
  EXPECT_EQ(services->GetRecordCount(), 3);
  // A null id matches the record whose id is empty, which was appended second and so sits at index
  // 1.
  EXPECT_EQ(services->FindRecordById(nullptr), services->GetRecordAt(1));
  EXPECT_EQ(services->IndexOfRecordById("b"), 2);
  EXPECT_EQ(services->IndexOfRecordById("zz"), -1);
  EXPECT_EQ(services->GetRecordAt(3), nullptr);
  // An index past the end and an id that no record has are both ignored, so the count stays at 3.
  services->RemoveRecordAt(7);
  services->UnloadService("nothing");
  EXPECT_EQ(services->GetRecordCount(), 3);
  // Unloading takes the record out of the list and the later ones move up: "", "b" remain, so
  // index 0 now holds the empty id.
  services->UnloadService("a");
  EXPECT_EQ(services->GetRecordAt(0)->extensionId, "");
  services->RemoveRecordAt(0);
  EXPECT_EQ(services->GetRecordCount(), 1);
  EXPECT_TRUE(services->IsOnline());
  services->SetOnline(false);
  EXPECT_FALSE(services->IsOnline());
}

TEST_F(AppServicesTest, ScriptEngineInUse) {
  SetUpWith("1.0");
  ExtensionRecord* a = Record("A");
  ExtensionRecord* b = Record("B");
  a->scriptEngineId = b->scriptEngineId = "E";
  a->scriptEngineAllocated = true;
  services->AppendRecord(a);
  services->AppendRecord(b);
  // The second argument names an extension to leave out of the search. Only A has allocated the
  // engine so far, so leaving A out finds no user, while null leaves nobody out and finds A. B
  // shares the engine id, but that alone does not count as use.
  EXPECT_FALSE(services->IsScriptEngineInUse("E", "A"));
  EXPECT_TRUE(services->IsScriptEngineInUse("E", nullptr));
  EXPECT_FALSE(services->IsScriptEngineInUse("", nullptr));
  b->scriptEngineAllocated = true;
  EXPECT_TRUE(services->IsScriptEngineInUse("E", "A"));
}

TEST_F(AppServicesTest, MenuOrderFollowsTheCollationOfTheLocale) {
  SetUpWith("1.0", "de_DE");
  services->AddMenuList("Window>Extensions");
  // Declaring a position twice must still give one list, which the size of 2 below confirms
  // together with "Help".
  services->AddMenuList("Window>Extensions");
  services->AddMenuList("Help");
  // Byte order would put "Zebra" and "apfel" before "Äpfel"; the German collation does not.
  services->AppendRecord(Record("z", "Window>Extensions", "Zebra"));
  services->AppendRecord(Record("u", "Window>Extensions", "Äpfel"));
  // Appended third, yet expected at the end: items without a label go after all labelled ones.
  services->AppendRecord(Record("nolabel", "Window>Extensions", nullptr));
  services->AppendRecord(Record("a", "Window>Extensions", "apfel"));
  services->AppendRecord(Record("o", "Window>Extensions", "Öl"));
  // Equal labels must keep the order in which their records were appended, so same1 comes before
  // same2.
  services->AppendRecord(Record("same1", "Help", "Same"));
  services->AppendRecord(Record("same2", "Help", "Same"));
  // No list was declared for this position, so the entry appears in neither list.
  services->AppendRecord(Record("lost", "Nowhere", "Lost"));
  services->CreateExtensionMenuList();
  std::vector<MenuList*> lists = services->GetMenuLists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(Labels(lists[0]->items), (std::vector<std::string>{"apfel", "Äpfel", "Öl", "Zebra", "-"}));
  // Sorting relinks the items, so the `last` pointer has to move to the new final item as well.
  EXPECT_EQ(lists[0]->last->menuId, std::string("nolabel"));
  std::vector<std::string> helpIds;
  for (const ZorbelMenuItem* item = lists[1]->items; item != nullptr; item = item->next)
    helpIds.push_back(item->menuId);
  EXPECT_EQ(helpIds, (std::vector<std::string>{"same1", "same2"}));
}

// Labels whose sort keys outgrow the usual room sort by their whole text, and among the others.
TEST_F(AppServicesTest, LongLabelsSortByTheirWholeText) {
  SetUpWith("1.0", "de_DE");
  services->AddMenuList("M");
  // The two long labels differ only in their character 401. A comparison that stopped earlier
  // would see them as equal and leave "c" ahead of "b", the order in which they are appended.
  const std::string stem(400, 'a');
  for (const std::string& label : {stem + "c", std::string("b"), stem + "b", std::string("a")})
    services->AppendRecord(Record(label.c_str(), "M", label.c_str()));
  services->CreateExtensionMenuList();
  EXPECT_EQ(Labels(services->GetMenuLists()[0]->items), (std::vector<std::string>{"a", stem + "b", stem + "c", "b"}));
}

TEST_F(AppServicesTest, UnknownLocaleStillSortsValidly) {
  SetUpWith("1.0", "xx_NOPE");
  services->AddMenuList("M");
  // Two items lack a label, so the ordering has to cope with null on both sides of a comparison as
  // well as on one.
  for (const char* label : std::vector<const char*>{"c", nullptr, "b", nullptr, "a"})
    services->AppendRecord(Record(label ? label : "n", "M", label));
  services->CreateExtensionMenuList();
  EXPECT_EQ(Labels(services->GetMenuLists()[0]->items), (std::vector<std::string>{"a", "b", "c", "-", "-"}));
}

TEST_F(AppServicesTest, FlyoutMenuLabels) {
  SetUpWith("1.0");
  ExtensionRecord* record = Record("r");
  record->flyoutMenu = Chain({{"parent", "Parent"}, {"x", ""}, {"x", "Later X"}});
  // The submenu hangs off the first item, "parent"; both items with the id "x" stay on the top
  // level.
  record->flyoutMenu->submenu = Chain({{"child", "Child"}});
  services->AppendRecord(record);
  EXPECT_EQ(services->GetFlyoutMenuItemName(record, "child"), "Child");
  // An item that opens a submenu gives no name of its own, though its label is "Parent"; its child
  // is found by descending into it.
  EXPECT_EQ(services->GetFlyoutMenuItemName(record, "parent"), "");
  // The first "x" has an empty label, which does not end the search, so the second one supplies
  // the name.
  EXPECT_EQ(services->GetFlyoutMenuItemName(record, "x"), "Later X");
  EXPECT_EQ(services->GetFlyoutMenuItemName(nullptr, "x"), "");
  std::pmr::vector<ExtensionMenuEntry> entries;
  entries.push_back({"P", Chain({{"1", ""}})});
  entries.push_back({"Q", Chain({{"1", "One"}})});
  // The same rule holds across lists: the empty label in "P" is passed over and "Q" answers.
  EXPECT_EQ(services->GetMenuItemNameInLists(&entries, "1"), "One");
  EXPECT_EQ(services->GetMenuItemNameInLists(nullptr, "1"), "");
  // These chains were never handed to the services, so the test has to free them itself.
  for (ExtensionMenuEntry& entry : entries) FreeMenuTree(&entry.items);
}

TEST_F(AppServicesTest, PluginPanelMenu) {
  SetUpWith("1.0");
  // The number is a tag by which items are removed later. Several chains may share one, as both
  // panels do with 2.
  services->AddPluginPanelMenuList(Chain({{"0", "Kept"}}), 0);
  services->AddPluginPanelMenuList(Chain({{"1", "Panel 1"}}), 2);
  services->AddPluginPanelMenuList(Chain({{"2", "Panel 2"}}), 2);
  MenuList* menu = services->GetPluginPanelMenu();
  EXPECT_EQ(Labels(menu->items), (std::vector<std::string>{"Kept", "Panel 1", "Panel 2"}));
  // No item carries the tag 1, so all three stay.
  services->DeletePluginPanelMenuList(1);
  EXPECT_EQ(Labels(menu->items).size(), 3u);
  services->DeletePluginPanelMenuList(2);
  EXPECT_EQ(Labels(menu->items), (std::vector<std::string>{"Kept"}));
  // After the tail items are gone, `last` must step back to "Kept"; otherwise the next add would
  // link its chain to a removed item and "Panel 3" would be lost.
  EXPECT_EQ(menu->last, menu->items);
  services->AddPluginPanelMenuList(Chain({{"3", "Panel 3"}}), 2);
  EXPECT_EQ(Labels(menu->items), (std::vector<std::string>{"Kept", "Panel 3"}));
  services->DeletePluginExtensionMenu();
  EXPECT_EQ(menu->items, nullptr);
  // The host-panel menu copies the first menu list with an empty position.
  services->AddMenuList("");
  services->AppendRecord(Record("p", "", "From list"));
  services->CreateExtensionMenuList();
  services->CreatePluginPanelMenuList();
  EXPECT_EQ(Labels(menu->items), (std::vector<std::string>{"From list"}));
  // The panel menu holds items of its own, so emptying it leaves the extension list intact.
  EXPECT_NE(menu->items, services->GetMenuLists()[0]->items);
}

// Red alone is enough to tell the test colours apart; the remaining fields are zero.
ZorbelColor Rgb(float red) {
  ZorbelColor color{};
  color.type = ZorbelColorType_RGB;
  color.value.rgb.red = red;
  return color;
}

TEST_F(AppServicesTest, SkinCopyFallbacks) {
  SetUpWith("1.0");
  EXPECT_EQ(services->GetSkinInfo(true), nullptr);
  ZorbelColor panel = Rgb(10);
  ZorbelColor host = Rgb(99);
  ZorbelSkinInfo skin{};
  skin.baseFontSize = 12;
  skin.baseFontFamily = const_cast<char*>("Sans");
  // Only the sRGB variant is given, so the plain slot has to be filled from it: red 10 appears in
  // both.
  skin.panelBackgroundColorSRGB = &panel;
  skin.systemHighlightColor = &host;
  services->SetSkinInfo(&skin);
  ZorbelSkinInfo* copy = services->GetSkinInfo(false);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->baseFontSize, 12);
  EXPECT_STREQ(copy->baseFontFamily, "Sans");
  ASSERT_NE(copy->panelBackgroundColor, nullptr);
  EXPECT_EQ(copy->panelBackgroundColor->value.rgb.red, 10);
  // The copy must own its colours, since `panel` is a local of this test.
  EXPECT_NE(copy->panelBackgroundColorSRGB, &panel);
  EXPECT_EQ(copy->appBarBackgroundColor, nullptr);
  EXPECT_TRUE(log->Has("INFO Copy sRGB Background Color Information for Panel"));
  EXPECT_TRUE(log->Has("INFO Fallback: Copy sRGB Background Color Information for Panel for RGB usage"));
  // Without the host flag the system colour replaces the host's highlight.
  ZorbelColor* system = SystemHighlightColor();
  ASSERT_NE(copy->systemHighlightColor, nullptr);
  EXPECT_EQ(copy->systemHighlightColor->value.rgb.red, system->value.rgb.red);
  FreeColor(system);
  ZorbelColor* before = copy->systemHighlightColor;
  services->GetSkinInfo(false);
  // Passing false keeps the highlight already held, down to the same pointer.
  EXPECT_EQ(copy->systemHighlightColor, before);
  services->GetSkinInfo(true);
  EXPECT_NE(copy->systemHighlightColor, nullptr);
  // A second record without the panel colours leaves their slots empty.
  ZorbelSkinInfo bare{};
  services->SetSkinInfo(&bare);
  EXPECT_EQ(services->GetSkinInfo(false)->panelBackgroundColor, nullptr);
  EXPECT_EQ(services->GetSkinInfo(false)->baseFontFamily, nullptr);
}

TEST_F(AppServicesTest, HostHighlightIsTakenWhenTheHostHasOne) {
  SetUpWith("1.0", "en_US", true);
  ZorbelColor host = Rgb(99);
  ZorbelSkinInfo skin{};
  skin.systemHighlightColor = &host;
  services->SetSkinInfo(&skin);
  // The host flag is set, so its red of 99 survives even when the argument is true.
  EXPECT_EQ(services->GetSkinInfo(true)->systemHighlightColor->value.rgb.red, 99);
  EXPECT_TRUE(log->Has("INFO Copy RGB Highlight Color Information for Panel"));
}

}  // namespace
