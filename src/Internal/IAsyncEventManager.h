// Posted work on the host's user-interface thread. Any thread may post; the task runs later,
// one at a time, on the thread that activated the service, inside the host's message loop.
// Posting a task never runs it synchronously, not even when posted from the set-up thread.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::internal {

class ITask;

class IAsyncEventManager : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo::internal::IAsyncEventManager"); }

  // The caller hands over one reference to `task` (owned, not autoreleased). True: the
  // manager releases it after running it, or unrun when the window goes first. False (no
  // window, or the post failed): nothing was queued and the reference stays the caller's.
  virtual bool PostTask(ITask* task) = 0;
};

}  // namespace quaxo::internal
