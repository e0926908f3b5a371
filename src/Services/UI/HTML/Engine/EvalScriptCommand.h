// "evalScript" (procedure 2 and the listener request): the engine's script run in the host's
// script engine, its result sent back to the engine as one text: the callback id, "&&&" and
// the result.
//
// With the host's asynchronous evaluation the command makes one asynchronous evaluation on its
// first run and starts it at every run; the evaluation's completions send the result through
// this command and may have it run again. The evaluation's reference belongs to its pending
// work (its last completion drops it), so the command only points at it; when a start fails no
// completion follows, and when the run after the script file cannot be posted no run follows:
// either way the command answers the engine and drops the evaluation itself.
#pragma once

#include "Commands/IAsyncEvalScriptTarget.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "kadrel/data/IZKString.h"

namespace quaxo::commands {
class CmdAsyncEvalRawScriptImpl;
}

namespace quaxo::services::ui::html {

class EvalScriptCommand final : public ICommand, public commands::IAsyncEvalScriptTarget {
 public:
  // One reference, the caller's. `script` and `callbackId` may be null.
  static void Create(EvalScriptCommand** out, IHtmlExtension* owner, const kadrel::data::IZKString* script,
                     const kadrel::data::IZKString* callbackId, bool async, bool asyncEnabled);
  void Execute() override;

  kadrel::IZKType* GetTargetObject() override { return this; }
  void SendResult(const kadrel::data::IZKString* result) override;
  void DecrementOwnerBusyCount() override;
  void RunAgain(bool post) override;

  const kadrel::data::IZKString* GetResult() const { return m_result.Get(); }

 private:
  EvalScriptCommand(IHtmlExtension* owner, const kadrel::data::IZKString* script,
                    const kadrel::data::IZKString* callbackId, bool async, bool asyncEnabled);
  void ExecuteAsync();
  // Ends an evaluation from which no completion or run will follow: the engine answered with
  // the error text, the busy count raised for the post lowered, the evaluation dropped.
  void AbandonEvaluation();

  kadrel::ZKRef<const kadrel::data::IZKString> m_script;
  kadrel::ZKRef<const kadrel::data::IZKString> m_callbackId;
  const uint8_t m_async;
  const uint8_t m_asyncEnabled;
  kadrel::ZKRef<const kadrel::data::IZKString> m_result;
  // Not owned: the reference belongs to the evaluation's pending work.
  commands::CmdAsyncEvalRawScriptImpl* m_asyncCommand = nullptr;
};

}  // namespace quaxo::services::ui::html
