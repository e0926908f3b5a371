/*
 * Checks how three version numbers become text and parts, how the build's own version is read
 * back, and that installing the null log replaces the default one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Utility/InstallNullLog.h"
#include "Utility/VersionString.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"

namespace {

using quaxo::utility::VersionString;

TEST(VersionString, TextPartsAndTheBuildVersion) {
  VersionString version(11, 5, 3);
  // The text ends with a dot after the last number, while the parts hold only the digits.
  EXPECT_EQ(version.text, "11.5.3.");
  EXPECT_EQ(version.parts, (std::vector<std::string>{"11", "5", "3"}));
  EXPECT_EQ(VersionString(0, 9999, 1).text, "0.9999.1.");
  try {
    // Four digits pass above, as in 9999, but five are refused.
    VersionString tooLong(12345, 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "VersionString: Invalid or empty input param");
  }
  int major = 0, minor = 0, patch = 0;
  quaxo::utility::ParseBuildVersion(&major, &minor, &patch);
  EXPECT_EQ(major, 11);
  EXPECT_EQ(minor, 5);
  EXPECT_EQ(patch, 3);
  int onlyPatch = 0;
  // Null pointers are accepted for the numbers a caller does not want.
  quaxo::utility::ParseBuildVersion(nullptr, nullptr, &onlyPatch);
  EXPECT_EQ(onlyPatch, 3);
}

TEST(InstallNullLog, TheNullLogBecomesTheDefault) {
  quaxo::utility::InstallNullLog();
  EXPECT_EQ(kadrel::util::DefaultLog(), kadrel::util::NullLog::Instance());
  EXPECT_EQ(kadrel::util::DefaultLog()->GetLevel(), -1);
}

}  // namespace
