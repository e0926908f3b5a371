/*
 * Evaluates an extension's script in a host engine, either at once or through host completions.
 * Both commands first allocate the engine, add the script folder to its include path and evaluate
 * the extension's script file, each guarded by a flag in the ExtensionRecord that is set after
 * success, so a failed step is tried again next time. The synchronous command throws on failure
 * and keeps the result; the asynchronous one reports, returns a code and sends the result to its
 * target. With a script file to evaluate, the asynchronous command runs twice: the file's
 * completion makes the target run it again for the script itself.
 */
#include "Commands/ScriptCommands.h"

#include "Internal/ExtensionRecord.h"
#include "Internal/Report.h"
#include "Internal/ScriptFileText.h"
#include "Internal/ZorbelException.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::commands {
namespace {

using internal::CheckOrThrow;
using internal::ReportError;
using kadrel::IZKType;
using kadrel::data::StringFromUTF8;
using kadrel::util::kLogInfo;

// What the asynchronous command returns for any failure to add the include path; the host's own
// code goes only to the log. The synchronous command passes the host's code on instead.
constexpr ZorbelErrorCode kIncludePathRefused = 44;
constexpr const char* kNoIncludePathLine =
    "Adding of include search path for JS scripts is not supported by this host application";

// The include folder of a script: the canonical folder the script file is in.
const IZKString* ScriptFolderOf(const ExtensionRecord* record) {
  // The clean-up of an unload works out the folder from scriptPath in the same way, so the two
  // must stay alike or the removal would name another folder.
  return kadrel::io::ParentDirectory(StringFromUTF8(record->scriptPath.c_str()));
}

// A host without the callback counts as success: scripts can still run, and the caller then sets
// includePathAdded, so the host is not asked again before the next reset. Other codes are returned
// as they are.
ZorbelErrorCode AddIncludePath(services::host::IApplicationCallbacks* callbacks, const char* engineId,
                               const IZKString* folder) {
  ZorbelErrorCode code = callbacks->AddScriptEngineIncludeSearchPath(engineId, folder->UTF8String());
  if (code == ZorbelErrorCode_addScriptEngineIncludeSearchPathCallbackNotFound) {
    LogLine(kLogInfo, "%s", kNoIncludePathLine);
    return ZorbelErrorCode_success;
  }
  return code;
}

// An increased reference count means that the engine existed already and is now shared, which is
// as good as a new one for running scripts.
bool IsAllocated(ZorbelErrorCode code) {
  return code == ZorbelErrorCode_success || code == ZorbelErrorCode_engineRefcountIncreased;
}

}  // namespace

// Synchronous.

CmdEvalRawScriptImpl* CmdEvalRawScriptImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                   const IZKString* script, const IZKString* internalId) {
  return BuildCommand<CmdEvalRawScriptImpl>(context, extensionId, script, internalId);
}

// The result starts as empty text, so it is not null before Execute has run.
CmdEvalRawScriptImpl::CmdEvalRawScriptImpl(const IZKString* extensionId, const IZKString* script,
                                           const IZKString* internalId)
    : m_extensionId(CopyText(extensionId)),
      m_rawScript(CopyText(script)),
      m_internalId(CopyText(internalId)),
      m_result(CopyText(kadrel::data::EmptyString())) {}

// Only the context is checked here. Missing texts are refused by Execute, so creation succeeds
// with them.
void CmdEvalRawScriptImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, ZorbelErrorCode_invalidParam, "EvalRawScript: context may not be NULL");
  m_appServices = LookUpService<IAppServices>(context);
  m_callbacks = LookUpService<services::host::IApplicationCallbacks>(context);
}

// Runs up to three preparing steps and then the script. The order matters: the path and the file
// need the engine, and the folder must be known to it before a script file that may include others
// is evaluated.
ZorbelErrorCode CmdEvalRawScriptImpl::Execute() {
  CheckOrThrow(m_extensionId != nullptr, ZorbelErrorCode_invalidParam, "EvalRawScript: m_extensionId may not be NULL");
  CheckOrThrow(m_rawScript != nullptr, ZorbelErrorCode_invalidParam, "EvalRawScript: m_rawScript may not be NULL");
  CheckOrThrow(m_internalId != nullptr, ZorbelErrorCode_invalidParam, "EvalRawScript: m_internalID may not be NULL");
  ExtensionRecord* record = m_appServices->FindRecordById(m_extensionId->UTF8String());
  CheckOrThrow(record != nullptr, ZorbelErrorCode_extensionNotFound, "EvalRawScript: Extension not found: %@",
               m_extensionId.Get());
  // Points into the record's string and is used until the end, so scriptEngineId must not change
  // during the run.
  const char* engineId = record->scriptEngineId.c_str();

  if (!record->scriptEngineAllocated) {
    ZorbelErrorCode code = record->extensionData.inPlayerType == ZorbelExtensionPlayerType_HTML
                               ? m_callbacks->AllocateEvalScriptEngineType(engineId, ZorbelExtensionPlayerType_HTML)
                               : m_callbacks->AllocateEvalScriptEngine(engineId);
    // Whatever the host answered, the caller sees engineAllocationFailure. The flag below stays
    // false, so the next run allocates again.
    CheckOrThrow(IsAllocated(code), ZorbelErrorCode_engineAllocationFailure,
                 "EvalRawScript: Failed to allocate scripting engine <%s>", engineId);
    record->scriptEngineAllocated = true;
  }

  // Without a script path there is no folder to add, but the flag is set all the same, which saves
  // the check next time. RemoveIncludeSearchPath allows for that by testing the path as well.
  if (!record->includePathAdded) {
    if (!record->scriptPath.empty()) {
      const IZKString* folder = ScriptFolderOf(record);
      ZorbelErrorCode code = AddIncludePath(m_callbacks.Get(), engineId, folder);
      CheckOrThrow(code == ZorbelErrorCode_success, code,
                   "EvalRawScript: Failed to add search include path <%@> on script engine <%s>", folder, engineId);
    }
    record->includePathAdded = true;
  }

  // The file is evaluated once and its definitions stay in the engine for later scripts. The flag
  // holds until an unload resets the record.
  if (!record->scriptFileEvaluated) {
    if (!record->scriptPath.empty()) {
      const IZKString* text = nullptr;
      try {
        text = internal::ReadScriptFileText(StringFromUTF8(record->scriptPath.c_str()));
      } catch (const kadrel::base::ZKException& failure) {
        // Has to leave the method, as text is still null here and is used below.
        internal::ThrowZorbelException(ZorbelErrorCode_scriptFileLoadFailure,
                                       "EvalRawScript: Failed to evaluate script file for scripting engine <%s> (%@)",
                                       engineId, failure.Message());
      }
      // The file is run for its effect on the engine; the value it yields is not used.
      char* ignored = nullptr;
      CheckOrThrow(m_callbacks->EvalScript(engineId, text->UTF8String(), &ignored) == ZorbelErrorCode_success,
                   ZorbelErrorCode_scriptFileLoadFailure,
                   "EvalRawScript: Failed to evaluate script file for scripting engine <%s>", engineId);
    }
    record->scriptFileEvaluated = true;
  }

  // Stays null if the host succeeds without giving a value, which becomes an empty result below.
  char* result = nullptr;
  ZorbelErrorCode code = m_callbacks->EvalScript(engineId, m_rawScript->UTF8String(), &result);
  CheckOrThrow(code == ZorbelErrorCode_success, code, "EvalRawScript: Failed to evaluate script for engine <%s>",
               engineId);
  // Reached only after success, so a failed run leaves the earlier result in place.
  m_result = CopyText(result == nullptr ? kadrel::data::EmptyString() : StringFromUTF8(result));
  return ZorbelErrorCode_success;
}

// Asynchronous.

CmdAsyncEvalRawScriptImpl* CmdAsyncEvalRawScriptImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                             const IZKString* script, const IZKString* internalId,
                                                             IAsyncEvalScriptTarget* target, int32_t asyncEnabled) {
  // Held by a reference while the services are looked up, so an exception there frees the command;
  // Detach then hands that reference to the caller. A null context does not throw: the services
  // stay null and Execute reports it.
  kadrel::ZKRef<CmdAsyncEvalRawScriptImpl> command(
      new CmdAsyncEvalRawScriptImpl(extensionId, script, internalId, target, asyncEnabled));
  if (context != nullptr) {
    command->m_appServices = LookUpService<IAppServices>(context);
    command->m_callbacks = LookUpService<services::host::IApplicationCallbacks>(context);
  }
  return command.Detach();
}

// The script is kept as the command's own bytes, because the host may still read them after
// Execute has returned; a null script becomes empty and is refused there. The retained target
// object keeps the target alive until the result is sent. The initial result is the text that the
// target receives if evaluation fails.
CmdAsyncEvalRawScriptImpl::CmdAsyncEvalRawScriptImpl(const IZKString* extensionId, const IZKString* script,
                                                     const IZKString* internalId, IAsyncEvalScriptTarget* target,
                                                     int32_t asyncEnabled)
    : m_extensionId(CopyText(extensionId)),
      m_internalId(CopyText(internalId)),
      m_rawScript(script == nullptr ? "" : script->UTF8String()),
      m_target(target),
      m_targetObject(target == nullptr ? nullptr : IZKType::Retain(target->GetTargetObject())),
      m_asyncEnabled(asyncEnabled),
      m_result(CopyText(KADREL_LITERAL("EvalScript error."))) {}

CmdAsyncEvalRawScriptImpl::~CmdAsyncEvalRawScriptImpl() = default;

// Success means that an evaluation was started, not that it is finished. A return before
// StartEvaluation means that this run causes no completion, so EndWork does not run and its
// release does not happen either.
ZorbelErrorCode CmdAsyncEvalRawScriptImpl::Execute() {
  struct Check {
    bool passed;
    const char* line;
  };
  // Tested in this order and the first failure is the one reported. Nothing below may use these
  // members earlier, and a second run passes through the same checks.
  const Check checks[] = {
      {m_extensionId != nullptr, "AsyncEvalRawScript: m_extensionId is NULL"},
      {!m_rawScript.empty(), "AsyncEvalRawScript: m_rawScript is empty"},
      {m_internalId != nullptr, "AsyncEvalRawScript: m_internalID is NULL"},
      {m_target != nullptr, "AsyncEvalRawScript: m_evalScriptCommand is NULL"},
      {m_appServices != nullptr, "AsyncEvalRawScript: m_appServices is NULL"},
      {m_callbacks != nullptr, "AsyncEvalRawScript: m_applicationCallbacks is NULL"},
  };
  for (const Check& check : checks) {
    if (check.passed) continue;
    ReportError("%s", check.line);
    return ZorbelErrorCode_invalidParam;
  }
  // The file's text and the decoded copies of this run go with it.
  kadrel::base::AutoReleasePoolScope pool;
  ExtensionRecord* record = m_appServices->FindRecordById(m_extensionId->UTF8String());
  if (record == nullptr) {
    ReportError("AsyncEvalRawScript: Extension not found: %@", m_extensionId.Get());
    return ZorbelErrorCode_extensionNotFound;
  }
  // Set by FileCompletion, which may be on another thread. That is why the completion touches only
  // the atomic flag and leaves the record to be updated here. The file's text can go now, as the
  // host has finished with it.
  if (m_scriptFileDone.load()) {
    record->scriptFileEvaluated = true;
    m_scriptFileText.clear();
  }
  const char* engineId = record->scriptEngineId.c_str();
  // On the second run the record's flags are normally set already, so this returns without calling
  // the host.
  ZorbelErrorCode prepared = PrepareEngine(record, engineId);
  if (prepared != ZorbelErrorCode_success) return prepared;

  if (!record->scriptFileEvaluated) {
    if (!record->scriptPath.empty()) {
      try {
        // Copied into a member because the string object goes with the pool, while the host may
        // read the text after this method has returned.
        m_scriptFileText = internal::ReadScriptFileText(StringFromUTF8(record->scriptPath.c_str()))->UTF8String();
      } catch (...) {
        ReportError("AsyncEvalRawScript: Failed to evaluate script file for scripting engine <%s>", engineId);
        return ZorbelErrorCode_scriptFileLoadFailure;
      }
      // Ends the first run with the script itself not yet started. FileCompletion sets
      // m_scriptFileDone and asks for another run, which then skips this block and starts
      // m_rawScript.
      return StartEvaluation(engineId, m_scriptFileText.c_str(), &FileCompletion);
    }
    record->scriptFileEvaluated = true;
  }
  return StartEvaluation(engineId, m_rawScript.c_str(), &ScriptCompletion);
}

// Does the engine and include path steps with codes instead of exceptions. It asks for an HTML
// engine without looking at the extension's type, unlike the synchronous command. A failure leaves
// the flag of that step unset.
ZorbelErrorCode CmdAsyncEvalRawScriptImpl::PrepareEngine(ExtensionRecord* record, const char* engineId) {
  if (!record->scriptEngineAllocated) {
    ZorbelErrorCode code = m_callbacks->AllocateEvalScriptEngineType(engineId, ZorbelExtensionPlayerType_HTML);
    if (!IsAllocated(code)) {
      ReportError("AsyncEvalRawScript: Failed to allocate scripting engine <%s> with error code %d", engineId, code);
      return ZorbelErrorCode_engineAllocationFailure;
    }
    record->scriptEngineAllocated = true;
  }
  if (record->includePathAdded) return ZorbelErrorCode_success;
  if (!record->scriptPath.empty()) {
    // Declared outside the try so that the handler can name the folder, or the script path if
    // working out the folder was what failed.
    const IZKString* folder = nullptr;
    ZorbelErrorCode code;
    try {
      folder = ScriptFolderOf(record);
      code = AddIncludePath(m_callbacks.Get(), engineId, folder);
    } catch (...) {
      ReportError("AsyncEvalRawScript: Failed to add search include path <%s> on script engine <%s>",
                  folder == nullptr ? record->scriptPath.c_str() : folder->UTF8String(), engineId);
      return kIncludePathRefused;
    }
    if (code != ZorbelErrorCode_success) {
      ReportError("AsyncEvalRawScript: Failed to add search include path <%@> on script engine <%s> with error code %d",
                  folder, engineId, code);
      return kIncludePathRefused;
    }
  }
  record->includePathAdded = true;
  return ZorbelErrorCode_success;
}

// The text must stay valid until the completion has run, which is why callers pass members and not
// local strings. A refusal and an exception both become evalScriptCallbackFailed; the host's code
// is only logged.
ZorbelErrorCode CmdAsyncEvalRawScriptImpl::StartEvaluation(const char* engineId, const char* text,
                                                           ZorbelEvalScriptAsyncCompletion completion) {
  // A host may complete inside the call, and the completion may end this command's work.
  kadrel::ZKRef<CmdAsyncEvalRawScriptImpl> self(IZKType::Retain(this));
  // The given pointer leads into the record, which may change if the host completes inside the
  // call; the copy is still good for the reports below.
  const std::string engine(engineId);
  ZorbelErrorCode code;
  try {
    // The command itself is the completion's context. No reference is added for it: self covers
    // just this call, and the one that EndWork releases must already be held.
    code = m_callbacks->EvalScriptAsync(engine.c_str(), text, completion, this);
  } catch (...) {
    ReportError("AsyncEvalRawScript: Failed to evaluate script for scripting engine <%s>.", engine.c_str());
    return ZorbelErrorCode_evalScriptCallbackFailed;
  }
  if (code != ZorbelErrorCode_success) {
    ReportError("AsyncEvalRawScript: Failed to evaluate script for scripting engine <%s> with error code %d",
                engine.c_str(), code);
    return ZorbelErrorCode_evalScriptCallbackFailed;
  }
  return ZorbelErrorCode_success;
}

// Ends the work: result first, then the busy count, then the reference. The steps have separate
// try blocks, so a target that fails to take the result is still no longer counted as busy.
void CmdAsyncEvalRawScriptImpl::EndWork(const char* failureLine) {
  try {
    m_target->SendResult(m_result.Get());
  } catch (...) {
    ReportError("%s", failureLine);
  }
  // The count is lowered only for a command created with async enabled; otherwise the owner's
  // count is left alone.
  if (m_asyncEnabled != 0) {
    try {
      m_target->DecrementOwnerBusyCount();
    } catch (...) {
      ReportError("%s", failureLine);
    }
  }
  // May destroy the command, so it must stay last and no caller may touch a member after EndWork.
  IZKType::Release(this);
}

// The completions run on the host's thread of choice and never let an exception into it.

void CmdAsyncEvalRawScriptImpl::ScriptCompletion(void* context, ZorbelErrorCode code, const char* result) {
  // The cast is right only because StartEvaluation passed a pointer of exactly this type as the
  // context.
  auto* command = static_cast<CmdAsyncEvalRawScriptImpl*>(context);
  constexpr const char* kFailed = "AsyncEvalRawScript: Failed in AsyncEvalScriptCallback";
  kadrel::base::AutoReleasePoolScope pool;
  // The result itself may be personal; it never goes to a log.
  LogLine(kLogInfo, "AsyncEvalScriptCallback is called with error code %d", code);
  // On a failure code, or if the copy throws, m_result keeps "EvalScript error." and that text is
  // sent to the target.
  if (code == ZorbelErrorCode_success) {
    try {
      command->m_result = CopyText(result == nullptr ? kadrel::data::EmptyString() : StringFromUTF8(result));
    } catch (...) {
      ReportError("%s", kFailed);
    }
  }
  command->EndWork(kFailed);
}

// Takes no interest in the file's value, only in whether it was evaluated.
void CmdAsyncEvalRawScriptImpl::FileCompletion(void* context, ZorbelErrorCode code, const char*) {
  auto* command = static_cast<CmdAsyncEvalRawScriptImpl*>(context);
  constexpr const char* kFailed = "AsyncEvalRawScript: Failed in AsyncEvalScriptFileCallback";
  kadrel::base::AutoReleasePoolScope pool;
  LogLine(kLogInfo, "AsyncEvalScriptFileCallback is called with error code %d", code);
  if (code != ZorbelErrorCode_success) {
    // Without its file the script is not tried: the target gets the initial error text and the
    // work ends here.
    command->EndWork(kFailed);
    return;
  }
  // Before the target can run again, which may be on the host thread at once.
  command->m_scriptFileDone.store(true);
  try {
    // EndWork is not called on this path, because the work goes on in the next run and
    // ScriptCompletion will end it. That run may finish before this call returns, so the command
    // is not used afterwards.
    command->m_target->RunAgain(command->m_asyncEnabled != 0);
  } catch (...) {
    ReportError("%s", kFailed);
  }
}

}  // namespace quaxo::commands
