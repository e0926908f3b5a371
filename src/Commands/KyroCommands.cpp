/*
 * Turns argument texts into single calls on the identity service, or on the host's callbacks for
 * the current user id. Create hands its arguments to BuildCommand, the constructor stores them,
 * Init refuses unusable ones by throwing and looks up the service or callbacks, and Execute makes
 * the call, so Execute depends on Init having run. A service command's stored texts are read back
 * by position, so the order in Create, the indices in Init and Execute and the parameter order of
 * the service must agree. Answers stay in the command's members, where the getters read them after
 * Execute.
 */
#include "Commands/KyroCommands.h"

#include "Internal/ZorbelException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Zorbel/IKyroService.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::commands {
namespace {

using internal::CheckOrThrow;
using kadrel::util::kLogInfo;

// Code for a null context or a refused argument. A required service that is not found is reported
// as an internal error instead, so a caller can tell bad input from a failed lookup.
constexpr ZorbelErrorCode kInvalid = ZorbelErrorCode_invalidParam;

// Gives the commands that append their answer a text to start from, so their getters have an
// object to return before Execute. The new string is retained explicitly before the ZKRef takes
// it, the same pattern as for the browser flag of the SSO jump command.
kadrel::ZKRef<kadrel::data::MutableString> NewText() {
  return kadrel::ZKRef<kadrel::data::MutableString>(kadrel::IZKType::Retain(kadrel::data::MutableString::New(0)));
}

// The services fill a pointer that starts as null, and one left null never reaches StringFromUTF8
// here; the result then keeps what it held. This adds to the end and clears nothing.
void AppendIfPresent(kadrel::data::MutableString* result, const char* text) {
  if (text != nullptr) result->AppendString(kadrel::data::StringFromUTF8(text));
}

}  // namespace

// The template's body lives in this source file rather than in the header, which links because the
// Init methods that call it are defined here too and instantiate it for their own Count. A command
// with its Init in another source file would need an explicit instantiation here or the body moved
// to the header.
template <size_t Count>
void KyroCommandState<Count>::LookUpKyro(IServiceContext* context, bool required) {
  m_service = LookUpService<services::zorbel::IKyroService>(context);
  // The profile, logout and SSO jump commands ask for this check, so for them a failed lookup ends
  // in Init, before Execute can use the service.
  if (required)
    CheckOrThrow(static_cast<bool>(m_service), ZorbelErrorCode_internalError, "Failed to retrieve KyroService");
}

// Connecting.

CmdKyroConnectImpl* CmdKyroConnectImpl::Create(IServiceContext* context, const IZKString* extensionId) {
  // The context travels apart from the command's own arguments: those after it go to the private
  // constructor, and their order decides which index each text gets.
  return BuildCommand<CmdKyroConnectImpl>(context, extensionId);
}

// The result is given a text at construction, so GetResult has something to return before Execute
// replaces it.
CmdKyroConnectImpl::CmdKyroConnectImpl(const IZKString* extensionId)
    : KyroCommandState(extensionId), m_result(CopyText(kadrel::data::EmptyString())) {}

// Runs after the constructor, because the checks read the stored texts and not the caller's
// pointers. The context is tested first since the lookup at the end goes through it, and a refused
// argument throws before any lookup is made.
void CmdKyroConnectImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroConnectImpl, extensionID not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroConnectImpl::Execute() {
  LogLine(kLogInfo, "KyroConnectRequest, ExtensionId = '%@'", Text(0));
  char* reference = nullptr;
  // The reference text comes back through the out pointer, and it is the one thing taken from this
  // call: the command has no result code to keep.
  m_service->Connect(Utf8(0), &reference);
  // Replaces the whole text, so a repeated Execute leaves the latest reference. A pointer taken
  // from GetResult earlier belongs to the replaced text and should be fetched again.
  m_result = CopyText(kadrel::data::StringFromUTF8(reference));
  return ZorbelErrorCode_success;
}

CmdKyroConnectWithEndpointImpl* CmdKyroConnectWithEndpointImpl::Create(IServiceContext* context,
                                                                       const IZKString* extensionId,
                                                                       const IZKString* kyroEndpoint) {
  return BuildCommand<CmdKyroConnectWithEndpointImpl>(context, extensionId, kyroEndpoint);
}

CmdKyroConnectWithEndpointImpl::CmdKyroConnectWithEndpointImpl(const IZKString* extensionId,
                                                               const IZKString* kyroEndpoint)
    : KyroCommandState(extensionId, kyroEndpoint), m_result(CopyText(kadrel::data::EmptyString())) {}

void CmdKyroConnectWithEndpointImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroConnectWithEndpointImpl, extensionId not specified");
  // An endpoint text is demanded even from a caller that has none to give. Such a caller passes
  // "undefined", which gets through here and is turned into null by Execute; an empty text is
  // refused.
  CheckOrThrow(HasText(Text(1)), kInvalid, "CmdKyroConnectWithEndpointImpl, kyroEndpoint not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroConnectWithEndpointImpl::Execute() {
  LogLine(kLogInfo, "KyroConnectWithEndpointRequest, ExtensionId = '%@', kyroEndpoint = '%@'", Text(0), Text(1));
  // The call through Text(1) relies on Init having refused a missing endpoint. With "undefined"
  // the service receives a null endpoint, while "host-a" would be passed on as it stands. The log
  // line above still shows the text as the caller gave it.
  const char* endpoint = Text(1)->Equals(KADREL_LITERAL("undefined")) ? nullptr : Utf8(1);
  char* reference = nullptr;
  m_service->ConnectWithEndpoint(Utf8(0), endpoint, &reference);
  m_result = CopyText(kadrel::data::StringFromUTF8(reference));
  return ZorbelErrorCode_success;
}

// The calls that give a code.

CmdKyroDisconnectImpl* CmdKyroDisconnectImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                     const IZKString* kyroRef) {
  return BuildCommand<CmdKyroDisconnectImpl>(context, extensionId, kyroRef);
}

void CmdKyroDisconnectImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroDisconnectImpl, extensionID not specified");
  // A plain null test where the id above needs HasText, so the two arguments follow different
  // rules; using HasText here would turn away callers that disconnect with an empty reference.
  CheckOrThrow(Text(1) != nullptr, kInvalid, "CmdKyroDisconnectImpl, kyroRef not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroDisconnectImpl::Execute() {
  LogLine(kLogInfo, "KyroDisconnectRequest, ExtensionId = '%@'", Text(0));
  // The member is assigned after the service returns, so a call that throws leaves the earlier
  // value in place.
  m_resultCode = m_service->Disconnect(Utf8(0), Utf8(1));
  return ZorbelErrorCode_success;
}

CmdKyroFetchAccountsImpl* CmdKyroFetchAccountsImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                           const IZKString* kyroRef, const IZKString* clientId) {
  return BuildCommand<CmdKyroFetchAccountsImpl>(context, extensionId, kyroRef, clientId);
}

CmdKyroFetchAccountsImpl::CmdKyroFetchAccountsImpl(const IZKString* extensionId, const IZKString* kyroRef,
                                                   const IZKString* clientId)
    : KyroCommandState(extensionId, kyroRef, clientId), m_accounts(NewText()) {}

// Of the three texts just the extension id is checked. The reference and the client id go on to
// the service unexamined, and judging them is left to it.
void CmdKyroFetchAccountsImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroFetchAccountsImpl, extensionID not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroFetchAccountsImpl::Execute() {
  LogLine(kLogInfo, "KyroFetchAccountsImpl, ExtensionId = '%@'", Text(0));
  char* accounts = nullptr;
  m_resultCode = m_service->FetchAccounts(Utf8(0), Utf8(1), Utf8(2), &accounts);
  // The text is appended whatever the code says, so accounts delivered along with a failure code
  // are kept as well. A second Execute would add to the first answer: "ab" followed by "cd" reads
  // "abcd".
  AppendIfPresent(m_accounts.Get(), accounts);
  return ZorbelErrorCode_success;
}

CmdKyroFetchAccessTokenImpl* CmdKyroFetchAccessTokenImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                                 const IZKString* kyroRef, const IZKString* clientId,
                                                                 const IZKString* clientSecret,
                                                                 const IZKString* userAccountGuid,
                                                                 const IZKString* serviceAccountGuid,
                                                                 const IZKString* scope) {
  // Resulting indices: 0 extension id, 1 reference, 2 client id, 3 client secret, 4 user account,
  // 5 service account, 6 scope. All have the same type, so the compiler does not notice two that
  // are swapped.
  return BuildCommand<CmdKyroFetchAccessTokenImpl>(context, extensionId, kyroRef, clientId, clientSecret,
                                                   userAccountGuid, serviceAccountGuid, scope);
}

void CmdKyroFetchAccessTokenImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroFetchAccessTokenImpl, extensionID not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroFetchAccessTokenImpl::Execute() {
  // Logs the extension id alone; the client secret, text 3, is not part of the line and should
  // stay out of it when the line is changed.
  LogLine(kLogInfo, "KyroFetchAccessTokenRequest, ExtensionId = '%@'", Text(0));
  // No text is collected here: the command has no out pointer and reports just the code.
  m_resultCode = m_service->FetchAccessToken(Utf8(0), Utf8(1), Utf8(2), Utf8(3), Utf8(4), Utf8(5), Utf8(6));
  return ZorbelErrorCode_success;
}

CmdKyroFetchContinueTokenImpl* CmdKyroFetchContinueTokenImpl::Create(
    IServiceContext* context, const IZKString* extensionId, const IZKString* kyroRef, const IZKString* bearerToken,
    const IZKString* targetClientId, const IZKString* redirectUri, const IZKString* scope,
    const IZKString* responseType, const IZKString* locale) {
  return BuildCommand<CmdKyroFetchContinueTokenImpl>(context, extensionId, kyroRef, bearerToken, targetClientId,
                                                     redirectUri, scope, responseType, locale);
}

// The checks start at index 1: reference, bearer token and target client id are needed, while
// redirect address, scope, response type and locale at 4 to 7 pass unchecked.
void CmdKyroFetchContinueTokenImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(1)), kInvalid, "CmdKyroFetchContinueTokenImpl, kyroRef not specified");
  CheckOrThrow(HasText(Text(2)), kInvalid, "CmdKyroFetchContinueTokenImpl, bearerToken not specified");
  CheckOrThrow(HasText(Text(3)), kInvalid, "CmdKyroFetchContinueTokenImpl, targetClientId not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroFetchContinueTokenImpl::Execute() {
  // The id printed here may be missing or empty, as Init lets it through. The bearer token, text
  // 2, is kept out of the line.
  LogLine(kLogInfo, "KyroFetchContinueTokenRequest, ExtensionId = '%@'", Text(0));
  m_resultCode = m_service->FetchContinueToken(Utf8(0), Utf8(1), Utf8(2), Utf8(3), Utf8(4), Utf8(5), Utf8(6), Utf8(7));
  return ZorbelErrorCode_success;
}

CmdKyroFetchUserProfileDataImpl* CmdKyroFetchUserProfileDataImpl::Create(IServiceContext* context,
                                                                         const IZKString* extensionId,
                                                                         const IZKString* kyroRef,
                                                                         const IZKString* userAccountGuid) {
  return BuildCommand<CmdKyroFetchUserProfileDataImpl>(context, extensionId, kyroRef, userAccountGuid);
}

CmdKyroFetchUserProfileDataImpl::CmdKyroFetchUserProfileDataImpl(const IZKString* extensionId, const IZKString* kyroRef,
                                                                 const IZKString* userAccountGuid)
    : KyroCommandState(extensionId, kyroRef, userAccountGuid), m_profile(NewText()) {}

void CmdKyroFetchUserProfileDataImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroFetchUserProfileDataImpl, extensionID not specified");
  LookUpKyro(context, true);
}

ZorbelErrorCode CmdKyroFetchUserProfileDataImpl::Execute() {
  LogLine(kLogInfo, "CmdKyroFetchUserProfileData, ExtensionId = '%@'", Text(0));
  char* profile = nullptr;
  // Works like the accounts call: the code and the text are stored independently, and a profile
  // pointer left null leaves the stored text as it was.
  m_resultCode = m_service->FetchUserProfileData(Utf8(0), Utf8(1), Utf8(2), &profile);
  AppendIfPresent(m_profile.Get(), profile);
  return ZorbelErrorCode_success;
}

CmdKyroLogoutUserImpl* CmdKyroLogoutUserImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                     const IZKString* kyroRef, const IZKString* clientId,
                                                     const IZKString* userAccountGuid) {
  return BuildCommand<CmdKyroLogoutUserImpl>(context, extensionId, kyroRef, clientId, userAccountGuid);
}

void CmdKyroLogoutUserImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroLogoutUserImpl, extensionID not specified");
  LookUpKyro(context, true);
}

ZorbelErrorCode CmdKyroLogoutUserImpl::Execute() {
  LogLine(kLogInfo, "CmdKyroLogoutUser, ExtensionId = '%@'", Text(0));
  // Sends texts 0 to 3 in the creator's order: extension id, reference, client id, user account.
  // Init has checked the first of them and the presence of the service.
  m_resultCode = m_service->LogoutUser(Utf8(0), Utf8(1), Utf8(2), Utf8(3));
  return ZorbelErrorCode_success;
}

CmdKyroSetProxyCredentialsImpl* CmdKyroSetProxyCredentialsImpl::Create(IServiceContext* context,
                                                                       const IZKString* extensionId,
                                                                       const IZKString* proxyUsername,
                                                                       const IZKString* proxyPassword) {
  return BuildCommand<CmdKyroSetProxyCredentialsImpl>(context, extensionId, proxyUsername, proxyPassword);
}

// The checks run from the id to the password and the first failure throws, so the message names
// the earliest bad argument even when several are bad.
void CmdKyroSetProxyCredentialsImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasNonBlankText(Text(0)), kInvalid, "CmdKyroSetProxyCredentialsImpl, extensionId not specified");
  CheckOrThrow(HasNonBlankText(Text(1)), kInvalid, "CmdKyroSetProxyCredentialsImpl, proxyUsername not specified");
  CheckOrThrow(Text(2) != nullptr, kInvalid, "CmdKyroSetProxyCredentialsImpl, proxyPassword not specified");
  LookUpKyro(context, false);
}

ZorbelErrorCode CmdKyroSetProxyCredentialsImpl::Execute() {
  m_resultCode = m_service->SetProxyCredentials(Utf8(0), Utf8(1), Utf8(2));
  return ZorbelErrorCode_success;
}

CmdKyroAttemptSSOJumpWorkflowsImpl* CmdKyroAttemptSSOJumpWorkflowsImpl::Create(
    IServiceContext* context, const IZKString* extensionId, const IZKString* kyroRef,
    kadrel::data::IZKBool* openBrowser, const IZKString* url, const IZKString* clientId, const IZKString* clientSecret,
    const IZKString* scope, const IZKString* userAccountGuid, const IZKString* targetClientId,
    const IZKString* targetScope, const IZKString* targetResponseType, const IZKString* targetLocale) {
  // The flag is moved to the front because the constructor takes it apart from the texts. It
  // therefore uses up no index: the url, which follows the flag in the creator, is text 2 and not
  // 3.
  return BuildCommand<CmdKyroAttemptSSOJumpWorkflowsImpl>(context, openBrowser, extensionId, kyroRef, url, clientId,
                                                          clientSecret, scope, userAccountGuid, targetClientId,
                                                          targetScope, targetResponseType, targetLocale);
}

void CmdKyroAttemptSSOJumpWorkflowsImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(Text(0)), kInvalid, "CmdKyroAttemptSSOJumpWorkflowsImpl, extensionID not specified");
  LookUpKyro(context, true);
}

ZorbelErrorCode CmdKyroAttemptSSOJumpWorkflowsImpl::Execute() {
  LogLine(kLogInfo, "CmdKyroAttemptSSOJumpWorkflows, ExtensionId = '%@'", Text(0));
  // A missing flag counts as false, so the null test has to come before Value is read.
  bool openBrowser = m_openBrowser && m_openBrowser->Value();
  // Puts the flag back in third place, between texts 1 and 2, as the service expects it. The last
  // text, index 10, is the target locale.
  m_resultCode = m_service->AttemptSSOJumpWorkflows(Utf8(0), Utf8(1), openBrowser, Utf8(2), Utf8(3), Utf8(4), Utf8(5),
                                                    Utf8(6), Utf8(7), Utf8(8), Utf8(9), Utf8(10));
  return ZorbelErrorCode_success;
}

// The host's current user.

CmdGetCurrentKyroUserIdImpl* CmdGetCurrentKyroUserIdImpl::Create(IServiceContext* context) {
  return BuildCommand<CmdGetCurrentKyroUserIdImpl>(context);
}

CmdGetCurrentKyroUserIdImpl::CmdGetCurrentKyroUserIdImpl() : m_result(CopyText(kadrel::data::EmptyString())) {}

// There are no texts to check, and the lookup is for the host's callbacks, so LookUpKyro is not
// used.
void CmdGetCurrentKyroUserIdImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  m_callbacks = LookUpService<services::host::IApplicationCallbacks>(context);
}

ZorbelErrorCode CmdGetCurrentKyroUserIdImpl::Execute() {
  char* userId = nullptr;
  // The code is held back until the text is stored, then returned as Execute's own result, unlike
  // the service commands, which keep it in a member.
  ZorbelErrorCode code = m_callbacks->GetCurrentKyroUserId(&userId);
  // Runs whatever the code was, so the host has to supply a text even when it reports a failure.
  m_result = CopyText(kadrel::data::StringFromUTF8(userId));
  return code;
}

}  // namespace quaxo::commands
