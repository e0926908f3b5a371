// The process-wide state of the exported interface: the core object that a successful
// ZorbelSetup made, and the terminating flag.
//
// The exports run on the set-up thread, except those that only dispatch (ZorbelDispatchEvent
// and what calls it), which any thread may call: those reach the core only through
// WithCore, under the lock that ZorbelSetup and ZorbelTerminate take to set and clear it, so a
// dispatch on another thread never sees a core object that teardown is destroying.
#pragma once

#include <cstdint>
#include <functional>

namespace quaxo::internal {

class IZorbel;

// True from the first step of ZorbelTerminate until the first step of the next ZorbelSetup.
// Any thread may read it.
bool IsTerminating();
void SetTerminating(bool terminating);

// Number of the set-up in force: it grows by one at every ZorbelSetup, so an answer to a
// request of an earlier set-up can tell that it came too late.
uint32_t SetupGeneration();

// The core object in force, or null (set-up thread only; not retained).
IZorbel* CurrentCore();
// Runs `work` with the core in force (or null) while teardown cannot clear it. Any thread;
// `work` must not call back into set-up or teardown.
void WithCore(const std::function<void(IZorbel*)>& work);
// Installs a new core object (retaining it) and counts a new set-up generation.
void InstallCore(IZorbel* core);
// Clears the core in force and hands its reference to the caller (null when none).
IZorbel* TakeCore();

}  // namespace quaxo::internal
