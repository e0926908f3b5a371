/*
 * Implements the bus commands as thin wrappers around one bus service. Creation goes through
 * BuildCommand, and each Init checks its stored arguments, raising kInvalid on the first bad one,
 * before it looks up the service as its last step. Execute then relies on those checks, using the
 * stored texts without testing them again, and turns the service's answer into a code. A missing
 * service is met in three ways: the listener and send commands answer 38 without a log line, the
 * end point query succeeds with no end points, and the application-control commands log the
 * absence and answer 68.
 */
#include "Commands/TorvexCommands.h"

#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Torvex/ITorvexService.h"
#include "Utility/XmlEscape.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/util/JSON.h"

namespace quaxo::commands {
namespace {

using internal::CheckOrThrow;
using kadrel::data::StringFromUTF8;

constexpr ZorbelErrorCode kInvalid = ZorbelErrorCode_invalidParam;

// Folds a yes/no answer into a code. Callers that pass `m_service && ...` give an absent service
// and a refusing one the same 38, so the code alone cannot tell them apart.
ZorbelErrorCode SuccessOr38(bool succeeded) {
  return succeeded ? ZorbelErrorCode_success : ZorbelErrorCode_internalError;
}

// One end point as the extension sees it. Id and version come from other bus participants,
// so both are escaped: neither can add elements to the text.
const IZKString* EndPointText(const services::torvex::TorvexEndPoint& endPoint) {
  // The format takes string objects, hence the conversion from UTF-8 before escaping. The tags
  // stay outside the escaped parts, so they remain the only markup in the result.
  return kadrel::data::StringWithFormat("<endPoint><appId>%@</appId><appVersion>%@</appVersion></endPoint>",
                                        utility::XmlEscape(StringFromUTF8(endPoint.appId.c_str())),
                                        utility::XmlEscape(StringFromUTF8(endPoint.appVersion.c_str())));
}

}  // namespace

void TorvexCommandBase::LookUpTorvex(IServiceContext* context) {
  // The result is not tested here. A command can therefore exist without a service, and each
  // Execute has to allow for a null m_service.
  m_service = LookUpService<services::torvex::ITorvexService>(context);
}

bool TorvexCommandBase::HasService(const char* commandName) const {
  // Commands that return kTorvexServicesNotFound call this first, because they use m_service
  // afterwards without another test. The name is passed in since the base class does not know
  // which command is running.
  if (m_service) return true;
  internal::ReportError("%s::Execute() -  ZorbelErrorCode_TorvexServicesNotFound", commandName);
  return false;
}

// Listeners.

CmdTorvexAddMessageListenerImpl* CmdTorvexAddMessageListenerImpl::Create(IServiceContext* context,
                                                                         const IZKString* type,
                                                                         TorvexMessageListenerFn function,
                                                                         void* listenerContext) {
  return BuildCommand<CmdTorvexAddMessageListenerImpl>(context, type, function, listenerContext);
}

// Runs on the members the constructor has already filled. The listener context is not checked, as
// null is a legal value for it.
void CmdTorvexAddMessageListenerImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_type.Get()), kInvalid, "CmdTorvexAddMessageListenerImpl, type not specified");
  CheckOrThrow(m_function != nullptr, kInvalid,
               "CmdTorvexAddMessageListenerImpl, torvexMessageListenerFn not specified");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexAddMessageListenerImpl::Execute() {
  // The && stops at a null service, so the call is made only when there is one to receive it.
  return SuccessOr38(m_service &&
                     m_service->AddTorvexMessageListener(m_type->UTF8String(), m_function, m_listenerContext));
}

CmdTorvexRemoveMessageListenerImpl* CmdTorvexRemoveMessageListenerImpl::Create(IServiceContext* context,
                                                                               const IZKString* type,
                                                                               TorvexMessageListenerFn function,
                                                                               void* listenerContext) {
  return BuildCommand<CmdTorvexRemoveMessageListenerImpl>(context, type, function, listenerContext);
}

void CmdTorvexRemoveMessageListenerImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_type.Get()), kInvalid, "CmdTorvexRemoveMessageListenerImpl, type not specified");
  CheckOrThrow(m_function != nullptr, kInvalid,
               "CmdTorvexRemoveMessageListenerImpl, torvexMessageListenerFn not specified");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexRemoveMessageListenerImpl::Execute() {
  // Hands over the same three values as adding does: type, function and listener context. A caller
  // should pass to Create what it passed when it added the listener.
  return SuccessOr38(m_service &&
                     m_service->RemoveTorvexMessageListener(m_type->UTF8String(), m_function, m_listenerContext));
}

// Sending.

CmdTorvexDispatchMessageImpl* CmdTorvexDispatchMessageImpl::Create(IServiceContext* context, const IZKString* type,
                                                                   const IZKString* data, const IZKString* appId,
                                                                   const IZKString* appVersion) {
  return BuildCommand<CmdTorvexDispatchMessageImpl>(context, type, data, appId, appVersion);
}

void CmdTorvexDispatchMessageImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_type.Get()), kInvalid, "CmdTorvexDispatchMessageImpl, type not specified");
  // Data, id and version may be empty but not null, because Execute calls UTF8String through each
  // of them. Only the type must contain text.
  CheckOrThrow(m_data.Get() != nullptr, kInvalid, "CmdTorvexDispatchMessageImpl, data not specified");
  CheckOrThrow(m_appId.Get() != nullptr, kInvalid, "CmdTorvexDispatchMessageImpl, appId not specified");
  CheckOrThrow(m_appVersion.Get() != nullptr, kInvalid, "CmdTorvexDispatchMessageImpl, appVersion not specified");
  LookUpTorvex(context);
}

const IZKString* CmdTorvexDispatchMessageImpl::PayloadOf(const IZKString* data) {
  kadrel::data::ZKRange open = kadrel::data::RangeOf(data, KADREL_LITERAL("<payload>"));
  kadrel::data::ZKRange close = kadrel::data::RangeOf(data, KADREL_LITERAL("</payload>"));
  // A negative location means the tag was not found. Either tag missing gives an empty payload,
  // not an error.
  if (open.location < 0 || close.location < 0) return kadrel::data::EmptyString();
  // Skips the opening tag itself. With QUJD between the two tags and nothing before them, the
  // opening tag is at 0 with length 9, so start is 9; the closing tag is at 13, and the substring
  // is 4 characters from 9.
  int64_t start = open.location + open.length;
  // Covers tags with nothing between them (start equals the closing location) and a closing tag
  // that comes before the opening one. Without this test the second case would ask for a negative
  // length.
  if (start >= close.location) return kadrel::data::EmptyString();
  return kadrel::data::Substring(data, {start, close.location - start});
}

ZorbelErrorCode CmdTorvexDispatchMessageImpl::Execute() {
  services::torvex::TorvexMessageRecord message;
  message.type = m_type->UTF8String();
  message.appId = m_appId->UTF8String();
  message.appVersion = m_appVersion->UTF8String();
  // Data without a usable payload is still sent, with an empty payload; the command does not fail
  // for it.
  message.payload = PayloadOf(m_data.Get())->UTF8String();
  return SuccessOr38(m_service && m_service->SendTorvexMessage(message, true));
}

// End points.

CmdTorvexGetEndPointsImpl* CmdTorvexGetEndPointsImpl::Create(IServiceContext* context, bool all) {
  return BuildCommand<CmdTorvexGetEndPointsImpl>(context, all);
}

// Starting from the empty string gives GetResult a text before Execute has run, and also when
// Execute finds no end point.
CmdTorvexGetEndPointsImpl::CmdTorvexGetEndPointsImpl(bool all)
    : m_all(all), m_result(CopyText(kadrel::data::EmptyString())) {}

void CmdTorvexGetEndPointsImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "CmdTorvexGetEndPointsImpl, context not set");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexGetEndPointsImpl::Execute() {
  std::vector<services::torvex::TorvexEndPoint> endPoints;
  // Without a service the vector stays empty and the command goes on, so this query reports
  // success where the application-control commands return 68.
  if (m_service) endPoints = m_service->GetEndPoints(m_all);
  if (m_all) {
    kadrel::data::MutableList* texts = kadrel::data::MutableList::New();
    // The list takes non-const objects, which is the only reason for the cast; the text is not
    // changed here.
    for (const auto& endPoint : endPoints) texts->Add(const_cast<IZKString*>(EndPointText(endPoint)));
    m_result = CopyText(kadrel::util::WriteJSON(texts));
  } else if (!endPoints.empty()) {
    // Only the first end point counts in this mode. When there is none, m_result keeps the value
    // it already had.
    m_result = CopyText(EndPointText(endPoints.front()));
  }
  return ZorbelErrorCode_success;
}

// Application control.

CmdTorvexGetTargetSpecifiersExImpl* CmdTorvexGetTargetSpecifiersExImpl::Create(IServiceContext* context) {
  return BuildCommand<CmdTorvexGetTargetSpecifiersExImpl>(context);
}

CmdTorvexGetTargetSpecifiersExImpl::CmdTorvexGetTargetSpecifiersExImpl() {
  // The list is made before any Execute, so GetResult has a list to return even when Execute stops
  // for want of a service.
  kadrel::data::MutableList::Create(m_result.Out());
}

void CmdTorvexGetTargetSpecifiersExImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "CmdTorvexGetTargetSpecifiersExImpl, context not set");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexGetTargetSpecifiersExImpl::Execute() {
  if (!HasService("CmdTorvexGetTargetSpecifiersExImpl")) return kTorvexServicesNotFound;
  // Specifiers are appended to the list from the constructor, which is not cleared first, so a
  // second Execute on the same command adds to what the first one left.
  for (const std::string& specifier : m_service->GetTargetSpecifiers())
    m_result->Add(StringFromUTF8(specifier.c_str()));
  return ZorbelErrorCode_success;
}

CmdTorvexGetAppPathExImpl* CmdTorvexGetAppPathExImpl::Create(IServiceContext* context, const IZKString* productCode) {
  return BuildCommand<CmdTorvexGetAppPathExImpl>(context, productCode);
}

void CmdTorvexGetAppPathExImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_productCode.Get()), kInvalid,
               "CmdTorvexGetAppPathExImpl, productQADICodeSpecifier not specified");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexGetAppPathExImpl::Execute() {
  if (!HasService("CmdTorvexGetAppPathExImpl")) return kTorvexServicesNotFound;
  // The conversion stays in one statement with the call: if GetAppPath returns a temporary string,
  // its c_str() pointer is valid only until the statement ends. An empty path is still a success.
  m_result = CopyText(StringFromUTF8(m_service->GetAppPath(m_productCode->UTF8String()).c_str()));
  return ZorbelErrorCode_success;
}

CmdTorvexIsAppInstalledExImpl* CmdTorvexIsAppInstalledExImpl::Create(IServiceContext* context,
                                                                     const IZKString* productCode) {
  return BuildCommand<CmdTorvexIsAppInstalledExImpl>(context, productCode);
}

void CmdTorvexIsAppInstalledExImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_productCode.Get()), kInvalid,
               "CmdTorvexIsAppInstalledExImpl, productQADICodeSpecifier not specified");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexIsAppInstalledExImpl::Execute() {
  if (!HasService("CmdTorvexIsAppInstalledExImpl")) return kTorvexServicesNotFound;
  // A negative answer comes back as 38, distinct from the 68 above, so a caller can tell "not
  // installed" from "could not ask".
  return SuccessOr38(m_service->IsAppInstalled(m_productCode->UTF8String()));
}

CmdTorvexIsAppRunningExImpl* CmdTorvexIsAppRunningExImpl::Create(IServiceContext* context,
                                                                 const IZKString* productCode) {
  return BuildCommand<CmdTorvexIsAppRunningExImpl>(context, productCode);
}

void CmdTorvexIsAppRunningExImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_productCode.Get()), kInvalid,
               "CmdTorvexIsAppRunningImpl, productQADICodeSpecifier not specified");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexIsAppRunningExImpl::Execute() {
  if (!HasService("CmdTorvexIsAppRunningExImpl")) return kTorvexServicesNotFound;
  // As with the installed query, 38 here is an ordinary "no" and is not logged by this command.
  return SuccessOr38(m_service->IsAppRunning(m_productCode->UTF8String()));
}

CmdTorvexLaunchAppExImpl* CmdTorvexLaunchAppExImpl::Create(IServiceContext* context, const IZKString* productCode,
                                                           const IZKString* focus, const IZKString* commandLine) {
  return BuildCommand<CmdTorvexLaunchAppExImpl>(context, productCode, focus, commandLine);
}

void CmdTorvexLaunchAppExImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_productCode.Get()), kInvalid,
               "CmdTorvexLaunchAppExImpl, productQADICodeSpecifier not specified");
  // Focus must contain text, while the command line may be empty and is refused only when null.
  // Both are used through their pointers in Execute.
  CheckOrThrow(HasText(m_focus.Get()), kInvalid, "CmdTorvexLaunchAppExImpl, focus not specified");
  CheckOrThrow(m_commandLine.Get() != nullptr, kInvalid, "CmdTorvexLaunchAppExImpl, cmdLine not specified");
  LookUpTorvex(context);
}

ZorbelErrorCode CmdTorvexLaunchAppExImpl::Execute() {
  if (!HasService("CmdTorvexLaunchAppExImpl")) return kTorvexServicesNotFound;
  // Any text other than "true", for example "false" or "yes", launches without focus; it is not
  // treated as an invalid argument.
  bool focus = m_focus->Equals(KADREL_LITERAL("true"));
  return SuccessOr38(m_service->LaunchApp(m_productCode->UTF8String(), focus, m_commandLine->UTF8String()));
}

}  // namespace quaxo::commands
