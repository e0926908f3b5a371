// The routines the engine request server registers for the engine request interface: each
// procedure runs its request in the request frame (EngineRequestFrame.h); procedures 25 and 26
// carry the named and listener requests (NamedRequests.h).
#pragma once

#include "win32posix/rpc.h"

namespace quaxo::services::ui::html {

RPC_IF_HANDLE EngineRequestServerInterface();

}  // namespace quaxo::services::ui::html
