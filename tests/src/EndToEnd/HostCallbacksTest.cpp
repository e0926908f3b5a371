// The recording host's table, seen from a host that loads the library by path.
#include <gtest/gtest.h>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;

TEST(HostCallbacksTest, EveryCallbackOfTheSetUpLandsInTheOneTable) {
  // Both recorders outlive a single test, so both are emptied before the calls are counted.
  Host() = HostRecorder();
  Table().calls.clear();
  const std::string root = zorbel::test::MakeTestFolder("extensions");
  BundleSpec spec;
  spec.folder = "b";
  spec.bundleId = "com.test.b";
  spec.extensions = {{"com.test.menu", "Panel", "Menu", "Custom>Place", {}}};
  WriteBundle(root, spec);
  HostData host(root);
  Skin skin;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  ASSERT_EQ(Host().registrations.size(), 1u);
  // The two recorders must agree on the one registration, so the trust text is taken from the
  // other recorder, not fixed here.
  EXPECT_EQ(Table().CallsOf("RegisterExtension"),
            (std::vector<std::vector<std::string>>{{"com.test.menu", Host().registrations[0].trust}}));
  ASSERT_EQ(Table().CallsOf("SetMenu").size(), Host().menus.size());
  // Entry 1 of a recorded SetMenu call is the position, here the placement from the bundle.
  EXPECT_EQ(Table().CallsOf("SetMenu")[0][1], "Custom>Place");
  EXPECT_EQ(Zorbel().Terminate(), 0);
}

}  // namespace
