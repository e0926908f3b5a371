/*
 * Checks where the product's shared and per-user folders are looked up, by changing environment
 * variables step by step and asking again after each change. The first test moves through four
 * states of the two common-files variables, so its steps depend on their order. The last test
 * starts its own executable again to see the state of a process that began without the variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "Utility/ProductFolders.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/system/WinEnvironment.h"

namespace {

using namespace quaxo::utility;

const kadrel::data::IZKString* S(const char* text) { return kadrel::data::StringFromUTF8(text); }

// A null value is passed on as null, which the tests use to take a variable away.
void SetVariable(const char* name, const char* value) {
  kadrel::system::WinEnvironment::Instance()->SetEnv(S(name), value == nullptr ? nullptr : S(value));
}

// The marker keeps a null result apart from an empty string when a comparison fails.
std::string Text(const kadrel::data::IZKString* string) { return string == nullptr ? "<null>" : string->UTF8String(); }

TEST(ProductFolders, CommonFilesFoldersFollowTheTwoVariables) {
  kadrel::base::AutoReleasePoolScope pool;
  // Copied at once, because the pointer from getenv may not survive later changes to the
  // environment.
  const std::string common = std::getenv("CommonProgramFiles");
  EXPECT_EQ(Text(CommonFilesProductFolder()), common + "/Norvane/Lumaro/");
  EXPECT_EQ(CommonFilesProductFolder64(), nullptr);

  const std::string x86 = zorbel::test::MakeTestFolder("common-x86");
  // With both variables set, the plain lookup follows the x86 one and the 64-bit lookup gets the
  // other.
  SetVariable("CommonProgramFiles(x86)", x86.c_str());
  EXPECT_EQ(Text(CommonFilesProductFolder()), x86 + "/Norvane/Lumaro/");
  EXPECT_EQ(Text(CommonFilesProductFolder64()), common + "/Norvane/Lumaro/");

  SetVariable("CommonProgramFiles", nullptr);
  EXPECT_EQ(Text(CommonFilesProductFolder()), x86 + "/Norvane/Lumaro/");
  EXPECT_EQ(CommonFilesProductFolder64(), nullptr);

  SetVariable("CommonProgramFiles(x86)", nullptr);
  EXPECT_THROW(CommonFilesProductFolder(), kadrel::base::ZKNullPtr);
  EXPECT_EQ(CommonFilesProductFolder64(), nullptr);
}

TEST(ProductFolders, TheUserFolderIsUnderTheRoamingApplicationData) {
  kadrel::base::AutoReleasePoolScope pool;
  // Unlike the common-files folders, this one ends without a slash.
  EXPECT_EQ(Text(UserProductFolder()), std::string(std::getenv("XDG_DATA_HOME")) + "/Norvane/Lumaro");
}

// Run again in a child process whose environment has no CommonProgramFiles, as on a plain
// Linux machine: the platform's default for the variable gives the folder.
TEST(ProductFolders, APlainMachineHasACommonFilesFolder) {
  kadrel::base::AutoReleasePoolScope pool;
  // This branch runs in the child. Its environment lacks the variable, so it does not start a
  // further process.
  if (std::getenv("CommonProgramFiles") == nullptr) {
    EXPECT_EQ(Text(CommonFilesProductFolder()), "/usr/local/share/Norvane/Lumaro/");
    EXPECT_EQ(CommonFilesProductFolder64(), nullptr);
    return;
  }
  std::string self = kadrel::system::WinEnvironment::Instance()->ModuleFileName()->UTF8String();
  // The single quotes keep spaces in the executable's path together, and the filter limits the
  // child to this one test.
  std::string command = "env -u CommonProgramFiles '" + self +
                        "' --gtest_filter=ProductFolders.APlainMachineHasACommonFilesFolder > /dev/null 2>&1";
  // The child exits with 0 only if its expectations held.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
