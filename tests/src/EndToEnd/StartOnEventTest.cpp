/*
 * Starts a host on a folder with three extensions, dispatches events to it and counts lines of the
 * library log to see which extensions were asked to load. Two of them name the event, in first or
 * second place of their list, and one does not. Each read of the log follows a Pump() and gets the
 * earlier lines again, so counts add up: 1 after the first event, 2 after its repeat.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(StartOnEventTest, AnEventAsksToLoadExactlyTheExtensionsThatNameIt) {
  SetLogLevelPreference(3);
  std::string root = zorbel::test::MakeTestFolder("extensions");
  BundleSpec spec;
  spec.folder = "b";
  spec.bundleId = "com.test.b";
  spec.extensions = {{"com.test.one", "Panel", "", "", {"com.test.go"}},
                     {"com.test.two", "Modeless", "", "", {"com.test.other", "com.test.go"}},
                     {"com.test.none", "Panel", "", "", {"com.test.other"}}};
  WriteBundle(root, spec);
  HostData host(root);
  Skin skin;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);

  ZorbelEvent go{const_cast<char*>("com.test.go"), 1, const_cast<char*>("TestHost"), nullptr, nullptr};
  ZorbelEvent global = go;
  // Same type with scope 0. The counts of 1 below hold only if this copy starts nothing, as `go`
  // alone accounts for one line.
  global.scope = 0;
  ZorbelEvent unrelated{const_cast<char*>("com.test.nobody"), 1, const_cast<char*>("TestHost"), nullptr, nullptr};
  ASSERT_EQ(Zorbel().DispatchEvent(&go), 0);
  ASSERT_EQ(Zorbel().DispatchEvent(&global), 0);
  ASSERT_EQ(Zorbel().DispatchEvent(&unrelated), 0);
  Pump();

  std::string log = LibraryLog();
  EXPECT_EQ(CountOf(log, "Starting extension 'com.test.one' on event 'com.test.go'"), 1) << log;
  EXPECT_EQ(CountOf(log, "Starting extension 'com.test.two' on event 'com.test.go'"), 1) << log;
  EXPECT_EQ(CountOf(log, "Starting extension 'com.test.none'"), 0) << log;
  // Each goes through the exported load, which has no HTML hosting to start it yet.
  EXPECT_EQ(CountOf(log, "ZorbelLoadExtension starts for extension: com.test.one"), 1) << log;
  EXPECT_EQ(CountOf(log, "ZorbelLoadExtension starts for extension: com.test.two"), 1) << log;

  // Not loaded, so the next event of the type asks again.
  ASSERT_EQ(Zorbel().DispatchEvent(&go), 0);
  Pump();
  log = LibraryLog();
  EXPECT_EQ(CountOf(log, "Starting extension 'com.test.one' on event 'com.test.go'"), 2) << log;
  EXPECT_EQ(Zorbel().Terminate(), 0);
}

}  // namespace
