// What the asynchronous script command needs of the engine request that asked for the
// evaluation (the engine's script command): where the result goes, the busy count of the
// extension that owns the request, and a way to run the request again after the script file
// step. The command keeps the target's counted object retained for as long as it lives.
//
// Threads: every operation may be called on any thread, because the host calls the
// completions on a thread of its choosing; none may run the request before it returns.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::commands {

class IAsyncEvalScriptTarget {
 public:
  // The counted object that carries this interface (the request itself).
  virtual kadrel::IZKType* GetTargetObject() = 0;
  // Sends the request's callback id, "&&&" and `result` to the engine as one text.
  virtual void SendResult(const kadrel::data::IZKString* result) = 0;
  // Lowers the owner's busy count (under the owner's monitor), raised when the request was
  // posted for an asynchronous evaluation.
  virtual void DecrementOwnerBusyCount() = 0;
  // Has the request run once more on the host thread, with a new reference of its own that
  // travels with it: posted to the owner's message-only window (WM_HTML_RUN_COMMAND) when
  // `post` is true, else appended to the script queue.
  virtual void RunAgain(bool post) = 0;

 protected:
  ~IAsyncEvalScriptTarget() = default;
};

}  // namespace quaxo::commands
