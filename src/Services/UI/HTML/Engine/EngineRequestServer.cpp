/*
 * Serves the calls an HTML engine makes to the host over RPC, each for an extension named by its
 * uid. A typical routine opens a RequestFrame, which checks the caller, takes the request and
 * instance map locks and looks the extension up; the routine then builds a command and hands it
 * on. Commands with a reply finish, through the owner or on the Kyro thread, before their result
 * is copied out; others are posted and the call returns. The map lock is let go before such a
 * wait, while the request lock stays until the frame ends. The order of kRoutines gives the
 * procedure numbers.
 */
#include "Services/UI/HTML/Engine/EngineRequestServer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Internal/IAsyncEventManager.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/UI/HTML/Engine/EngineCommands.h"
#include "Services/UI/HTML/Engine/EngineRequestFrame.h"
#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "Services/UI/HTML/Engine/EvalScriptCommand.h"
#include "Services/UI/HTML/Engine/IdentityRequestThread.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/Engine/NamedRequests.h"
#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "Util/OpenInWebBrowserTask.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/folders.h"

namespace quaxo::services::ui::html {

// Recursive, so a thread that holds it through one frame can open another frame without blocking
// on itself.
std::recursive_mutex& EngineRequestLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// The host process's user, read once: it does not change while the process runs, and reading it
// asks the account database each time, on the path of every request.
const std::u16string& HostUser() {
  static const std::u16string user = [] {
    WCHAR own[256] = {};
    DWORD length = 256;
    // A failed read gives an empty name, and the static keeps it for the rest of the process, so
    // CallerIsHostUser then refuses everyone.
    return GetUserNameW(own, &length) ? std::u16string(own) : std::u16string();
  }();
  return user;
}

}  // namespace

// Compares the client principal of the RPC call with the host's user. Each failure on the way
// answers false, so a caller that cannot be identified is treated as a stranger.
bool CallerIsHostUser() {
  const std::u16string& own = HostUser();
  // Without this test an empty host name would equal a client buffer that was left empty.
  if (own.empty()) return false;
  WCHAR client[256] = {};
  RPC_CALL_ATTRIBUTES_V2_W attributes{};
  attributes.Version = RPC_CALL_ATTRIBUTES_VERSION;
  attributes.Flags = RPC_QUERY_CLIENT_PRINCIPAL_NAME;
  attributes.ClientPrincipalName = client;
  // This length is in bytes, unlike the character count given to GetUserNameW: 256 UTF-16 units
  // make 512.
  attributes.ClientPrincipalNameBufferLength = sizeof(client);
  // A null binding handle means the call being served on the current thread, so this has to run on
  // the RPC thread inside the call.
  if (RpcServerInqCallAttributesW(nullptr, &attributes) != RPC_S_OK) return false;
  return own == client;
}

namespace {
// Atomic because a test may set it while request threads read it; null, the initial value, means
// no fault.
std::atomic<void (*)()> g_frameFault{nullptr};
}  // namespace

void SetRequestFrameFaultForTests(void (*fault)()) { g_frameFault = fault; }

// A refused caller leaves before either lock is taken. An accepted one holds both locks when the
// constructor ends, even if no extension was found, and the frame's destruction gives them back.
RequestFrame::RequestFrame(const char* uid, bool testClosing) {
  if (!CallerIsHostUser()) return;
  // The request lock comes first and the map lock second; code that needs both must keep this
  // order, or two threads could wait for each other.
  m_requestLock = std::unique_lock<std::recursive_mutex>(EngineRequestLock());
  // Held beyond the constructor, so the map cannot change between the lookup and the making of the
  // command. This mutex is not recursive: a frame nested on the same thread needs the outer one to
  // have called UnlockMap.
  m_mapLock = std::unique_lock<std::mutex>(HtmlExtension::InstanceMapMutex());
  HtmlExtension* found = HtmlExtension::FindHtmlExtension(uid);
  // With testClosing a closing extension counts as not found, so routines need just one null check
  // for both cases.
  if (found != nullptr && testClosing && found->IsClosing()) found = nullptr;
  m_extension = found;
  // What it throws unwinds the locks taken above, as any failure in the frame would.
  if (found != nullptr)
    if (void (*fault)() = g_frameFault.load()) fault();
}

// Unlocking a unique_lock that owns nothing throws, so the test makes a second call, or a call on
// a refused frame, do nothing.
void RequestFrame::UnlockMap() {
  if (m_mapLock.owns_lock()) m_mapLock.unlock();
}

// Replaces the reply with a malloc copy of the text. On entry *reply must be null or a malloc
// pointer, because an old value is freed here. It is set to null before the new allocation, so
// running out of memory leaves null and not a dangling pointer.
void SetReply(char** reply, const std::string& text) {
  if (reply == nullptr) return;
  if (*reply != nullptr) {
    std::free(*reply);
    *reply = nullptr;
  }
  // One byte more for the terminator: "abc" has size 3 and takes 4 bytes.
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) return;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *reply = buffer;
}

// For commands whose result the routine reads as soon as this returns. The map lock goes first,
// since the owner could otherwise block on it while this thread waits for the owner. The caller
// keeps its own reference to the command throughout.
void RunSent(RequestFrame& frame, ICommand* command) {
  frame.UnlockMap();
  SendCommandToOwner(command);
}

// For commands without a result to read. The message needs a reference of its own, taken before
// the post because the owner may run and release the command before PostCommandToOwner returns.
// The map lock can stay until after the post, as nothing waits here.
void RunPosted(RequestFrame& frame, ICommand* command) {
  kadrel::IZKType::Retain(command);
  // A failed post carried nothing: the reference meant for the message is ours to drop.
  if (!PostCommandToOwner(command)) kadrel::IZKType::Release(command);
  frame.UnlockMap();
}

// Like RunSent it drops the map lock before the work starts, but it also takes a reference that is
// not released here: that one goes along to RunOnKyroThread, and the caller's own still covers
// reading the result.
void RunOnIdentityThread(RequestFrame& frame, ICommand* command) {
  kadrel::IZKType::Retain(command);
  frame.UnlockMap();
  RunOnKyroThread(command);
}

// Chooses between posting the script to the owner and adding it to the script queue. Only async
// and asyncEnabled together lead to a post; with async true and asyncEnabled false the command
// goes to the queue, yet still evaluates asynchronously when it runs.
void RunScriptRequest(const char* uid, const char* script, const char* callbackId) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  // Covers the two temporary strings below; the command copies both texts, so it can outlive the
  // pool.
  kadrel::base::AutoReleasePoolScope pool;
  const kadrel::data::IZKString* scriptText = kadrel::data::StringFromUTF8(script);
  const kadrel::data::IZKString* callbackText = kadrel::data::StringFromUTF8(callbackId);
  bool async = false;
  bool asyncEnabled = false;
  kadrel::ZKRef<core::IServiceContext> context;
  frame.Extension()->GetServiceContext(context.Out());
  if (context) {
    // The flags are set one after the other, so an exception from the service lookup leaves both
    // false and the synchronous path is taken.
    try {
      auto* callbacks = core::GetServiceAs<host::IApplicationCallbacks>(context.Get());
      async = callbacks->IsAsyncEvalScriptAvailable();
      asyncEnabled = callbacks->IsAsyncEvalScriptEnabled();
    } catch (const core::NoSuchServiceException&) {
      // A host without callbacks evaluates synchronously.
    }
  }
  // A raw pointer, not a ZKRef, because the single reference from Create is passed on to the
  // message or the queue.
  EvalScriptCommand* command = nullptr;
  EvalScriptCommand::Create(&command, frame.Extension(), scriptText, callbackText, async, asyncEnabled);
  if (async && asyncEnabled) {
    // Raised before the post: the owner may run the command and lower the count before
    // PostCommandToOwner returns.
    frame.Extension()->IncrementBusyCount();
    if (PostCommandToOwner(command)) return;
    // Nothing was posted, so nothing will lower the count or drop the reference.
    frame.Extension()->DecrementBusyCount();
    kadrel::IZKType::Release(command);
    return;
  }
  // The queue takes over the reference, so nothing is released here. The busy count was not raised
  // on this path, and the command lowers it just when asyncEnabled is set.
  JSEvalScriptQueue::Instance()->AddCommand(command);
}

void CloseFromEngine(const char* uid) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  // Set before the post, so the close type is in place by the time the owner runs the command.
  frame.Extension()->SetCloseType(kCloseTypeEngineRequest);
  kadrel::ZKRef<CloseExtensionCommand> command;
  CloseExtensionCommand::Create(command.Out(), frame.Extension());
  RunPosted(frame, command.Get());
}

// Posted directly and not through RunBridge, so the engine gets no result and does not wait for
// the other extension to open.
void RequestOpenExtension(const char* uid, const char* extensionId, const char* startupParams) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<BridgeCommand> command;
  BridgeCommand::Create(command.Out(), frame.Extension(), BridgeCall::requestOpenExtension,
                        {extensionId, startupParams});
  RunPosted(frame, command.Get());
}

namespace {

// A sent or identity bridge request with a text reply.
template <BridgeCall Call>
void TextRequest(const char* uid, char** reply, std::vector<std::string> values = {}) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<BridgeCommand> command;
  BridgeCommand::Create(command.Out(), frame.Extension(), Call, std::move(values));
  // The run must be complete when this returns, as the next line reads the result. For
  // getSystemPath the path is RunBridge, its default case, RunSent, then SetReply. If the frame
  // found no extension, *reply is left as it came.
  RunBridge(frame, command.Get());
  SetReply(reply, command->GetTextResult());
}

// The counterpart of TextRequest for a numeric result. *out is written only after the command has
// run, so a caller sees its earlier value when no extension was found.
template <BridgeCall Call>
void CodeRequest(const char* uid, int32_t* out, std::vector<std::string> values, std::vector<uint8_t> flags = {}) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<BridgeCommand> command;
  BridgeCommand::Create(command.Out(), frame.Extension(), Call, std::move(values), std::move(flags));
  RunBridge(frame, command.Get());
  *out = command->GetCodeResult();
}

void InitContent(const char* uid) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<InitContentCommand> command;
  InitContentCommand::Create(command.Out(), frame.Extension());
  // Read while the frame still holds the map lock, which RunPosted gives up. The id may be null,
  // and a null must not reach the %s below.
  ZorbelExtensionData data{};
  frame.Extension()->GetExtensionData(&data);
  internal::Report(
      kadrel::util::kLogInfo,
      "TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Post message to execute InitContent command for extension %s",
      data.extensionId != nullptr ? data.extensionId : "");
  RunPosted(frame, command.Get());
}

// Holds place 1 in kRoutines, so that EvalScript stays procedure 2 and the later ones keep their
// numbers.
void ReservedRequest(const char*) {}
// Holds place 21 in the same way; its output is left untouched.
void ReservedProcedure21(const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                         int32_t*) {}

void EvalScript(const char* uid, const char* script, const char* callbackId) {
  RunScriptRequest(uid, script, callbackId);
}

void GetHostEnvironment(const char* uid, char** reply) { TextRequest<BridgeCall::getHostEnvironment>(uid, reply); }
void GetSystemPath(const char* uid, const char* pathType, char** reply) {
  TextRequest<BridgeCall::getSystemPath>(uid, reply, {pathType});
}
void GetHostCapabilities(const char* uid, char** reply) { TextRequest<BridgeCall::getHostCapabilities>(uid, reply); }

// Waits for the owner, because the engine needs the yes or no answer; it is returned as 1 or 0.
void DispatchEvent(const char* uid, Win32PosixRpcStrings fields, int8_t* out) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<BridgeCommand> command;
  CreateDispatchEventCommand(command.Out(), frame.Extension(), fields.count, fields.items);
  RunSent(frame, command.Get());
  *out = command->GetYesNoResult() ? 1 : 0;
}

// Tells two cases apart: a request that ran and was answered no writes 0, while one without a
// usable extension leaves *out alone.
void Listener(ListenerCall call, const char* uid, const char* type, const char* listenerId, int8_t* out) {
  bool result = false;
  if (RunListenerRequest(uid, call, type, listenerId, result)) *out = result ? 1 : 0;
}
void AddEventListener(const char* uid, const char* type, const char* listenerId, int8_t* out) {
  Listener(ListenerCall::addEventListener, uid, type, listenerId, out);
}
void RemoveEventListener(const char* uid, const char* type, const char* listenerId, int8_t* out) {
  Listener(ListenerCall::removeEventListener, uid, type, listenerId, out);
}

// The last parameter is unnamed and never written: the request is posted, so no result exists when
// the call returns.
void RequestOpenExtensionProcedure(const char* uid, const char* extensionId, const char* startupParams, int32_t*) {
  RequestOpenExtension(uid, extensionId, startupParams);
}

void GetExtensions(const char* uid, const char* extensionIds, char** reply) {
  TextRequest<BridgeCall::getExtensions>(uid, reply, {extensionIds});
}
void GetNetworkPreferences(const char* uid, char** reply) {
  TextRequest<BridgeCall::getNetworkPreferences>(uid, reply);
}
void InitResourceBundle(const char* uid, char** reply) { TextRequest<BridgeCall::initResourceBundle>(uid, reply); }
void DumpInstallationInfo(const char* uid, char** reply) { TextRequest<BridgeCall::dumpInstallationInfo>(uid, reply); }
void KyroConnect(const char* uid, char** reply) { TextRequest<BridgeCall::kyroConnect>(uid, reply); }
void KyroDisconnect(const char* uid, const char* kyroRef, int32_t* out) {
  CodeRequest<BridgeCall::kyroDisconnect>(uid, out, {kyroRef});
}
void KyroFetchAccounts(const char* uid, const char* kyroRef, const char* clientId, char** reply) {
  TextRequest<BridgeCall::kyroFetchAccounts>(uid, reply, {kyroRef, clientId});
}
void KyroFetchAccessToken(const char* uid, const char* kyroRef, const char* clientId, const char* clientSecret,
                          const char* userAccountGuid, const char* serviceAccountGuid, const char* scope,
                          int32_t* out) {
  // The values travel by position, without names, so their order here is part of the contract with
  // the command.
  CodeRequest<BridgeCall::kyroFetchAccessToken>(
      uid, out, {kyroRef, clientId, clientSecret, userAccountGuid, serviceAccountGuid, scope});
}
void GrendKyroFetchAccessToken(const char* uid, const char* clientId, const char* clientSecret, const char* scope,
                               int8_t forceRefresh, int32_t* out) {
  // Turns each nonzero byte into 1, so 1 and -1 both arrive as the same flag.
  CodeRequest<BridgeCall::grendKyroFetchAccessToken>(uid, out, {clientId, clientSecret, scope},
                                                     {static_cast<uint8_t>(forceRefresh != 0)});
}
void GrendKyroFetchProfile(const char* uid, const char* accessToken, int8_t forceRefresh, int32_t* out) {
  CodeRequest<BridgeCall::grendKyroFetchProfile>(uid, out, {accessToken}, {static_cast<uint8_t>(forceRefresh != 0)});
}
void KyroSetProxyCredentials(const char* uid, const char* proxyUsername, const char* proxyPassword, int32_t* out) {
  CodeRequest<BridgeCall::kyroSetProxyCredentials>(uid, out, {proxyUsername, proxyPassword});
}
void CloseExtension(const char* uid) { CloseFromEngine(uid); }
void GetCurrentKyroUserId(const char* uid, char** reply) { TextRequest<BridgeCall::getCurrentKyroUserId>(uid, reply); }

// Returns once the resize is posted, so the content may still have its old size when the engine
// goes on.
void ResizeContent(const char* uid, int32_t width, int32_t height) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<ResizeContentCommand> command;
  ResizeContentCommand::Create(command.Out(), frame.Extension(), width, height);
  RunPosted(frame, command.Get());
}

void InvokeSyncProcedure(const char* uid, const char* fName, const char* params, char** reply) {
  InvokeSync(uid, fName, params, reply);
}
void InvokeAsyncProcedure(const char* uid, const char* fName, const char* params, const char* listenerId,
                          char** reply) {
  InvokeAsync(uid, fName, params, listenerId, reply);
}

// Opens also for a closing extension: the user asked for the page before the close.
void OpenURLInDefaultBrowser(const char* uid, const char* url) {
  RequestFrame frame(uid, false);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<core::IServiceContext> context;
  frame.Extension()->GetServiceContext(context.Out());
  // An extension without a service context has no event manager to take the task, so the request
  // ends quietly.
  if (!context) return;
  auto* events = core::GetServiceAs<internal::IAsyncEventManager>(context.Get());
  if (events == nullptr) return;
  kadrel::ZKRef<zorbel::util::OpenInWebBrowserTask> task(new zorbel::util::OpenInWebBrowserTask(url));
  // Once the post succeeds the reference belongs to the event manager and Detach stops the ZKRef
  // from releasing it; after a failed post the ZKRef frees the task.
  if (events->PostTask(task.Get())) task.Detach();
}

// The position in this table is the procedure number, counted from 0: InitContent is 0,
// CloseExtension 22 and OpenURLInDefaultBrowser 27. A new routine goes where the interface lists
// its procedure, since an insertion in the middle shifts all later numbers.
constexpr Win32PosixRpcRoutine kRoutines[kEngineProcedureCount] = {
    WIN32POSIX_RPC_ROUTINE(InitContent),
    WIN32POSIX_RPC_ROUTINE(ReservedRequest),
    WIN32POSIX_RPC_ROUTINE(EvalScript),
    WIN32POSIX_RPC_ROUTINE(GetHostEnvironment),
    WIN32POSIX_RPC_ROUTINE(GetSystemPath),
    WIN32POSIX_RPC_ROUTINE(GetHostCapabilities),
    WIN32POSIX_RPC_ROUTINE(DispatchEvent),
    WIN32POSIX_RPC_ROUTINE(AddEventListener),
    WIN32POSIX_RPC_ROUTINE(RemoveEventListener),
    WIN32POSIX_RPC_ROUTINE(RequestOpenExtensionProcedure),
    WIN32POSIX_RPC_ROUTINE(GetExtensions),
    WIN32POSIX_RPC_ROUTINE(GetNetworkPreferences),
    WIN32POSIX_RPC_ROUTINE(InitResourceBundle),
    WIN32POSIX_RPC_ROUTINE(DumpInstallationInfo),
    WIN32POSIX_RPC_ROUTINE(KyroConnect),
    WIN32POSIX_RPC_ROUTINE(KyroDisconnect),
    WIN32POSIX_RPC_ROUTINE(KyroFetchAccounts),
    WIN32POSIX_RPC_ROUTINE(KyroFetchAccessToken),
    WIN32POSIX_RPC_ROUTINE(GrendKyroFetchAccessToken),
    WIN32POSIX_RPC_ROUTINE(GrendKyroFetchProfile),
    WIN32POSIX_RPC_ROUTINE(KyroSetProxyCredentials),
    WIN32POSIX_RPC_ROUTINE(ReservedProcedure21),
    WIN32POSIX_RPC_ROUTINE(CloseExtension),
    WIN32POSIX_RPC_ROUTINE(GetCurrentKyroUserId),
    WIN32POSIX_RPC_ROUTINE(ResizeContent),
    WIN32POSIX_RPC_ROUTINE(InvokeSyncProcedure),
    WIN32POSIX_RPC_ROUTINE(InvokeAsyncProcedure),
    WIN32POSIX_RPC_ROUTINE(OpenURLInDefaultBrowser),
};

template <uint32_t... Numbers>
constexpr bool AllFit(std::integer_sequence<uint32_t, Numbers...>) {
  // Pairs entry n of the interface with entry n of kRoutines and joins the answers with &&, so one
  // mismatch makes the whole result false.
  return (win32posix::rpc::Fits(kEngineRequestInterface.procedures[Numbers], kRoutines[Numbers]) && ...);
}
// Stops the build when the table and the interface disagree, before a call could reach a routine
// with the wrong parameters.
static_assert(AllFit(std::make_integer_sequence<uint32_t, kEngineProcedureCount>{}));

constexpr Win32PosixRpcServerInterface kServer = {&kEngineRequestInterface, kRoutines, kEngineProcedureCount};

}  // namespace

// Sends the listed identity calls to the Kyro thread and the rest to the owner. A call missing
// from the list falls to the default without a warning: getCurrentKyroUserId, for one, goes to the
// owner. A new identity call therefore has to be added here.
void RunBridge(RequestFrame& frame, BridgeCommand* command) {
  switch (command->GetCall()) {
    case BridgeCall::kyroConnect:
    case BridgeCall::kyroFetchAccounts:
    case BridgeCall::kyroConnectWithEndpoint:
    case BridgeCall::kyroFetchUserProfileData:
    case BridgeCall::kyroDisconnect:
    case BridgeCall::kyroFetchAccessToken:
    case BridgeCall::grendKyroFetchAccessToken:
    case BridgeCall::grendKyroFetchProfile:
    case BridgeCall::kyroSetProxyCredentials:
    case BridgeCall::kyroFetchContinueToken:
    case BridgeCall::kyroLogoutUser:
    case BridgeCall::kyroAttemptSSOJumpWorkflows:
    case BridgeCall::grendKyroFetchContinueToken:
      return RunOnIdentityThread(frame, command);
    default:
      return RunSent(frame, command);
  }
}

// Returns whether the request ran, and gives the listener's own answer in result. On false, result
// keeps the caller's value.
bool RunListenerRequest(const char* uid, ListenerCall call, const char* type, const char* listenerId, bool& result) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return false;
  kadrel::ZKRef<ListenerCommand> command;
  ListenerCommand::Create(command.Out(), frame.Extension(), call, type, listenerId);
  RunSent(frame, command.Get());
  result = command->GetYesNoResult();
  return true;
}

// The handle points at a constant with static storage, so it stays valid while the module is
// loaded and needs no release.
RPC_IF_HANDLE EngineRequestServerInterface() { return &kServer; }

}  // namespace quaxo::services::ui::html
