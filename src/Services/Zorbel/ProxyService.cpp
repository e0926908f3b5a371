/*
 * Asks the desktop service for proxy credentials over the message bus and hands them to callers
 * once they arrive. Activate registers the listener and starts a thread that sends the request;
 * the response comes back through OnProxySettingsResponse, and ReadResponse stores it. The request
 * state ties the two sides together: it is changed under the object's monitor with a wake-up, and
 * GetProxyCredentials waits on it. Stop undoes Activate and runs from both Deactivate and the
 * destructor.
 */
#include "Services/Zorbel/ProxyService.h"

#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Torvex/ITorvexService.h"
#include "Utility/XPathStringValue.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/thread/Thread.h"
#include "kadrel/thread/ZKSynchronized.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::services::zorbel {
namespace {

constexpr const char* kRequestType = "torvex.SuiteMessage.mirro.app.ProxySettingsRequest";
constexpr const char* kResponseType = "torvex.SuiteMessage.mirro.app.ProxySettingsResponse";
constexpr const char* kDesktopService = "XORMDESK";
// The desktop service answers any request id; one fixed id serves every request.
constexpr const char* kRequestId = "5c0e7a52-8f3d-4b6e-9a21-d47f0c3b8e19";

constexpr int32_t kIdle = 0;
constexpr int32_t kPending = 1;
constexpr int32_t kReceived = 2;
// The longest a caller of GetProxyCredentials is held up while the response is outstanding.
constexpr double kPendingWaitSeconds = 0.5;

}  // namespace

ProxyService::ProxyService() = default;

// An exception leaving a destructor would end the process, so whatever Stop raises is swallowed.
// After a Deactivate both references are already empty and Stop does nothing.
ProxyService::~ProxyService() {
  try {
    Stop();
  } catch (...) {
  }
}

void ProxyService::Create(ProxyService** out) { *out = new ProxyService(); }

void ProxyService::Activate(core::IServiceContext* context) {
  m_bus.ResetRetaining(core::GetServiceAs<torvex::ITorvexService>(context));
  // Registered before the request goes out, so that even an immediate response finds its listener.
  m_bus->AddTorvexMessageListener(kResponseType, &ProxyService::OnProxySettingsResponse, this);
  try {
    kadrel::base::AutoReleasePoolScope pool;
    // Set before the thread starts: set afterwards, it could overwrite the idle state of a request
    // that had already failed, and callers would wait for nothing.
    SetRequestState(kPending);
    kadrel::ZKRef<ProxySettingRequestor> requestor(new ProxySettingRequestor(this));
    m_thread.ResetRetaining(kadrel::thread::Thread::Start(requestor.Get(), KADREL_LITERAL("LumaroProxyRequest"), 0));
  } catch (...) {
    // Back to idle, so callers get false at once instead of waiting out the half second.
    SetRequestState(kIdle);
    internal::ReportError("Failed to send proxy setting request");
  }
}

void ProxyService::Stop() {
  // The join comes first because the request thread still uses m_bus, which is released below.
  if (m_thread) {
    m_thread->Join();
    m_thread.Reset(nullptr);
  }
  if (m_bus) {
    m_bus->RemoveTorvexMessageListener(kResponseType, &ProxyService::OnProxySettingsResponse, this);
    m_bus.Reset(nullptr);
  }
}

void ProxyService::Deactivate(core::IServiceContext*) { Stop(); }

void ProxyService::SetRequestState(int32_t state) {
  kadrel::thread::ZKSynchronized hold(this);
  m_requestState = state;
  hold.NotifyAll();
}

void ProxyService::ProxySettingRequestor::Run() { m_service->RequestProxySettings(); }

void ProxyService::RequestProxySettings() {
  try {
    if (!m_bus->IsAppRunning(kDesktopService)) {
      SetRequestState(kIdle);
      internal::Report(kadrel::util::kLogInfo, "Norvane Desktop Service is not running!");
      return;
    }
    torvex::TorvexMessageRecord request;
    request.type = kRequestType;
    // The body names the request type without the "torvex.SuiteMessage." prefix that the message's
    // own type carries.
    request.payload = std::string(
                          "<?xml version=\"1.0\" encoding=\"utf-8\"?><request><type>mirro.app.ProxySettingsRequest</"
                          "type><requestid>") +
                      kRequestId + "</requestid></request>";
    // After a successful send the state stays pending until ReadResponse settles it.
    if (!m_bus->SendTorvexMessage(request, false)) SetRequestState(kIdle);
  } catch (...) {
    internal::ReportError("An exception is thrown in ProxySettingRequestor");
  }
}

// Exceptions are reported and stop here, so none reaches the bus that makes the call.
void ProxyService::OnProxySettingsResponse(const torvex::TorvexMessageRecord* message, void* context) {
  try {
    if (message == nullptr || context == nullptr) return;
    kadrel::base::AutoReleasePoolScope pool;
    static_cast<ProxyService*>(context)->ReadResponse(message->payload);
  } catch (...) {
    internal::ReportError("Failed to call proxy setting callback");
  }
}

void ProxyService::ReadResponse(const std::string& payload) {
  // The text ends at the first zero byte.
  const kadrel::data::IZKString* text = kadrel::data::StringFromUTF8(payload.c_str());
  const kadrel::data::IZKString* userName =
      utility::XPathStringValue(text, KADREL_LITERAL("/response/preferences/proxyuser"));
  const kadrel::data::IZKString* password =
      utility::XPathStringValue(text, KADREL_LITERAL("/response/preferences/proxypassword"));
  // An empty password is accepted, but a missing element or an empty user name counts as no
  // credentials.
  if (userName == nullptr || password == nullptr || kadrel::data::IsEmpty(userName)) {
    SetRequestState(kIdle);
    return;
  }
  // Credentials and state change under one hold, so a caller that sees the received state also
  // sees the matching name and password.
  kadrel::thread::ZKSynchronized hold(this);
  m_userName = userName->UTF8String();
  m_password = password->UTF8String();
  m_requestState = kReceived;
  hold.NotifyAll();
}

bool ProxyService::GetProxyCredentials(std::string& outUserName, std::string& outPassword) {
  kadrel::thread::ZKSynchronized hold(this);
  if (m_requestState == kIdle) return false;
  if (m_requestState == kPending) {
    hold.WaitFor(kPendingWaitSeconds);
    // Read again because the wait may end by time-out or by a change to idle as well as by a
    // response. The outputs are left untouched when false is returned.
    if (m_requestState != kReceived) return false;
  }
  outUserName = m_userName;
  outPassword = m_password;
  return true;
}

}  // namespace quaxo::services::zorbel
