/*
 * Passes an extension's token and profile requests to the grend service and keeps the code it
 * answers with. Create hands its arguments to BuildCommand, which copies them in the constructor
 * and then runs Init; Init rejects missing required values and stores the service that Execute
 * later calls. Execute reports success once that call has returned, so a refusal by the service
 * shows only in GetResultCode. An absent optional text reaches the service as a null pointer, not
 * as an empty string.
 */
#include "Commands/GrendCommands.h"

#include "Internal/ZorbelException.h"
#include "Services/Zorbel/IGrendService.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::commands {
namespace {

using internal::CheckOrThrow;
using kadrel::util::kLogInfo;

constexpr ZorbelErrorCode kInvalid = ZorbelErrorCode_invalidParam;

kadrel::ZKRef<services::zorbel::IGrendService> LookUpGrend(IServiceContext* context) {
  return LookUpService<services::zorbel::IGrendService>(context);
}

}  // namespace

CmdGrendKyroFetchAccessTokenImpl* CmdGrendKyroFetchAccessTokenImpl::Create(IServiceContext* context,
                                                                           const IZKString* extensionId,
                                                                           const IZKString* clientId,
                                                                           const IZKString* clientSecret,
                                                                           const IZKString* scope, bool forceRefresh) {
  return BuildCommand<CmdGrendKyroFetchAccessTokenImpl>(context, extensionId, clientId, clientSecret, scope,
                                                        forceRefresh);
}

void CmdGrendKyroFetchAccessTokenImpl::Init(IServiceContext* context) {
  // Must come before LookUpGrend, which needs the context.
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  // Only the extension id is required; client id, client secret and scope may be absent or empty
  // and are passed on as they are.
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "CmdGrendKyroFetchAccessTokenImpl, extensionID not specified");
  m_service = LookUpGrend(context);
}

ZorbelErrorCode CmdGrendKyroFetchAccessTokenImpl::Execute() {
  // Of the arguments only the extension id goes into the log line, not the client secret.
  LogLine(kLogInfo, "GrendKyroFetchAccessTokenRequest, ExtensionId = '%@'", m_extensionId.Get());
  m_resultCode =
      m_service->FetchAccessToken(Utf8OrNull(m_extensionId.Get()), Utf8OrNull(m_clientId.Get()),
                                  Utf8OrNull(m_clientSecret.Get()), Utf8OrNull(m_scope.Get()), m_forceRefresh);
  return ZorbelErrorCode_success;
}

CmdGrendKyroFetchContinueTokenImpl* CmdGrendKyroFetchContinueTokenImpl::Create(
    IServiceContext* context, const IZKString* extensionId, const IZKString* bearerToken,
    const IZKString* targetClientId, const IZKString* redirectUri, const IZKString* scope,
    const IZKString* responseType) {
  return BuildCommand<CmdGrendKyroFetchContinueTokenImpl>(context, extensionId, bearerToken, targetClientId,
                                                          redirectUri, scope, responseType);
}

void CmdGrendKyroFetchContinueTokenImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  // This request is identified by its bearer token and target client, so these two are required
  // where the other two commands require the extension id.
  CheckOrThrow(HasText(m_bearerToken.Get()), kInvalid, "CmdGrendKyroFetchContinueTokenImpl, bearerToken not specified");
  CheckOrThrow(HasText(m_targetClientId.Get()), kInvalid,
               "CmdGrendKyroFetchContinueTokenImpl, targetClientId not specified");
  m_service = LookUpGrend(context);
}

ZorbelErrorCode CmdGrendKyroFetchContinueTokenImpl::Execute() {
  LogLine(kLogInfo, "KyroFetchContinueTokenRequest, ExtensionId = '%@'", m_extensionId.Get());
  // The service takes the texts in another order than Create does: scope comes before the redirect
  // URI, and the bearer token is last. All six are plain character pointers, so the compiler would
  // not notice two of them swapped.
  m_resultCode = m_service->FetchContinueToken(Utf8OrNull(m_extensionId.Get()), Utf8OrNull(m_targetClientId.Get()),
                                               Utf8OrNull(m_scope.Get()), Utf8OrNull(m_redirectUri.Get()),
                                               Utf8OrNull(m_responseType.Get()), Utf8OrNull(m_bearerToken.Get()));
  return ZorbelErrorCode_success;
}

CmdGrendKyroFetchProfileImpl* CmdGrendKyroFetchProfileImpl::Create(IServiceContext* context,
                                                                   const IZKString* extensionId,
                                                                   const IZKString* accessToken, bool forceRefresh) {
  return BuildCommand<CmdGrendKyroFetchProfileImpl>(context, extensionId, accessToken, forceRefresh);
}

void CmdGrendKyroFetchProfileImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  // The access token may be missing: Execute then passes null, whereas an empty token is passed as
  // an empty string.
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "CmdGrendKyroFetchProfileImpl, extensionID not specified");
  m_service = LookUpGrend(context);
}

ZorbelErrorCode CmdGrendKyroFetchProfileImpl::Execute() {
  LogLine(kLogInfo, "GrendKyroFetchProfileRequest, ExtensionId = '%@'", m_extensionId.Get());
  // If FetchProfile throws, the assignment does not happen and the result code keeps its earlier
  // value, 1 on a first run.
  m_resultCode =
      m_service->FetchProfile(Utf8OrNull(m_extensionId.Get()), Utf8OrNull(m_accessToken.Get()), m_forceRefresh);
  return ZorbelErrorCode_success;
}

}  // namespace quaxo::commands
