// The routines the engine request server registers for the engine request interface. No
// request is served yet: every procedure answers as for an unknown instance uid (no reply, out
// values 0).
#pragma once

#include "win32posix/rpc.h"

namespace quaxo::services::ui::html {

RPC_IF_HANDLE EngineRequestServerInterface();

}  // namespace quaxo::services::ui::html
