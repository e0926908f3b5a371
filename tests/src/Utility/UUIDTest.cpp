/*
 * Checks the form and randomness of generated UUID texts, and that a failing system generator
 * surfaces as Boost's entropy error. Failures are injected through a test hook that stays in force
 * until it is reset.
 */
#include <gtest/gtest.h>

#include <boost/uuid/entropy_error.hpp>

#include <set>
#include <string>

#include "Utility/UUID.h"
#include "win32posix/bcrypt.h"
#include "win32posix/testing.h"

namespace {

using quaxo::utility::NewUUIDString;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(UUID, TextsAreRandomVersionFourWithTheVariantBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string uuid = NewUUIDString();
    // Stops the test on a wrong length, since the fixed positions below are indexed without a
    // check.
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    for (size_t j = 0; j < uuid.size(); ++j) {
      if (j == 8 || j == 13 || j == 18 || j == 23) {
        EXPECT_EQ(uuid[j], '-') << uuid;
      } else {
        EXPECT_TRUE(IsLowerHex(uuid[j])) << uuid;
      }
    }
    EXPECT_EQ(uuid[14], '4') << uuid;
    // The variant sets the top two bits of this digit to 10, which leaves 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    seen.insert(uuid);
  }
  // A set drops duplicates, so a smaller size would mean a repeated UUID.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, AFailingGeneratorRaisesTheEntropyErrorNamingTheCall) {
  const struct {
    BOOL failOpen;
    const char* call;
  } cases[] = {{TRUE, "BCryptOpenAlgorithmProvider"}, {FALSE, "BCryptGenRandom"}};
  for (const auto& c : cases) {
    Win32PosixTestFailBCrypt(c.failOpen, STATUS_UNSUCCESSFUL);
    try {
      NewUUIDString();
      ADD_FAILURE() << "no exception";
    } catch (const boost::uuids::entropy_error& error) {
      EXPECT_STREQ(error.what(), c.call);
      EXPECT_EQ(error.errcode(), STATUS_UNSUCCESSFUL);
    }
    // Clears the injected failure so that the next case and the final call start from a working
    // generator.
    Win32PosixTestFailBCrypt(c.failOpen, STATUS_SUCCESS);
  }
  EXPECT_EQ(NewUUIDString().size(), 36u);
}

}  // namespace
