// The host-panel list and the identity exports as a host reaches them in libZorbel.so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;

// Finds an export by name in the loaded library. The type comes from decltype on the header's
// declaration, which is never evaluated, so the test needs no linked symbol of that name.
template <class Function>
Function Export(const char* name) {
  FARPROC address = FindExport(name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function>(address);
}

TEST(HostPanelsAndIdentityTest, PanelListThroughTheLibrary) {
  auto setList = Export<decltype(&::ZorbelSetHtmlPanelList)>("ZorbelSetHtmlPanelList");
  const std::string root = zorbel::test::MakeTestFolder("host");
  const std::string page = root + "/panels/tool.html";
  zorbel::test::WriteTextFile(page, "<html></html>");
  // A writable copy, since the panel's path field is a plain char*; page stays as it was for the
  // comparison below.
  std::string pageText = page;
  ZorbelHtmlPanel panel{};
  panel.data.windowType = ZorbelWindowType_Panel;
  panel.data.mainUTF8Path = pageText.data();
  panel.data.extensionId = const_cast<char*>("tool");
  panel.data.menuName = const_cast<char*>("Tool");

  // A valid panel, so the 38 can only come from the missing set-up.
  EXPECT_EQ(setList(nullptr, &panel), 38);

  // A scanned extension placed in the main menu comes first in the host-panel menu.
  const std::string extensions = root + "/extensions";
  BundleSpec bundle;
  bundle.folder = "alpha";
  bundle.bundleId = "com.test.alpha";
  ExtensionSpec alpha = Named("com.test.alpha.panel");
  alpha.menu = "Alpha";
  bundle.extensions.push_back(alpha);
  WriteBundle(extensions, bundle);
  HostData host(extensions);
  Skin skin;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  // The scan has set menus of its own, so the panel list's single new menu is counted from here.
  const size_t scannedMenus = Host().menus.size();

  EXPECT_EQ(setList(nullptr, nullptr), 24);
  EXPECT_EQ(setList(nullptr, &panel), 0);
  ASSERT_FALSE(Host().registrations.empty());
  // This reference and the one to the menu point into the recorder's lists, so they are read
  // before the next setList adds to them.
  const Registration& registration = Host().registrations.back();
  EXPECT_EQ(registration.id, "htmlpanel-tool-0");
  EXPECT_EQ(registration.trust, "Trusted");
  EXPECT_EQ(registration.windowType, ZorbelWindowType_Panel);
  EXPECT_EQ(registration.mainPath, page);
  EXPECT_EQ(registration.menuName, "Tool");
  ASSERT_EQ(Host().menus.size(), scannedMenus + 1);
  const MenuCallRecord& menu = Host().menus.back();
  EXPECT_EQ(menu.extensionId, "(null)");
  EXPECT_EQ(menu.position, "(null)");
  ASSERT_EQ(menu.items.size(), 3u);
  const std::string scannedItem = ":Alpha:com.test.alpha.panel";
  // Items are recorded as id:name:extension. The scanned item's own id is cut off at the first
  // colon, so the test doesn't depend on its value.
  EXPECT_EQ(menu.items[0].substr(menu.items[0].find(':')), scannedItem);
  EXPECT_EQ(menu.items[1], "(null):---:(null)");
  EXPECT_EQ(menu.items[2], "htmlpanelmenu-0:Tool:htmlpanel-tool-0");

  // Replaced by the next list.
  EXPECT_EQ(setList(nullptr, &panel), 0);
  // The old panel is unregistered, and the number goes on to 1 although 0 has become free, so ids
  // are not reused between the lists.
  EXPECT_EQ(Host().unregistered, std::vector<std::string>{"htmlpanel-tool-0"});
  EXPECT_EQ(Host().registrations.back().id, "htmlpanel-tool-1");

  // Makes the host's menu callback fail; setList reports that as its own code, 23, and does not
  // pass on the 3.
  Host().setMenuResult = 3;
  EXPECT_EQ(setList("Window", &panel), 23);
  ASSERT_EQ(Zorbel().Terminate(), 0);
}

// Tells two refusals apart: 156 when the library is not set up, 65535 when it is but has no
// identity service. After Terminate the answer must go back to 156.
TEST(HostPanelsAndIdentityTest, IdentityExportsWithoutAnIdentityService) {
  auto connect = Export<decltype(&::ZorbelKyroConnect)>("ZorbelKyroConnect");
  auto jump = Export<decltype(&::ZorbelKyroAttemptSSOJumpWorkflows)>("ZorbelKyroAttemptSSOJumpWorkflows");
  EXPECT_EQ(connect("ext", nullptr), 156);
  HostData host;
  Skin skin;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_EQ(connect("ext", nullptr), 65535);
  EXPECT_EQ(jump(nullptr, nullptr, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr),
            65535);
  ASSERT_EQ(Zorbel().Terminate(), 0);
  EXPECT_EQ(connect("ext", nullptr), 156);
}

}  // namespace
