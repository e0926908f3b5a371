// The script commands: an extension's script text run in the host application's own script
// engine, the one the host keeps for the extension under its script engine id. Before the
// first evaluation the engine is prepared once per extension (allocated, the script file's
// folder added as an include path, the script file evaluated); the steps done are kept in the
// extension's host record, so both commands share them and a failed step is tried again by
// the next call. Neither command logs a script or its result.
//
// Threads: both commands run on the host thread, as do the host records they read and set.
// The asynchronous command's completions run on whatever thread the host calls them on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Commands/CmdExtensionCall.h"
#include "Commands/CommandSupport.h"
#include "Commands/IAsyncEvalScriptTarget.h"
#include "Internal/IAppServices.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::commands {

using kadrel::data::IZKString;
using services::core::IServiceContext;

class CmdEvalRawScript : public CmdExtensionCall {
 public:
  // The script's result; "" until Execute succeeds, and for a null result.
  virtual const IZKString* GetResult() const = 0;
};

// Evaluates through the host's synchronous callback. Execute returns 0 or raises
// ZorbelException: 24 for a missing argument, 22 without the host record, 27 when the engine
// cannot be allocated, 26 for an unreadable script file or one whose evaluation failed, and
// the host's own code when it refuses the include path or fails the script.
class CmdEvalRawScriptImpl final : public CmdEvalRawScript {
 public:
  // Autoreleased; any of the texts may be null (Execute checks them).
  static CmdEvalRawScriptImpl* Create(IServiceContext* context, const IZKString* extensionId, const IZKString* script,
                                      const IZKString* internalId);

  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdEvalRawScriptImpl(const IZKString* extensionId, const IZKString* script, const IZKString* internalId);
  void Init(IServiceContext* context);

  TextRef m_extensionId, m_rawScript, m_internalId;
  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  TextRef m_result;
};

class CmdAsyncEvalRawScript : public CmdExtensionCall {};

// Evaluates through the host's asynchronous callback, always as an HTML extension's engine;
// the completion hands the result to the target, which sends it to the engine. When the
// script file is still to be evaluated, one Execute evaluates only the file; its completion
// has the target run again, and the next Execute evaluates the script.
//
// Execute returns 0 when an evaluation was started: its completion follows, perhaps before
// Execute returns. Any other code (each with an ERROR line) means nothing was started and no
// completion follows: 24 for a missing argument or service, 22 without the host record, 27
// when the engine cannot be allocated, 44 when the include path is refused (tried again next
// time), 26 when the script file cannot be read, 9 when the host refuses the evaluation.
//
// Lifetime: the reference Create returns belongs to the pending evaluations. The completion
// that ends the work releases it (the script completion, or a failed file completion); a
// successful file completion keeps it for the next Execute. After a code other than 0 the
// reference stays with its holder. The target is retained until the command is freed.
//
// The script completion sends the result, or "EvalScript error." when the evaluation failed,
// and lowers the owner's busy count when `asyncEnabled` is non-zero (the target was posted and
// the count raised for it). The file completion does not touch the host record, which belongs
// to the host thread: it keeps its success for the next Execute, which records it.
class CmdAsyncEvalRawScriptImpl final : public CmdAsyncEvalRawScript {
 public:
  // With a null context no service is looked up, and Execute answers 24.
  [[nodiscard]] static CmdAsyncEvalRawScriptImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                         const IZKString* script, const IZKString* internalId,
                                                         IAsyncEvalScriptTarget* target, int32_t asyncEnabled);

  ZorbelErrorCode Execute() override;

 private:
  CmdAsyncEvalRawScriptImpl(const IZKString* extensionId, const IZKString* script, const IZKString* internalId,
                            IAsyncEvalScriptTarget* target, int32_t asyncEnabled);
  ~CmdAsyncEvalRawScriptImpl() override;

  // The engine allocated and the include path added (each once); 0, or Execute's code.
  ZorbelErrorCode PrepareEngine(ExtensionRecord* record, const char* engineId);
  ZorbelErrorCode StartEvaluation(const char* engineId, const char* text, ZorbelEvalScriptAsyncCompletion completion);
  // Sends the result, lowers the busy count when it was raised, and drops the pending reference.
  void EndWork(const char* failureLine);

  static void ScriptCompletion(void* context, ZorbelErrorCode code, const char* result);
  static void FileCompletion(void* context, ZorbelErrorCode code, const char* result);

  TextRef m_extensionId, m_internalId;
  std::string m_rawScript;
  // The file's text stays untouched from its evaluation's start until its completion.
  std::string m_scriptFileText;
  IAsyncEvalScriptTarget* m_target;
  kadrel::ZKRef<kadrel::IZKType> m_targetObject;
  int32_t m_asyncEnabled;
  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  // Written by the script completion only, on its thread.
  TextRef m_result;
  // Set by the file completion on its thread, recorded by the next Execute.
  std::atomic<bool> m_scriptFileDone{false};
};

}  // namespace quaxo::commands
