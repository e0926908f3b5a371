/*
 * Asks the strategy for folders by number and compares them with the environment variables that
 * name them, then alters variables and folders to reach the fallback and failure paths. Kinds 0
 * and 1 follow their variables and give null when none is left, while 2 and 3 raise when a file
 * stands in the folder's place. Changes to the environment and the disk last beyond the test that
 * makes them, so the order of steps matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "Utility/GetSystemPathStrategy.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/system/WinEnvironment.h"

namespace {

using quaxo::utility::GetSystemPathStrategy;

const kadrel::data::IZKString* S(const char* text) { return kadrel::data::StringFromUTF8(text); }
// Makes null visible as text, so a missing folder shows up as a failed comparison.
std::string Text(const kadrel::data::IZKString* string) { return string == nullptr ? "<null>" : string->UTF8String(); }
// The variable must be set, since getenv gives null for an unset one and a std::string cannot be
// built from null.
std::string Variable(const char* name) { return std::getenv(name); }

// Only ZKIllegalArgument is caught; another kind of exception leaves the helper and fails the
// test.
std::string IllegalArgumentOf(int32_t id) {
  try {
    GetSystemPathStrategy::New()->GetSystemPath(id);
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    return error.Message()->UTF8String();
  }
  return "no exception";
}

TEST(GetSystemPathStrategy, EachKindGivesItsFolder) {
  kadrel::base::AutoReleasePoolScope pool;
  auto* strategy = GetSystemPathStrategy::New();
  EXPECT_EQ(Text(strategy->GetSystemPath(0)), Variable("CommonProgramFiles"));
  EXPECT_EQ(Text(strategy->GetSystemPath(1)), Variable("CommonProgramFiles"));
  EXPECT_EQ(Text(strategy->GetSystemPath(2)), Variable("XDG_DOCUMENTS_DIR"));
  EXPECT_EQ(Text(strategy->GetSystemPath(3)), Variable("XDG_DATA_HOME"));
  auto* environment = kadrel::system::WinEnvironment::Instance();
  // Until now kind 1 gave the same folder as kind 0; with this variable set it takes the new one,
  // and kind 0 must not change.
  environment->SetEnv(S("CommonProgramFiles(x86)"), S("/opt/common-x86"));
  EXPECT_EQ(Text(strategy->GetSystemPath(1)), "/opt/common-x86");
  EXPECT_EQ(Text(strategy->GetSystemPath(0)), Variable("CommonProgramFiles"));
  // A null value removes the variable. Kind 0 then gives null although the x86 folder is still
  // set, so the fallback works in one direction only.
  environment->SetEnv(S("CommonProgramFiles"), nullptr);
  EXPECT_EQ(strategy->GetSystemPath(0), nullptr);
  environment->SetEnv(S("CommonProgramFiles(x86)"), nullptr);
  EXPECT_EQ(strategy->GetSystemPath(1), nullptr);
}

TEST(GetSystemPathStrategy, UnknownKindsAndFoldersThatCannotBeMadeRaise) {
  kadrel::base::AutoReleasePoolScope pool;
  // The known kinds are 0 to 3, so 4 and -1 are the nearest numbers outside them.
  EXPECT_EQ(IllegalArgumentOf(7), "SystemPathID '7' is not known");
  EXPECT_EQ(IllegalArgumentOf(4), "SystemPathID '4' is not known");
  EXPECT_EQ(IllegalArgumentOf(-1), "SystemPathID '-1' is not known");
  // A missing folder is made; a file in its place cannot be.
  std::filesystem::remove_all(Variable("XDG_DOCUMENTS_DIR"));
  EXPECT_EQ(Text(GetSystemPathStrategy::New()->GetSystemPath(2)), Variable("XDG_DOCUMENTS_DIR"));
  // The call above has made the folder again, so it must go once more before a file can take its
  // name.
  std::filesystem::remove_all(Variable("XDG_DOCUMENTS_DIR"));
  zorbel::test::WriteTextFile(Variable("XDG_DOCUMENTS_DIR"), "not a folder");
  EXPECT_EQ(IllegalArgumentOf(2), "Call to kSystemPathID '2' was not successful");
  std::filesystem::remove_all(Variable("XDG_DATA_HOME"));
  zorbel::test::WriteTextFile(Variable("XDG_DATA_HOME"), "not a folder");
  EXPECT_EQ(IllegalArgumentOf(3), "Call to kSystemPathID '3' was not successful");
}

}  // namespace
