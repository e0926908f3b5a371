// The engine process of one extension, its monitor thread, and the request server that every
// engine of the host calls.
#include <string>
#include <thread>

#include "Internal/Report.h"
#include "Services/UI/HTML/Engine/EngineRequestServer.h"
#include "Utility/SetThreadName.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/sync.h"
#include "win32posix/threads.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {
namespace {

using internal::Report;
using kadrel::util::kLogError;
using kadrel::util::kLogWarn;

// Host thread only.
bool g_serverStarted = false;
// Held by pointer so that process exit runs no std::thread destructor, which would call
// std::terminate while the thread is still joinable.
std::thread* g_listenThread = nullptr;

}  // namespace

// The endpoint name ends in the host's process id, so two hosts running at once do not claim the
// same one: process 4242 uses "LumaroHtmlEngine4242". Once the server has started, later
// extensions return at the first line.
bool HtmlExtension::InitIpcServerEndpoint() {
  if (g_serverStarted) return true;
  std::u16string protseq = u"ncalrpc";
  std::string endpoint = "LumaroHtmlEngine" + std::to_string(GetCurrentProcessId());
  std::u16string wideEndpoint(endpoint.begin(), endpoint.end());
  if (RpcServerUseProtseqEpW(protseq.data(), RPC_C_PROTSEQ_MAX_REQS_DEFAULT, wideEndpoint.data(), nullptr) !=
          RPC_S_OK ||
      RpcServerRegisterIf(EngineRequestServerInterface(), nullptr, nullptr) != RPC_S_OK) {
    Report(kLogError, "Error creating RPC server");
    return false;
  }
  try {
    g_listenThread = new std::thread([] {
      SetThreadName("LumaroRPCServer");
      // With FALSE as its last argument this call blocks until listening is stopped, so it needs a
      // thread of its own.
      RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, FALSE);
    });
  } catch (...) {
    RpcServerUnregisterIf(EngineRequestServerInterface(), nullptr, FALSE);
    Report(kLogError, "Error creating RpcServerListenThread thread");
    return false;
  }
  g_serverStarted = true;
  return true;
}

void HtmlExtension::StopEngineRequestServer() {
  if (g_listenThread == nullptr) return;
  // Joining a thread whose listen call has not been stopped would block the caller, so a failed
  // step returns before the join and keeps the pointer and the flag.
  if (RpcMgmtStopServerListening(nullptr) != RPC_S_OK) return;
  if (RpcServerUnregisterIf(EngineRequestServerInterface(), nullptr, FALSE) != RPC_S_OK) return;
  // The runtime makes the listen call return promptly once stopped, so the join is short.
  g_listenThread->join();
  delete g_listenThread;
  g_listenThread = nullptr;
  // A later set-up in this process listens again on the same endpoint.
  g_serverStarted = false;
}

// Needs the extension in the instance map already, because the monitor thread looks it up by uid.
// If that thread cannot be made, the engine process has already been started; its handles stay in
// m_processInfo, from which the destructor ends it.
bool HtmlExtension::ForkClientProcess() {
  kadrel::base::AutoReleasePoolScope pool;
  const kadrel::data::IZKString* commandLine = BuildEngineCommandLine();
  if (commandLine == nullptr) return false;
  // CreateProcessW may write into the command line buffer, so it gets a private copy.
  std::u16string writable(commandLine->DirectChars(), static_cast<size_t>(commandLine->Length()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &m_processInfo)) {
    Report(kLogError, "Error creating LumaroHtmlEngine subprocess");
    return false;
  }
  // Auto-reset and initially unset: a signal given before the monitor thread starts to wait is
  // kept until the wait takes it.
  m_terminateEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_terminateEvent != nullptr) {
    try {
      m_monitorThread = std::thread(&HtmlExtension::MonitorThreadProc, std::string(m_uid));
    } catch (const std::exception& exception) {
      Report(kLogError, "MonitorThread creation failed or thread exited with exception: %s", exception.what());
      return false;
    }
  }
  if (m_terminateEvent == nullptr || !m_monitorThread.joinable()) {
    Report(kLogError,
           "Error while launching extension. Can't create MonitorThread or EventTerminateMonitorThread. NULL "
           "extensionUid");
    return false;
  }
  return true;
}

void HtmlExtension::MonitorThreadProc(std::string uid) {
  if (uid.empty()) {
    Report(kLogError,
           "Error while loading extension. Can't create MonitorThread. Empty function argument extensionUuid");
    return;
  }
  kadrel::base::AutoReleasePoolScope pool;
  HANDLE waitOn[2] = {nullptr, nullptr};
  {
    // The handles are copied out under the lock but the wait runs without it; otherwise
    // LeaveInstanceMap, and with it an unload, would block for as long as the engine lives.
    std::lock_guard<std::mutex> lock(InstanceMapMutex());
    HtmlExtension* extension = FindHtmlExtension(uid.c_str());
    if (extension == nullptr) return;
    waitOn[0] = extension->m_processInfo.hProcess;
    waitOn[1] = extension->m_terminateEvent;
    if (extension->IsClosing()) return;
  }
  SetThreadName("LumaroMonitorThread");
  // The destructor closes both handles only after this thread has ended.
  DWORD result = WaitForMultipleObjects(2, waitOn, FALSE, INFINITE);
  // Index 0 is the process handle, so the engine has ended; index 1 is the event that the
  // destructor sets. The branches differ only in what they log.
  if (result == WAIT_OBJECT_0) {
    Report(kLogWarn, "MonitorThreadProc Resumes Prematurely");
  } else if (result == WAIT_OBJECT_0 + 1) {
    Report(kLogWarn, "Terminate MonitorThread Premature Resumption");
  } else {
    Report(kLogWarn, "Wait error in MonitorThreadProc");
  }
  // The extension is looked up again because it may have gone during the wait. PrepareUnload takes
  // it out of the map first, so an engine that ends during an ordinary unload causes no second
  // close.
  std::lock_guard<std::mutex> lock(InstanceMapMutex());
  HtmlExtension* extension = FindHtmlExtension(uid.c_str());
  if (extension == nullptr || extension->IsClosing()) return;
  Report(kLogError, "LumaroHtmlEngine exits, unload extension");
  // Set before the command is posted, so that IsClosing is already true when the host thread gets
  // to it and PrepareUnload keeps this reason.
  extension->SetCloseType(kCloseTypeEngineEnded);
  extension->PostCloseCommand();
}

}  // namespace quaxo::services::ui::html
