/*
 * Turns application events and bus messages into JSON and sends them to the engine of the
 * extension that subscribed. A forwarder receives the listener record as its context, gives up if
 * the record cannot name a destination, builds the text and hands it to SendTextToEngine. For
 * events, the type is first mapped to a number, which decides whether the event is dropped, kept
 * for one extension, or written in the Kyro form instead of the plain one. Bus messages skip that
 * choice and have one form. The JSON builders keep no state and open their own release pool, so
 * they can be called alone.
 */
#include "Services/UI/HTML/Engine/EngineForwarders.h"

#include <cstring>
#include <map>

#include "Event/EventScope.h"
#include "Internal/Report.h"
#include "Services/UI/HTML/Engine/HtmlEventListenerRegistry.h"
#include "Services/UI/HTML/Engine/SendTextToEngine.h"
#include "Services/UI/HTML/HtmlExtension/IHtmlExtension.h"
#include "Utility/Base64.h"
#include "Utility/XPathStringValue.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/JSON.h"

namespace quaxo::services::ui::html {

namespace {

using kadrel::data::IZKString;
using kadrel::data::MutableMap;
using kadrel::data::StringFromUTF8;

// These repeat numbers from EventTypeTable and must be changed together with it. 23 and 26 are
// also the ends of a range in ForOwnExtensionOnly, so the types numbered between them are covered
// without a constant of their own.
constexpr int32_t kFetchAccessToken = 18;
constexpr int32_t kFetchAccessTokenWithStatus = 19;
constexpr int32_t kKyroStatusRelay = 20;
constexpr int32_t kLogoutUser = 21;
constexpr int32_t kWindowVisibilityChanged = 23;
constexpr int32_t kFlyoutMenuClosed = 26;
constexpr int32_t kSSOStatus = 27;

// Built at the first call and only read afterwards. A type's number is used for choosing how to
// forward it and is not written into the JSON, which carries the type's name.
const std::map<std::string, int32_t>& EventTypeTable() {
  static const std::map<std::string, int32_t> table = {
      {"com.norvane.quaxo.events.Login", 1},
      {"com.norvane.quaxo.events.CancelLogin", 2},
      {"com.norvane.quaxo.events.Logout", 3},
      {"com.norvane.quaxo.events.ExtensionLoaded", 4},
      {"com.norvane.quaxo.events.ExtensionUnloaded", 5},
      {"com.norvane.quaxo.events.AppActivated", 6},
      {"com.norvane.quaxo.events.AppDeactivated", 7},
      {"com.norvane.quaxo.events.CheckVRELKUpdate", 8},
      {"com.norvane.quaxo.events.AdminOnline", 9},
      {"com.norvane.quaxo.events.AdminOffline", 10},
      {"com.norvane.quaxo.events.AppOnline", 11},
      {"com.norvane.quaxo.events.AppOffline", 12},
      {"com.norvane.quaxo.events.UserOnline", 13},
      {"com.norvane.quaxo.events.UserOffline", 14},
      {"com.norvane.quaxo.events.ExecutableExit", 15},
      {"com.norvane.quaxo.events.StartDebug", 16},
      {"com.norvane.quaxo.events.StopDebug", 17},
      {"com.norvane.quaxo.events.internal.kyro.FetchAccessToken", 18},
      {"com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus", 19},
      {"torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus", 20},
      {"com.norvane.quaxo.events.internal.kyro.LogoutUser", 21},
      {"com.norvane.quaxo.events.ThemeColorChanged", 22},
      {"com.norvane.quaxo.events.WindowVisibilityChanged", 23},
      {"com.norvane.quaxo.events.flyoutMenuClicked", 24},
      {"com.norvane.quaxo.events.flyoutMenuOpened", 25},
      {"com.norvane.quaxo.events.flyoutMenuClosed", 26},
      {"com.norvane.quaxo.events.internal.kyro.SSOStatus", 27},
      {"com.norvane.quaxo.events.ProfileChanged", 28},
  };
  return table;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Base64 of the text's bytes up to its first zero; empty for none.
const IZKString* Base64Of(const char* text) {
  // Nothing here releases the string, so callers open a release pool first, as the three JSON
  // builders do.
  kadrel::data::MutableString* out = kadrel::data::MutableString::New(0);
  quaxo::utility::Base64Encode(Text(text), out);
  return out;
}

// The text is copied into a std::string, so it outlives the pool that the calling builder closes
// on return.
std::string Utf8Json(MutableMap* members) { return kadrel::util::WriteJSON(members)->UTF8String(); }

// The "type", "appId" and "extensionId" members every event object carries.
MutableMap* EventMembers(const ZorbelEvent& event) {
  MutableMap* members = MutableMap::New();
  members->Put(KADREL_LITERAL("type"), StringFromUTF8(Text(event.type)));
  members->Put(KADREL_LITERAL("appId"), StringFromUTF8(Text(event.appId)));
  members->Put(KADREL_LITERAL("extensionId"), StringFromUTF8(Text(event.extensionId)));
  return members;
}

bool ForOwnExtensionOnly(int32_t number) {
  // The token result names the extension that asked for it: its token is for that one alone.
  return number == kFetchAccessTokenWithStatus || (number >= kWindowVisibilityChanged && number <= kFlyoutMenuClosed);
}

// Picks the events whose data holds a status and encoded details. Number 19 is in this group and
// in ForOwnExtensionOnly, so it is filtered first and then written in the Kyro form.
bool IsKyroEvent(int32_t number) {
  return number == kFetchAccessToken || number == kFetchAccessTokenWithStatus || number == kLogoutUser ||
         number == kSSOStatus;
}

// Returns a copy, so the comparison in EngineEventForwarder is by content and not by pointer. A
// null id reads as empty.
std::string OwnExtensionId(IHtmlExtension* extension) {
  ZorbelExtensionData data{};
  extension->GetExtensionData(&data);
  return Text(data.extensionId);
}

}  // namespace

int32_t EngineEventTypeNumber(const char* type) {
  if (type == nullptr) return 0;
  const auto& table = EventTypeTable();
  auto found = table.find(type);
  return found != table.end() ? found->second : 0;
}

std::string PlainEventJson(const ZorbelEvent& event) {
  kadrel::base::AutoReleasePoolScope pool;
  MutableMap* members = EventMembers(event);
  // The scope goes out as its name. A scope without one throws here, before the text is complete,
  // so nothing is sent.
  members->Put(KADREL_LITERAL("scope"), StringFromUTF8(quaxo::event::EventScopeName(event.scope)));
  members->Put(KADREL_LITERAL("data"), const_cast<IZKString*>(Base64Of(event.data)));
  return Utf8Json(members);
}

// Unpacks the event's data, decodes the details and packs the result again as Base64. With status
// 0 and details b2s=, the details decode to ok: type 18 sends just ok as the inner text, while the
// other Kyro types send an object with status 0 and details ok. Either way the inner text is then
// encoded as a whole.
std::string KyroEventJson(const ZorbelEvent& event, int32_t typeNumber) {
  kadrel::base::AutoReleasePoolScope pool;
  // Data that does not parse gives empty status and details, like missing elements do.
  const IZKString* data = StringFromUTF8(Text(event.data));
  const IZKString* status = quaxo::utility::XPathStringValue(data, KADREL_LITERAL("status"));
  const IZKString* encodedDetails = quaxo::utility::XPathStringValue(data, KADREL_LITERAL("details"));
  std::string details = quaxo::utility::Base64Decode(encodedDetails != nullptr ? encodedDetails->UTF8String() : "");
  // Cuts the decoded bytes at the first zero, so that details ends where the C string calls below
  // would stop reading: the bytes a, b, 0, c become ab.
  details.resize(std::strlen(details.c_str()));

  std::string inner;
  if (typeNumber == kFetchAccessToken) {
    inner = details;
  } else {
    MutableMap* innerMembers = MutableMap::New();
    // A missing status is written as empty text, so the inner object has both members in every
    // case.
    innerMembers->Put(KADREL_LITERAL("status"), StringFromUTF8(status != nullptr ? status->UTF8String() : ""));
    innerMembers->Put(KADREL_LITERAL("details"), StringFromUTF8(details.c_str()));
    inner = Utf8Json(innerMembers);
  }

  MutableMap* members = EventMembers(event);
  // The scope is the number here, not the name that PlainEventJson writes, so a scope without a
  // name does not throw.
  members->Put(KADREL_LITERAL("scope"), kadrel::data::Int::FromInt32(event.scope));
  members->Put(KADREL_LITERAL("data"), const_cast<IZKString*>(Base64Of(inner.c_str())));
  return Utf8Json(members);
}

std::string TorvexMessageJson(const services::torvex::TorvexMessageRecord& message) {
  kadrel::base::AutoReleasePoolScope pool;
  MutableMap* members = MutableMap::New();
  members->Put(KADREL_LITERAL("type"), StringFromUTF8(message.type.c_str()));
  // The bus scope of a received message means nothing to an engine.
  members->Put(KADREL_LITERAL("scope"), KADREL_LITERAL("GLOBAL"));
  members->Put(KADREL_LITERAL("appId"), StringFromUTF8(message.appId.c_str()));
  members->Put(KADREL_LITERAL("appVersion"), StringFromUTF8(message.appVersion.c_str()));
  // Unlike an event's data, this member is readable XML with just the payload encoded: ok becomes
  // <data><payload>b2s=</payload></data>. The Base64 alphabet has no character that XML reserves,
  // so the payload needs no escaping.
  members->Put(KADREL_LITERAL("data"),
               kadrel::data::StringWithFormat("<data><payload>%@</payload></data>", Base64Of(message.payload.c_str())));
  return Utf8Json(members);
}

void EngineEventForwarder(const ZorbelEvent* event, void* context) {
  if (event == nullptr) return;
  internal::Report(kadrel::util::kLogInfo, "TEST-KyroLIB-PERFORMANCE, ZORBEL, Zorbel receives an event, type %s",
                   Text(event->type));
  auto* record = static_cast<EngineListenerRecord*>(context);
  // An empty listener id would leave nothing in front of the separator to say whom the text is
  // for, and without an extension there is no engine to send it to.
  if (record == nullptr || record->listenerId.empty() || record->extension == nullptr) return;
  kadrel::base::AutoReleasePoolScope pool;

  const int32_t number = EngineEventTypeNumber(event->type);
  // This type has a number in the table just so that it can be recognised and stopped here.
  if (number == kKyroStatusRelay) return;
  // A WindowVisibilityChanged event that names extension A is thus skipped for a listener of
  // extension B. This runs before any JSON is built, so a skipped event costs no encoding.
  if (ForOwnExtensionOnly(number) && OwnExtensionId(record->extension) != Text(event->extensionId)) return;
  // Unknown types have number 0, pass both tests above and are sent in the plain form.
  const std::string json = IsKyroEvent(number) ? KyroEventJson(*event, number) : PlainEventJson(*event);

  internal::Report(kadrel::util::kLogInfo, "TEST-KyroLIB-PERFORMANCE, ZORBEL, Sending data to LumaroHtmlEngine.");
  // For a listener id of L1 the engine gets L1&&& followed directly by the JSON object.
  SendTextToEngine(record->extension, record->listenerId + "&&&" + json);
}

// Does the same work as EngineEventForwarder without a filter: neither the type nor the extension
// is compared here, so each message the bus delivers to a usable record is sent on.
void TorvexMessageForwarder(const services::torvex::TorvexMessageRecord* message, void* context) {
  if (message == nullptr) return;
  internal::Report(kadrel::util::kLogInfo, "TEST-PERFORMANCE, ZORBEL, Zorbel receives a Torvex message, type %s",
                   message->type.c_str());
  auto* record = static_cast<EngineListenerRecord*>(context);
  if (record == nullptr || record->listenerId.empty() || record->extension == nullptr) return;
  kadrel::base::AutoReleasePoolScope pool;
  const std::string json = TorvexMessageJson(*message);
  internal::Report(kadrel::util::kLogInfo, "TEST-PERFORMANCE, ZORBEL, Sending data to CefHtmlEngine.");
  SendTextToEngine(record->extension, record->listenerId + "&&&" + json);
}

}  // namespace quaxo::services::ui::html
