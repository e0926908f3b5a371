// The frame every engine request runs in, on an RPC worker thread: the caller check (the
// caller's user account must be the host process's), the engine request lock (one request of
// all engines at a time, held to the end, also while the command runs elsewhere), the
// instance-map mutex and the lookup of the instance uid. A refused caller, an unknown uid and,
// where the request tests it, a closing extension leave the frame without an extension and
// nothing logged. Lock order: the request lock, then the mutex; the mutex is let go before
// any wait for another thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Services/UI/HTML/Engine/EngineCommands.h"

namespace quaxo::services::ui::html {

class HtmlExtension;

std::recursive_mutex& EngineRequestLock();
// The user of the RPC runtime's current call against the host process's user.
bool CallerIsHostUser();

class RequestFrame {
 public:
  RequestFrame(const char* uid, bool testClosing);
  RequestFrame(const RequestFrame&) = delete;
  RequestFrame& operator=(const RequestFrame&) = delete;
  // Null when the request is refused; valid while the frame lasts (the command holds a reference).
  HtmlExtension* Extension() const { return m_extension; }
  void UnlockMap();

 private:
  std::unique_lock<std::recursive_mutex> m_requestLock;
  std::unique_lock<std::mutex> m_mapLock;
  HtmlExtension* m_extension = nullptr;
};

// Tests only: run in every frame that found its extension, with both locks held, so that a test
// can make a request raise on the worker; null (the default) runs nothing.
void SetRequestFrameFaultForTests(void (*fault)());

// A malloc'd copy of `text` in *reply, an earlier reply freed first; null when out of memory.
void SetReply(char** reply, const std::string& text);

// The ways of running a command inside the frame; the caller keeps its own reference.
void RunSent(RequestFrame& frame, ICommand* command);
void RunPosted(RequestFrame& frame, ICommand* command);
void RunOnIdentityThread(RequestFrame& frame, ICommand* command);
// Sent or on the identity thread, as the call requires.
void RunBridge(RequestFrame& frame, BridgeCommand* command);

// Whole requests shared by the numbered procedures and the named ones.
// The script requests: the result reaches the engine later, as a text.
void RunScriptRequest(const char* uid, const char* script, const char* callbackId);
void CloseFromEngine(const char* uid);
void RequestOpenExtension(const char* uid, const char* extensionId, const char* startupParams);
// False when the request was refused (nothing ran).
bool RunListenerRequest(const char* uid, ListenerCall call, const char* type, const char* listenerId, bool& result);

}  // namespace quaxo::services::ui::html
