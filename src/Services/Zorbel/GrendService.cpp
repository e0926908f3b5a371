/*
 * Turns each fetch call into one asynchronous host request and each host answer into one
 * application event. A fetch checks its required arguments, builds a request holding the caller's
 * id, keeps a completion for it in the slot of that kind and passes the completion to the host
 * callbacks. The answer is Base64-encoded, wrapped in a small XML text with the status and the id,
 * and given to the sink. The three kinds share one event type and differ only in the text logged
 * on failure. Activate must have succeeded before a fetch, which otherwise throws.
 */
#include "Services/Zorbel/GrendService.h"

#include <atomic>

#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Utility/Base64.h"
#include "Utility/XmlEscape.h"
#include "ZorbelState.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::zorbel {
namespace {

using kadrel::IZKType;
using kadrel::data::IZKString;

// Both replace the host's own status and go out with empty details: 4000 when building or sending
// the event threw, 4001 when there was no text to encode or encoding it failed.
constexpr int32_t kStatusFailed = 4000;
constexpr int32_t kStatusEncodingFailed = 4001;

enum class RequestKind { kAccessToken, kContinueToken, kProfile };

const char* FailureText(RequestKind kind) {
  switch (kind) {
    case RequestKind::kAccessToken:
      return "Error processing FetchAccessToken callback.";
    case RequestKind::kContinueToken:
      return "Error processing FetchContinueToken callback.";
    case RequestKind::kProfile:
      return "Error processing FetchKyroProfile callback.";
  }
  return "Error processing FetchAccessToken callback.";
}

// One request: the asking extension's id and what its answer needs. The completions bound to
// it keep it alive; it goes with the last of them, on whatever thread drops that one.
class GrendServiceRequest final : public IZKType {
 public:
  // The set-up generation is taken when the request is made, so that Answer can tell later whether
  // the library was set up again in between. The sink is held here too, so an answer needs nothing
  // from the service.
  GrendServiceRequest(const char* callerId, RequestKind kind, GrendService::EventSink sink)
      : m_callerId(IZKType::Retain(kadrel::data::StringFromUTF8(callerId))),
        m_kind(kind),
        m_sink(sink),
        m_generation(internal::SetupGeneration()) {}

  // The host's answer; any thread. Nothing leaves it.
  void Answer(int32_t status, const char* text) noexcept {
    // The function is noexcept, so an exception leaving it would end the process. This outer block
    // also covers the checks, the pool and the error reports themselves.
    try {
      // A request made in generation 3 and answered in generation 4 is dropped here, with no event
      // and no log entry.
      if (internal::IsTerminating() || internal::SetupGeneration() != m_generation) return;
      // The exchange is atomic: if two threads answer at once, exactly one sees false and goes on,
      // the other returns.
      if (m_answered.exchange(true)) return;
      // The host's thread may have no pool of its own. This one must enclose the sending as well,
      // because the event points into strings that are released with it.
      kadrel::base::AutoReleasePoolScope pool;
      try {
        kadrel::data::MutableString* details = kadrel::data::MutableString::New(0);
        // A null text counts as an encoding failure, whatever status came with it: status 0 with
        // null goes out as 4001. The new empty string discards anything the encoder had already
        // appended.
        if (text == nullptr || !utility::Base64Encode(text, details)) {
          internal::ReportError("Base64 encoding failed.");
          status = kStatusEncodingFailed;
          details = kadrel::data::MutableString::New(0);
        }
        SendTokenStatusEvent(status, details);
      } catch (...) {
        internal::ReportError("%s", FailureText(m_kind));
        // One more attempt with the simplest content, so that the extension still hears of the
        // failure. The answered flag stays set, so if this throws too, a later call by the host
        // does not try again.
        try {
          SendTokenStatusEvent(kStatusFailed, kadrel::data::EmptyString());
        } catch (...) {
          internal::ReportError("Error dispatching an error.");
        }
      }
    } catch (...) {
    }
  }

 private:
  ~GrendServiceRequest() override = default;

  // For status 0, details "YWJj" (the text "abc" encoded) and id "com.x" the data is
  // <data><status>0</status><details>YWJj</details><extensionId>com.x</extensionId></data>. The
  // details need no escaping, as the Base64 alphabet has no markup characters.
  void SendTokenStatusEvent(int32_t status, const IZKString* details) {
    // The id is escaped so that it cannot add elements to the data.
    const IZKString* escapedId = utility::XmlEscape(m_callerId.Get());
    IZKString* data = kadrel::data::StringWithFormat(
        "<data>%@%@%@</data>", kadrel::data::StringWithFormat("<status>%d</status>", status),
        kadrel::data::StringWithFormat("<details>%@</details>", details),
        kadrel::data::StringWithFormat("<extensionId>%@</extensionId>", escapedId));
    ZorbelEvent event{};
    event.type = const_cast<char*>("com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus");
    event.scope = ZorbelEventScope_APPLICATION;
    event.appId = const_cast<char*>("QUAXO");
    // The event carries the plain id, while the XML carries the escaped one. The casts only
    // satisfy the structure's non-const fields; the texts are borrowed from m_callerId and data,
    // which must live until the sink returns.
    event.extensionId = const_cast<char*>(m_callerId->UTF8String());
    event.data = const_cast<char*>(data->UTF8String());
    m_sink(&event);
  }

  kadrel::ZKRef<IZKString> m_callerId;
  RequestKind m_kind;
  GrendService::EventSink m_sink;
  uint32_t m_generation;
  std::atomic<bool> m_answered{false};
};

// The completion handed to the host: a copyable holder of one reference to its request.
class Completion {
 public:
  explicit Completion(GrendServiceRequest* request) : m_request(IZKType::Retain(request)) {}
  Completion(const Completion& other) : m_request(other.m_request.Retained()) {}
  Completion& operator=(const Completion&) = delete;
  ~Completion() = default;

  void operator()(int32_t status, const char* text) const { m_request->Answer(status, text); }

 private:
  kadrel::ZKRef<GrendServiceRequest> m_request;
};

ZorbelKyroTokenCompletion MakeCompletion(const char* callerId, RequestKind kind, GrendService::EventSink sink) {
  auto* request = new GrendServiceRequest(callerId, kind, sink);
  Completion completion(request);
  // The new request starts with one reference and the completion has taken a second. Giving up the
  // first leaves the completions as the only owners; doing so before the completion existed would
  // destroy the request.
  IZKType::Release(request);
  return ZorbelKyroTokenCompletion(completion);
}

void CheckArgument(const char* value, const char* name) {
  internal::CheckOrThrow(value != nullptr, ZorbelErrorCode_invalidParam, "KyroService, %s not specified", name);
}

}  // namespace

GrendService* GrendService::Create() { return Create(ZorbelDispatchEvent); }

GrendService* GrendService::Create(EventSink sink) { return IZKType::AutoRelease(new GrendService(sink)); }

GrendService::GrendService(EventSink sink) : m_sink(sink) {}

GrendService::~GrendService() = default;

// The lookup is checked before either member is set, so a failed activation leaves both as they
// were.
void GrendService::Activate(core::IServiceContext* context) {
  auto* callbacks = core::GetServiceAs<host::IApplicationCallbacks>(context);
  internal::CheckOrThrow(callbacks != nullptr, ZorbelErrorCode_internalError, "appCallbacks is NULL");
  m_context.ResetRetaining(context);
  m_callbacks.ResetRetaining(callbacks);
}

// The completion slots are left alone. A pending request does not refer to this service, so a late
// answer is judged by the request's own checks.
void GrendService::Deactivate(core::IServiceContext*) {
  m_callbacks.Reset(nullptr);
  m_context.Reset(nullptr);
}

host::IApplicationCallbacks* GrendService::Callbacks() {
  internal::CheckOrThrow(m_callbacks != nullptr, ZorbelErrorCode_internalError, "appCallbacks is NULL");
  return m_callbacks.Get();
}

// Only the caller id is checked; the other arguments reach the host as given. Filling the slot
// drops its hold on the previous request of this kind, which can still answer if the host kept a
// copy of the completion. The returned code is the host's immediate result and is separate from
// the status in the later event.
ZorbelErrorCode GrendService::FetchAccessToken(const char* callerId, const char* clientId, const char* clientSecret,
                                               const char* scope, bool forceRefresh) {
  CheckArgument(callerId, "inCallerID");
  m_accessTokenCompletion = MakeCompletion(callerId, RequestKind::kAccessToken, m_sink);
  return Callbacks()->GrendGetKyroAccessTokenAsync(clientId, clientSecret, scope, forceRefresh,
                                                   m_accessTokenCompletion);
}

// All checks come before the slot is filled, so a missing argument leaves the previous completion
// in place.
ZorbelErrorCode GrendService::FetchContinueToken(const char* callerId, const char* targetClientId, const char* scope,
                                                 const char* redirectUri, const char* responseType,
                                                 const char* accessToken) {
  CheckArgument(callerId, "inCallerID");
  CheckArgument(targetClientId, "inTargetClientId");
  CheckArgument(accessToken, "inAccessToken");
  m_continueTokenCompletion = MakeCompletion(callerId, RequestKind::kContinueToken, m_sink);
  return Callbacks()->GrendGetKyroContinueTokenAsync(targetClientId, scope, redirectUri, responseType, accessToken,
                                                     m_continueTokenCompletion);
}

ZorbelErrorCode GrendService::FetchProfile(const char* callerId, const char* accessToken, bool forceRefresh) {
  CheckArgument(callerId, "inCallerID");
  m_profileCompletion = MakeCompletion(callerId, RequestKind::kProfile, m_sink);
  return Callbacks()->GrendGetKyroProfileAsync(accessToken, forceRefresh, m_profileCompletion);
}

}  // namespace quaxo::services::zorbel
