/*
 * Drives the UT calls and checks them against what the library itself recorded, read back through
 * its UTTest functions. The calls depend on order: UTInitialize, then UTStartSession, then groups,
 * values and events, then UTCloseSession, after which the session is refused. Records and call
 * counts are shared by the tests, so the fixture resets the library after each one. The last test
 * loads library copies at run time and looks up their entry points by name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pelmora/PelmoraTesting.h"
#include "win32posix/win32.h"

namespace {

class Pelmora : public ::testing::Test {
 protected:
  // Runs also when an ASSERT has ended a test early, so its records cannot disturb the exact
  // counts the next test expects.
  void TearDown() override { UTTestReset(); }
};

// Uses EXPECT because gtest's ASSERT macros return without a value and so compile only in void
// functions; after a failure the caller still gets whatever session holds, null at the start.
UTSessionHandle StartSession() {
  EXPECT_EQ(UTInitialize(), UT_OK);
  UTSessionHandle session = nullptr;
  EXPECT_EQ(UTStartSession("ZVTA", "11.0", &session), UT_OK);
  EXPECT_NE(session, nullptr);
  return session;
}

TEST_F(Pelmora, GroupsValuesAndEventsAreRecordedAsGiven) {
  UTSessionHandle session = StartSession();
  int32_t group = -1;
  ASSERT_EQ(UTNewDataGroup(session, "Lumaro", "HostEnvironment", "HostEnvironmentInfo", &group, nullptr, 0), UT_OK);
  EXPECT_EQ(group, 1);
  EXPECT_EQ(UTAddToGroup(session, group, "appName", "Zed"), UT_OK);
  EXPECT_EQ(UTLogEvent(session, "a", "b", "c", "x", 1), UT_OK);
  int32_t second = -1;
  ASSERT_EQ(UTNewDataGroup(nullptr, "Lumaro", "Extension", "ExtensionInfo", &second, nullptr, 0), UT_OK)
      << "null is the current session";
  EXPECT_EQ(second, 2);

  // Refusals leave the group id as it was and record nothing.
  int32_t untouched = -1;
  EXPECT_EQ(UTAddToGroup(session, 9, "k", "v"), UT_ERROR_UNKNOWN_GROUP);
  EXPECT_EQ(UTNewDataGroup(session, "a", nullptr, "c", &untouched, nullptr, 0), UT_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(UTCloseSession(session), UT_OK);
  EXPECT_EQ(UTNewDataGroup(session, "a", "b", "c", &untouched, nullptr, 0), UT_ERROR_NO_SESSION);
  // After the close even a group id that was valid is refused, with the session error rather than
  // the group one.
  EXPECT_EQ(UTAddToGroup(session, group, "k", "v"), UT_ERROR_NO_SESSION);
  EXPECT_EQ(UTCloseSession(session), UT_ERROR_NO_SESSION);
  EXPECT_EQ(untouched, -1);

  // Four calls succeeded: group 1, the value, the event and group 2. The refused ones left no
  // record.
  ASSERT_EQ(UTTestGetRecordCount(), 4u);
  UTTestRecord record{};
  ASSERT_TRUE(UTTestGetRecord(0, &record));
  EXPECT_EQ(record.kind, UT_TEST_GROUP);
  EXPECT_EQ(record.session, session);
  EXPECT_EQ(record.groupId, 1);
  EXPECT_STREQ(record.texts[2], "HostEnvironmentInfo");
  EXPECT_TRUE(record.noExtra);
  ASSERT_TRUE(UTTestGetRecord(1, &record));
  EXPECT_EQ(record.kind, UT_TEST_VALUE);
  EXPECT_STREQ(record.texts[0], "appName");
  EXPECT_STREQ(record.texts[1], "Zed");
  EXPECT_EQ(record.texts[2], nullptr);
  ASSERT_TRUE(UTTestGetRecord(2, &record));
  EXPECT_EQ(record.kind, UT_TEST_EVENT);
  EXPECT_FALSE(record.noExtra);
  EXPECT_FALSE(UTTestGetRecord(4, &record));

  // Call counts, unlike records, include refused calls: two groups made and two refused give 4,
  // one value added and two refused give 3.
  EXPECT_EQ(UTTestGetCallCount("UTNewDataGroup"), 4u);
  EXPECT_EQ(UTTestGetCallCount("UTAddToGroup"), 3u);
  EXPECT_EQ(UTTestGetCallCount("UTGetSessionInfo"), 0u);
}

TEST_F(Pelmora, SessionInformationCarriesTheOptInStateAtByte52) {
  UTSessionHandle session = StartSession();
  struct Case {
    int32_t optIn;
  } cases[] = {{0}, {1}, {2}, {-1}};
  for (const Case& c : cases) {
    UTTestSetOptIn(c.optIn);
    UTSessionInfo info{};
    ASSERT_EQ(UTGetSessionInfo(nullptr, &info), UT_OK);
    int32_t atByte52 = 0;
    // Reads by raw offset rather than through the field, so a change of the struct's layout shows
    // up here even if the code still compiles.
    std::memcpy(&atByte52, reinterpret_cast<const uint8_t*>(&info) + 52, sizeof atByte52);
    EXPECT_EQ(atByte52, c.optIn);
    EXPECT_EQ(info.session, session);
    EXPECT_STREQ(info.product, "ZVTA");
    EXPECT_EQ(UTTestGetOutstandingSessionInfos(), 1u);
    EXPECT_EQ(UTReleaseSessionInfo(&info), UT_OK);
    EXPECT_EQ(UTTestGetOutstandingSessionInfos(), 0u);
  }
  // A structure that was never filled has nothing to release, and the call says so.
  UTSessionInfo never{};
  EXPECT_EQ(UTReleaseSessionInfo(&never), UT_ERROR_NOT_RELEASED);

  UTTestFailSessionInfo(77);
  UTSessionInfo info{};
  // The 5 is a marker: a failed call must leave the caller's structure alone.
  info.optIn = 5;
  EXPECT_EQ(UTGetSessionInfo(nullptr, &info), 77);
  EXPECT_EQ(info.optIn, 5);
  UTTestFailSessionInfo(UT_OK);
  EXPECT_EQ(UTCloseSession(session), UT_OK);
  EXPECT_EQ(UTGetSessionInfo(nullptr, &info), UT_ERROR_NO_SESSION) << "no session is open";
}

// The variants load by the layer's LoadLibraryW and lack exactly their one entry point; each copy
// keeps its own records.
TEST_F(Pelmora, EachVariantLoadsWithoutItsMissingEntryPoint) {
  struct Case {
    const char* path;
    const char* missing;
  } cases[] = {{PELMORA_WITHOUT_RELEASE_PATH, "UTReleaseSessionInfo"},
               {PELMORA_WITHOUT_LOG_EVENT_PATH, "UTLogEvent"},
               {PELMORA_LIBRARY_PATH, nullptr}};
  const char* entryPoints[] = {"UTInitialize", "UTStartSession", "UTCloseSession",   "UTNewDataGroup",
                               "UTAddToGroup", "UTLogEvent",     "UTGetSessionInfo", "UTReleaseSessionInfo"};
  for (const Case& c : cases) {
    EXPECT_NE(std::strstr(c.path, "/libPelmora.so"), nullptr) << c.path;
    // Widens byte by byte, which is right for ASCII paths.
    std::u16string path(c.path, c.path + std::strlen(c.path));
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << c.path;
    for (const char* name : entryPoints) {
      // The third case names no missing entry, so all eight lookups must succeed there; in the
      // others one of the eight must give null.
      bool expected = c.missing == nullptr || std::strcmp(name, c.missing) != 0;
      EXPECT_EQ(GetProcAddress(module, name) != nullptr, expected) << c.path << " " << name;
    }
    auto start = reinterpret_cast<decltype(&UTStartSession)>(GetProcAddress(module, "UTStartSession"));
    auto group = reinterpret_cast<decltype(&UTNewDataGroup)>(GetProcAddress(module, "UTNewDataGroup"));
    auto count = reinterpret_cast<decltype(&UTTestGetRecordCount)>(GetProcAddress(module, "UTTestGetRecordCount"));
    auto reset = reinterpret_cast<decltype(&UTTestReset)>(GetProcAddress(module, "UTTestReset"));
    ASSERT_NE(count, nullptr);
    UTSessionHandle session = nullptr;
    ASSERT_EQ(start("ZVTA", "11.0", &session), UT_OK);
    int32_t id = -1;
    EXPECT_EQ(group(session, "a", "b", "c", &id, nullptr, 0), UT_OK);
    EXPECT_EQ(count(), 1u);
    reset();
    EXPECT_TRUE(FreeLibrary(module));
  }
  EXPECT_EQ(UTTestGetRecordCount(), 0u);
}

}  // namespace
