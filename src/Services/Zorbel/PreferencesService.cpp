/*
 * Presents the registry preferences as flags, numbers and strings for the service's callers. The
 * getters of stored values read the registry anew on each call and convert the text with TextOf or
 * NumberOf, so no value is held here between calls. The setters go the other way, turning their
 * argument into text for the Store functions, and leave the stored value alone when given null.
 */
#include "Services/Zorbel/PreferencesService.h"

#include "Internal/ParseDecimalInt32.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Zorbel/Preferences.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::zorbel {
namespace {

// The text ends at its first zero byte, since only the C string is passed on.
const kadrel::data::IZKString* TextOf(const std::string& text) { return kadrel::data::StringFromUTF8(text.c_str()); }

kadrel::data::Int* NumberOf(const std::string& text) {
  return kadrel::data::Int::FromInt32(internal::ParseDecimalInt32(text));
}

}  // namespace

PreferencesService* PreferencesService::New() { return kadrel::IZKType::AutoRelease(new PreferencesService()); }

PreferencesService::~PreferencesService() = default;

void PreferencesService::Activate(core::IServiceContext* context) { m_context.ResetRetaining(context); }

void PreferencesService::Deactivate(core::IServiceContext*) { m_context.Reset(nullptr); }

// Only the exact text "0" gives false; a missing value reads as "" and therefore counts as online.
bool PreferencesService::IsAdminOnline() { return ReadPreference(kOnlineDefaultMachine) != "0"; }

bool PreferencesService::IsUserOnline() { return ReadPreference(kOnlineDefaultUser) != "0"; }

kadrel::data::Int* PreferencesService::GetLastVrelkUpdateCheck() {
  return NumberOf(ReadPreferenceWithFallback(kLastVrelkUpdateCheck, kPreferenceNone));
}

// Stores the number's description, which GetLastVrelkUpdateCheck later parses as a 32-bit integer.
void PreferencesService::SetLastVrelkUpdateCheck(const kadrel::data::IZKNumber* value) {
  if (value == nullptr) return;
  StoreLastVrelkUpdateCheck(kadrel::data::DescribeToString(value)->UTF8String());
}

const kadrel::data::IZKString* PreferencesService::GetLastVrelkETag() {
  return TextOf(ReadPreferenceWithFallback(kLastVrelkETag, kPreferenceNone));
}

void PreferencesService::SetLastVrelkETag(const kadrel::data::IZKString* value) {
  if (value == nullptr) return;
  StoreLastVrelkETag(value->UTF8String());
}

kadrel::data::Int* PreferencesService::GetVrelkUpdateCheckInterval() {
  // With no user value and a machine value of "7", this returns 7 and writes "7" under the user's
  // id; from then on the user's copy wins, even if the machine value changes.
  return NumberOf(ReadPreferenceWithFallback(kVrelkUpdateCheckInterval, kVrelkUpdateCheckIntervalMachine));
}

const kadrel::data::IZKString* PreferencesService::GetVrelkManifestBaseURL() {
  return TextOf(ReadPreferenceWithFallback(kVrelkManifestBaseURL, kVrelkManifestBaseURLMachine));
}

const kadrel::data::IZKString* PreferencesService::GetUsageGUID() { return TextOf(ReadPreference(kUsageGUID)); }

const kadrel::data::IZKString* PreferencesService::GetProductGeneration() { return KADREL_LITERAL("QW7"); }

// A null host name is looked up as the empty name.
kadrel::data::MutableMap* PreferencesService::GetVistrelHostAppInfo(const kadrel::data::IZKString* hostName) {
  return EnumerateVistrelHostAppInfo(hostName != nullptr ? hostName->UTF8String() : "");
}

}  // namespace quaxo::services::zorbel
