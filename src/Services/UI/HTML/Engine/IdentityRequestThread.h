// The identity-request thread "LumaroKyroThread": one thread of the process, with COM in a
// single-threaded apartment and its own message loop, on which the engines' identity requests
// run their commands. Start and stop run on the host thread; RunOnKyroThread on an RPC worker
// thread inside the engine request lock, so at most one command is handed over at a time.
#pragma once

#include "win32posix/types.h"

namespace quaxo::services::ui::html {

class ICommand;

// True when the thread runs (a second start changes nothing).
bool StartKyroCallThread();
// Asks the thread to end and forgets it; a worker still waiting is woken first.
void StopKyroCallThread();
// Takes over one reference of `command` (the message's), runs it on the thread and returns
// when it has run. Without the thread's window, or when the post fails, the reference is
// released and the command has not run.
void RunOnKyroThread(ICommand* command);

}  // namespace quaxo::services::ui::html
