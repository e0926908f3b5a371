// The registry preferences: reading with the machine-wide fallback (copied to the user's key),
// writing under HKEY_CURRENT_USER "Software\Norvane\QUAXO.11", and the typed accessors. Nothing
// is cached: every call opens, reads or writes and closes its key, so another process's change
// is seen at the next call. No shared state; any thread may call. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

namespace kadrel::data {
class MutableMap;
}

namespace quaxo::services::zorbel {

enum PreferenceId : int32_t {
  kPreferenceNone = 0,
  kLastVrelkUpdateCheck = 1,
  kLastVrelkETag = 2,
  kVrelkUpdateCheckInterval = 3,
  kVrelkUpdateCheckIntervalMachine = 4,
  kVrelkManifestBaseURL = 5,
  kVrelkManifestBaseURLMachine = 6,
  kOnlineDefaultMachine = 7,
  kOnlineDefaultUser = 8,
  kLogLevel = 9,
  kLogLevelMachine = 10,
  kPlayerDebugMode = 11,
  kUsageGUID = 13,
};

// The stored text (a REG_SZ up to its first zero byte, a REG_DWORD as unsigned decimal), or ""
// for an unknown id, a missing key or value, an empty value, another type or a failed read.
std::string ReadPreference(int32_t id);
// The id's text; when it is empty, the fallback id's text, written back under the id when not
// empty. A fallback of kPreferenceNone reads nothing more.
std::string ReadPreferenceWithFallback(int32_t id, int32_t fallbackId);
// Stores the text as REG_SZ under the user's key. False for an id the writer does not know (only
// 1, 2, 3, 5, 9 and 11), when the key cannot be opened, for a text whose byte count (with its
// terminator) does not fit 16 bits, and when the value could not be set.
bool WritePreference(int32_t id, const std::string& value);
// 1 to 6 as stored; anything else -1. An empty value is written back as "1" and gives 1.
int32_t LogLevelPreference();
// True only for the exact text "1".
bool PlayerDebugModePreference();
bool StoreLastVrelkUpdateCheck(const std::string& value);
bool StoreLastVrelkETag(const std::string& value);
// Value name -> text of the usage-logging entries of a host application; autoreleased, empty
// when the key cannot be opened.
kadrel::data::MutableMap* EnumerateVistrelHostAppInfo(const std::string& hostName);

}  // namespace quaxo::services::zorbel
