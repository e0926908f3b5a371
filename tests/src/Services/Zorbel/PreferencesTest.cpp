/*
 * Checks how preferences are read from and written to registry values, both through the plain
 * functions and through the service that wraps their results in kadrel objects. A test seeds the
 * user or machine hive with SetText or SetDword, calls the code, and compares the answer or,
 * through Stored, what the registry then holds. A user value wins over a machine value, and a
 * machine value that had to be used is copied to the user hive. The tests do not remove what they
 * write, so those that expect absent values need hives that start without them.
 */
#include "Services/Zorbel/Preferences.h"

#include <gtest/gtest.h>

#include <string>

#include "Services/Zorbel/PreferencesService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "tests/src/CapturingLog.h"
#include "win32posix/win32.h"

namespace {

using namespace quaxo::services::zorbel;

constexpr const char* kProductKey = "Software\\Norvane\\QUAXO.11";

// The size is in bytes and, for texts, includes the terminator. The assertions need a function
// returning void, and a failed one leaves only this helper, not the test that called it.
void SetValue(HKEY hive, const char* key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY opened = nullptr;
  // Opens the key or creates it, with its missing parents, in the 32-bit registry view.
  ASSERT_EQ(RegCreateKeyExA(hive, key, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(opened, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(opened);
}

void SetText(HKEY hive, const char* name, const std::string& text, const char* key = kProductKey) {
  // The extra byte is the terminator, which REG_SZ data is expected to carry.
  SetValue(hive, key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetDword(HKEY hive, const char* name, DWORD value, const char* key = kProductKey) {
  SetValue(hive, key, name, REG_DWORD, &value, sizeof value);
}

// The raw stored state of a value: "<missing>" or "type:text".
std::string Stored(HKEY hive, const char* name, const char* key = kProductKey) {
  HKEY opened = nullptr;
  // A missing key and a missing value give the same answer, so tests need not know which of the
  // two is absent.
  if (RegOpenKeyExA(hive, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return "<missing>";
  char buffer[256] = {};
  DWORD type = 0;
  // One byte stays out of reach, so the zero-filled buffer ends the text even if the stored data
  // has no terminator. Data above 255 bytes does not fit, fails the query and shows as
  // "<missing>".
  DWORD size = sizeof buffer - 1;
  LSTATUS status = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return "<missing>";
  // REG_SZ is type 1, so a stored text of 86400 reads "1:86400". The data is shown as text
  // whatever its type, which makes the result useful for text values only.
  return std::to_string(type) + ":" + buffer;
}

TEST(PreferencesTest, ReadFromUserHive) {
  SetText(HKEY_CURRENT_USER, "VrelkManifestBaseURL", "https://user.example/");
  SetText(HKEY_LOCAL_MACHINE, "VrelkManifestBaseURL", "https://machine.example/");
  // With both hives filled the user's text is returned, and the next check shows that the
  // machine's text did not replace it.
  EXPECT_EQ(ReadPreferenceWithFallback(kVrelkManifestBaseURL, kVrelkManifestBaseURLMachine), "https://user.example/");
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "VrelkManifestBaseURL"), "1:https://user.example/");
}

TEST(PreferencesTest, MachineValueIsCopiedToUser) {
  SetText(HKEY_LOCAL_MACHINE, "VrelkUpdateCheckInterval", "86400");
  kadrel::base::AutoReleasePoolScope pool;
  // No user value exists yet, so reading falls back to the machine hive; the copy checked below is
  // a side effect of this read.
  kadrel::data::Int* interval = PreferencesService::New()->GetVrelkUpdateCheckInterval();
  EXPECT_EQ(interval->Int64(), 86400);
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "VrelkUpdateCheckInterval"), "1:86400");
}

TEST(PreferencesTest, AbsentValuesGiveDefaults) {
  kadrel::base::AutoReleasePoolScope pool;
  PreferencesService* service = PreferencesService::New();
  // Numbers default to 0 and texts to an empty one, but the product generation has a fixed
  // default, and both online flags count as on when nothing is stored.
  EXPECT_EQ(service->GetLastVrelkUpdateCheck()->Int64(), 0);
  EXPECT_EQ(service->GetVrelkUpdateCheckInterval()->Int64(), 0);
  EXPECT_STREQ(service->GetLastVrelkETag()->UTF8String(), "");
  EXPECT_STREQ(service->GetVrelkManifestBaseURL()->UTF8String(), "");
  EXPECT_STREQ(service->GetUsageGUID()->UTF8String(), "");
  EXPECT_STREQ(service->GetProductGeneration()->UTF8String(), "QW7");
  EXPECT_TRUE(service->IsAdminOnline());
  EXPECT_TRUE(service->IsUserOnline());
  EXPECT_FALSE(PlayerDebugModePreference());
  EXPECT_EQ(ReadPreference(12), "");
  // Nothing but reading happened: no value was made up.
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "VrelkUpdateCheckInterval"), "<missing>");
}

TEST(PreferencesTest, DwordReadsAsDecimalAndOtherTypesAreRefused) {
  zorbel::test::LogCapture log;
  // 4000000000 lies above 2147483647, so this fails if the DWORD is formatted as a signed number.
  SetDword(HKEY_CURRENT_USER, "LastVrelkUpdateCheck", 4000000000u);
  EXPECT_EQ(ReadPreference(kLastVrelkUpdateCheck), "4000000000");
  std::u16string expand = u"%HOME%";
  // The text is UTF-16, so its size is counted in bytes: six characters and the terminator, two
  // bytes each, make 14.
  SetValue(HKEY_CURRENT_USER, kProductKey, "LastVrelkETag", REG_EXPAND_SZ, expand.c_str(),
           static_cast<DWORD>((expand.size() + 1) * 2));
  EXPECT_EQ(ReadPreference(kLastVrelkETag), "");
  // Type 2 is REG_EXPAND_SZ: the value is reported and read as empty, not expanded.
  EXPECT_TRUE(log->Has("WARN Preference type (2) not supported"));
}

TEST(PreferencesTest, NumbersSaturateInsteadOfWrapping) {
  kadrel::base::AutoReleasePoolScope pool;
  PreferencesService* service = PreferencesService::New();
  // 4294967299 is 2 to the power of 32 plus 3; cut to 32 bits it would pass as a harmless 3, while
  // saturation gives the largest 32-bit value.
  SetText(HKEY_CURRENT_USER, "LastVrelkUpdateCheck", "4294967299");
  EXPECT_EQ(service->GetLastVrelkUpdateCheck()->Int64(), 2147483647);
  SetText(HKEY_CURRENT_USER, "LastVrelkUpdateCheck", "-99999999999");
  // The smallest 32-bit value is written as a difference because 2147483648 alone does not fit an
  // int.
  EXPECT_EQ(service->GetLastVrelkUpdateCheck()->Int64(), -2147483647 - 1);
  // Values of type DWORD are clamped too: 4000000000 is valid unsigned but too large for a signed
  // result.
  SetDword(HKEY_CURRENT_USER, "LastVrelkUpdateCheck", 4000000000u);
  EXPECT_EQ(service->GetLastVrelkUpdateCheck()->Int64(), 2147483647);
}

TEST(PreferencesTest, LogLevelTable) {
  // The rows run in order over one stored value. Levels 1 to 6 are accepted, a leading blank is
  // skipped, and a missing or empty value means 1; the other rows give -1. "4294967299" must not
  // wrap to the valid level 3.
  struct {
    const char* stored;  // null (first row only): nothing stored yet
    int32_t level;
  } rows[] = {{nullptr, 1}, {"", 1},    {"1", 1},   {"3", 3},    {"6", 6},           {"0", -1},
              {"7", -1},    {"-1", -1}, {"-2", -1}, {"abc", -1}, {"4294967299", -1}, {" 4", 4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored != nullptr ? row.stored : "(nothing)");
    // Nothing is ever removed here, so a row for an absent value works only before the first
    // write.
    if (row.stored != nullptr) SetText(HKEY_CURRENT_USER, "LogLevel", row.stored);
    EXPECT_EQ(LogLevelPreference(), row.level);
    // For a missing or empty value the default is also written to the user hive as the text "1";
    // the rejected texts are not checked for a rewrite.
    if (row.stored == nullptr || *row.stored == '\0') {
      EXPECT_EQ(Stored(HKEY_CURRENT_USER, "LogLevel"), "1:1");
    }
  }
  // Replaces the text by a DWORD, which must give the same kind of level.
  SetDword(HKEY_CURRENT_USER, "LogLevel", 3);
  EXPECT_EQ(LogLevelPreference(), 3);
}

TEST(PreferencesTest, LogLevelFromMachineIsCopiedBack) {
  SetText(HKEY_LOCAL_MACHINE, "LogLevel", "4");
  EXPECT_EQ(LogLevelPreference(), 4);
  // As with the update interval, a level found only in the machine hive ends up in the user hive
  // as text.
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "LogLevel"), "1:4");
}

TEST(PreferencesTest, DebugModeAndOnlineDefaults) {
  kadrel::base::AutoReleasePoolScope pool;
  // The comparison is by text, not by number: "1" alone turns the mode on, while "01" does not.
  struct {
    const char* stored;
    bool debug;
  } debugRows[] = {{"1", true}, {"01", false}, {"true", false}, {"0", false}};
  for (const auto& row : debugRows) {
    SetText(HKEY_CURRENT_USER, "PlayerDebugMode", row.stored);
    EXPECT_EQ(PlayerDebugModePreference(), row.debug) << row.stored;
  }
  PreferencesService* service = PreferencesService::New();
  // Here the text "0" alone means offline; "00" and a plain word count as online.
  struct {
    const char* stored;
    bool online;
  } onlineRows[] = {{"1", true}, {"word", true}, {"0", false}, {"00", true}};
  for (const auto& row : onlineRows) {
    SetText(HKEY_LOCAL_MACHINE, "NorvaneOnlineDefault", row.stored, "SOFTWARE\\Norvane");
    // The user hive gets the opposite answer to the machine hive, so reading the wrong one fails
    // in each row.
    SetText(HKEY_CURRENT_USER, "NorvaneOnlineDefault", row.online ? "0" : "1", "SOFTWARE\\Norvane");
    EXPECT_EQ(service->IsAdminOnline(), row.online) << row.stored;
    EXPECT_EQ(service->IsUserOnline(), !row.online) << row.stored;
  }
}

TEST(PreferencesTest, WriterKnowsOnlyItsIdsAndRefusesTooLongTexts) {
  // The machine id and the usage id can be read but not written, and the two checks after them
  // show that neither hive gained an interval.
  EXPECT_FALSE(WritePreference(kVrelkUpdateCheckIntervalMachine, "5"));
  EXPECT_FALSE(WritePreference(kUsageGUID, "x"));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "VrelkUpdateCheckInterval"), "<missing>");
  EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "VrelkUpdateCheckInterval"), "<missing>");

  EXPECT_TRUE(WritePreference(kLastVrelkETag, "etag-1"));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "LastVrelkETag"), "1:etag-1");
  zorbel::test::LogCapture log;
  // 65534 bytes and the terminator fit the 16-bit count; one more byte does not.
  EXPECT_TRUE(WritePreference(kLastVrelkETag, std::string(65534, 'a')));
  EXPECT_EQ(ReadPreference(kLastVrelkETag).size(), 65534u);
  // The message after << is evaluated only when the check fails, that is, when there is a first
  // line to print.
  EXPECT_TRUE(log->Lines().empty()) << "the longest text that fits: " << log->Lines().front();
  EXPECT_FALSE(WritePreference(kLastVrelkETag, std::string(65535, 'b')));
  EXPECT_TRUE(log->Has("WARN Preference LastVrelkETag not written: 65536 bytes is too long"));
  // With the terminator this is 65540 bytes, which a 16-bit count would cut to 4; the length must
  // therefore be compared before it is narrowed.
  EXPECT_FALSE(WritePreference(kLastVrelkETag, std::string(65536 + 3, 'c')));
  EXPECT_TRUE(log->Has("WARN Preference LastVrelkETag not written: 65540 bytes is too long"));
  // A refused write leaves the earlier value whole.
  EXPECT_EQ(ReadPreference(kLastVrelkETag), std::string(65534, 'a'));
}

TEST(PreferencesTest, ServiceStoresNumbersAndTexts) {
  kadrel::base::AutoReleasePoolScope pool;
  PreferencesService* service = PreferencesService::New();
  // Numbers are stored as decimal text with type 1, not as DWORDs. This one lies below 2147483647,
  // so it comes back without being clamped.
  service->SetLastVrelkUpdateCheck(kadrel::data::Int::FromInt64(1700000000));
  // The letter outside ASCII shows that UTF-8 survives the way into the registry and back.
  service->SetLastVrelkETag(kadrel::data::StringFromUTF8("W/\"ä1\""));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "LastVrelkUpdateCheck"), "1:1700000000");
  EXPECT_EQ(service->GetLastVrelkUpdateCheck()->Int64(), 1700000000);
  EXPECT_STREQ(service->GetLastVrelkETag()->UTF8String(), "W/\"ä1\"");
}

TEST(PreferencesTest, VistrelHostEntries) {
  zorbel::test::LogCapture log;
  kadrel::base::AutoReleasePoolScope pool;
  const char* key = "Software\\Norvane\\CommonFiles\\Usage\\OmbraVistrel\\Fjordo";
  SetText(HKEY_CURRENT_USER, "Channel", "beta", key);
  SetDword(HKEY_CURRENT_USER, "Count", 12, key);
  // Type 3, REG_BINARY, is logged and left out, so the map below has two entries although the key
  // has three values.
  SetValue(HKEY_CURRENT_USER, key, "Blob", REG_BINARY, "\x01\x02", 2);
  kadrel::data::MutableMap* map =
      PreferencesService::New()->GetVistrelHostAppInfo(kadrel::data::StringFromUTF8("Fjordo"));
  EXPECT_EQ(map->Count(), 2);
  auto text = [&](const char* name) {
    auto* value = dynamic_cast<kadrel::data::IZKString*>(map->Get(kadrel::data::StringFromUTF8(name)));
    return value != nullptr ? std::string(value->UTF8String()) : std::string("<none>");
  };
  EXPECT_EQ(text("Channel"), "beta");
  EXPECT_EQ(text("Count"), "12");
  EXPECT_TRUE(log->Has("ERROR Unsupported reg type:3"));
  // A host without a key gives an empty map, not null.
  EXPECT_EQ(EnumerateVistrelHostAppInfo("Nobody")->Count(), 0);
}

}  // namespace
