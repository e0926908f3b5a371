/*
 * Reads and writes preferences in the Windows registry through a fixed table that gives each id
 * its hive, key and value name. Reads turn strings and 32-bit numbers into text, and a missing
 * value or failed open gives an empty text. Writes go only to the current user's product key and
 * only for listed ids. The fallback read joins the two by copying a machine value into the user's.
 * Every open asks for the 32-bit registry view, so 32-bit and 64-bit processes see the same keys.
 */
#include "Services/Zorbel/Preferences.h"

#include <cstring>
#include <vector>

#include "Internal/ParseDecimalInt32.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/Log.h"
#include "win32posix/win32.h"

namespace quaxo::services::zorbel {
namespace {

constexpr const char* kProductKey = "Software\\Norvane\\QUAXO.11";
constexpr const char* kVistrelHostKey = "Software\\Norvane\\CommonFiles\\Usage\\OmbraVistrel";
constexpr DWORD kUnreadableDword = 0xFFFFFFFFu;
// Counts the terminating zero, so the longest text that can be written has 65534 bytes.
constexpr uint32_t kLargestStoredCount = 0xFFFFu;

struct PreferenceRow {
  int32_t id;
  HKEY hive;
  const char* key;
  const char* valueName;
};

// Rows may share a value name and differ only in hive, so the id alone tells a user value from its
// machine twin. The result points into a static table and stays valid.
const PreferenceRow* FindRow(int32_t id) {
  static const PreferenceRow kRows[] = {
      {kLastVrelkUpdateCheck, HKEY_CURRENT_USER, kProductKey, "LastVrelkUpdateCheck"},
      {kLastVrelkETag, HKEY_CURRENT_USER, kProductKey, "LastVrelkETag"},
      {kVrelkUpdateCheckInterval, HKEY_CURRENT_USER, kProductKey, "VrelkUpdateCheckInterval"},
      {kVrelkUpdateCheckIntervalMachine, HKEY_LOCAL_MACHINE, kProductKey, "VrelkUpdateCheckInterval"},
      {kVrelkManifestBaseURL, HKEY_CURRENT_USER, kProductKey, "VrelkManifestBaseURL"},
      {kVrelkManifestBaseURLMachine, HKEY_LOCAL_MACHINE, kProductKey, "VrelkManifestBaseURL"},
      {kOnlineDefaultMachine, HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane", "NorvaneOnlineDefault"},
      {kOnlineDefaultUser, HKEY_CURRENT_USER, "SOFTWARE\\Norvane", "NorvaneOnlineDefault"},
      {kLogLevel, HKEY_CURRENT_USER, kProductKey, "LogLevel"},
      {kLogLevelMachine, HKEY_LOCAL_MACHINE, kProductKey, "LogLevel"},
      {kPlayerDebugMode, HKEY_CURRENT_USER, kProductKey, "PlayerDebugMode"},
      {kUsageGUID, HKEY_CURRENT_USER, "Software\\Norvane\\CommonFiles\\Usage", "GUID"},
  };
  for (const PreferenceRow& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

// Guards the writes: each id listed has a row under the current user's product key, the one place
// WritePreference writes to. Listing an id whose row names another hive or key would make reads
// and writes use different places. Each also needs a row, as FindRow's result is used unchecked.
const char* WritableValueName(int32_t id) {
  switch (id) {
    case kLastVrelkUpdateCheck:
    case kLastVrelkETag:
    case kVrelkUpdateCheckInterval:
    case kVrelkManifestBaseURL:
    case kLogLevel:
    case kPlayerDebugMode:
      return FindRow(id)->valueName;
    default:
      return nullptr;
  }
}

// Closes the key on every path.
class OpenKey {
 public:
  OpenKey() = default;
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  // To be filled once: a second fill would overwrite the first handle without closing it.
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// A REG_SZ of `size` bytes up to its first zero byte, or the unsigned decimal text of a
// REG_DWORD. False for another type (with `type` telling which).
bool ReadValueText(HKEY key, const char* valueName, DWORD type, DWORD size, std::string* text) {
  if (type == REG_SZ) {
    // A registry string may be stored without its terminating zero; the extra byte makes sure
    // there is one.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    DWORD read = size;
    // A failed read, for instance because the value grew since its size was asked, still returns
    // true and leaves the text as it was: the type is supported, only the content is not there.
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &read) !=
        ERROR_SUCCESS)
      return true;
    // The three bytes "1.0" stored without a zero give "1.0", while "ab", a zero and "cd" give
    // "ab".
    size_t limit = read < size ? read : size;
    text->assign(buffer.data(), strnlen(buffer.data(), limit));
    return true;
  }
  if (type == REG_DWORD) {
    // A stored 3 becomes "3". If the read fails the text is "4294967295", not empty, so callers
    // see a value rather than a missing one.
    DWORD value = 0;
    DWORD read = sizeof value;
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &read) != ERROR_SUCCESS)
      value = kUnreadableDword;
    *text = std::to_string(static_cast<uint32_t>(value));
    return true;
  }
  return false;
}

}  // namespace

std::string ReadPreference(int32_t id) {
  try {
    const PreferenceRow* row = FindRow(id);
    if (row == nullptr) return "";
    OpenKey key;
    if (RegOpenKeyExA(row->hive, row->key, 0, KEY_READ | KEY_WOW64_32KEY, key.Out()) != ERROR_SUCCESS) return "";
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This first query fetches only type and size. A value of size 0 is treated like a missing
    // one.
    if (RegQueryValueExA(key.Get(), row->valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
      return "";
    std::string text;
    if (!ReadValueText(key.Get(), row->valueName, type, size, &text)) {
      kadrel::util::LogWarn("Preference type (%i) not supported", static_cast<int>(type));
      return "";
    }
    return text;
  } catch (...) {
    return "";
  }
}

// An empty user value counts as missing. Once the fallback has been copied, later calls find the
// user's value and no longer follow changes to the machine's. The fallback is returned even if the
// copy could not be written.
std::string ReadPreferenceWithFallback(int32_t id, int32_t fallbackId) {
  std::string text = id != kPreferenceNone ? ReadPreference(id) : std::string();
  if (text.empty() && fallbackId != kPreferenceNone) {
    std::string fallback = ReadPreference(fallbackId);
    if (!fallback.empty()) {
      WritePreference(id, fallback);
      return fallback;
    }
  }
  return text;
}

bool WritePreference(int32_t id, const std::string& value) {
  try {
    const char* valueName = WritableValueName(id);
    if (valueName == nullptr) return false;
    // The stored count is 16 bits wide: a longer text would be stored cut.
    const size_t count = std::strlen(value.c_str()) + 1;
    // A text of 65534 bytes gives a count of 65535 and passes; one byte more gives 65536, which 16
    // bits would hold as 0.
    if (count > kLargestStoredCount) {
      kadrel::util::LogWarn("Preference %s not written: %u bytes is too long", valueName,
                            static_cast<unsigned>(count > UINT32_MAX ? UINT32_MAX : count));
      return false;
    }
    OpenKey key;
    // Creates the key if it is not there yet and opens it otherwise, so a first write needs no
    // preparation.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
      return false;
    // The value is stored as a string even when it was copied from a number: a machine value of 3
    // becomes the user's "3", which reads back the same.
    return RegSetValueExA(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(count)) == ERROR_SUCCESS;
  } catch (...) {
    return false;
  }
}

// With no level in either hive, "1" is stored for the user and used. A level outside 1 to 6 gives
// -1 and stays in the registry: "3" gives 3, "7" gives -1.
int32_t LogLevelPreference() {
  std::string text = ReadPreferenceWithFallback(kLogLevel, kLogLevelMachine);
  if (text.empty()) {
    WritePreference(kLogLevel, "1");
    text = "1";
  }
  int32_t level = internal::ParseDecimalInt32(text.substr(0, 31));
  return level >= 1 && level <= 6 ? level : -1;
}

// The comparison is exact: a string "1" or a number 1 turns it on, while "01" or a missing value
// does not.
bool PlayerDebugModePreference() { return ReadPreference(kPlayerDebugMode) == "1"; }

bool StoreLastVrelkUpdateCheck(const std::string& value) { return WritePreference(kLastVrelkUpdateCheck, value); }

bool StoreLastVrelkETag(const std::string& value) { return WritePreference(kLastVrelkETag, value); }

// Failures do not reach the caller: the map is returned with whatever was gathered so far, empty
// when the host has no key.
kadrel::data::MutableMap* EnumerateVistrelHostAppInfo(const std::string& hostName) {
  kadrel::data::MutableMap* map = kadrel::data::MutableMap::New();
  try {
    const std::string keyName = std::string(kVistrelHostKey) + "\\" + hostName;
    OpenKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.Out()) != ERROR_SUCCESS)
      return map;
    DWORD count = 0;
    // Only the number of values is asked for, so the wide form makes no difference to the narrow
    // calls around it.
    LSTATUS status = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                      nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
      kadrel::util::LogError("EnumerateVistrelHostAppInfo: RegQueryInfoKey() failed, ret is %d!",
                             static_cast<int>(status));
      return map;
    }
    std::vector<char> name(16383, '\0');
    for (DWORD index = 0; index < count; ++index) {
      // Set again in each round, because the call replaces it with the length of the name it
      // found; otherwise a short name would shrink the room for the next.
      DWORD nameLength = static_cast<DWORD>(name.size());
      if (RegEnumValueA(key.Get(), index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        continue;
      DWORD type = REG_NONE;
      DWORD size = 0;
      if (RegQueryValueExA(key.Get(), name.data(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
      std::string text;
      if (!ReadValueText(key.Get(), name.data(), type, size, &text)) {
        kadrel::util::LogError("Unsupported reg type:%d", static_cast<int>(type));
        continue;
      }
      // A string value that is empty or could not be read is still entered, with an empty text;
      // only unsupported types and failed queries are skipped.
      map->AddIfAbsent(kadrel::data::StringFromUTF8(name.data()), kadrel::data::StringFromUTF8(text.c_str()));
    }
  } catch (...) {
  }
  return map;
}

}  // namespace quaxo::services::zorbel
