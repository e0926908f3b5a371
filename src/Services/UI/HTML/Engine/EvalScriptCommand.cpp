#include "Services/UI/HTML/Engine/EvalScriptCommand.h"

#include "Commands/CommandSupport.h"
#include "Commands/ScriptCommands.h"
#include "Services/Core/IServiceContext.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/Engine/SendTextToEngine.h"
#include "ZorbelClassJS/ZorbelClassJS.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::services::ui::html {

using kadrel::data::IZKString;

namespace {

const IZKString* OwnerExtensionId(IHtmlExtension* owner) {
  ZorbelExtensionData data{};
  owner->GetExtensionData(&data);
  return kadrel::data::StringFromUTF8(data.extensionId != nullptr ? data.extensionId : "");
}

}  // namespace

void EvalScriptCommand::Create(EvalScriptCommand** out, IHtmlExtension* owner, const IZKString* script,
                               const IZKString* callbackId, bool async, bool asyncEnabled) {
  *out = new EvalScriptCommand(owner, script, callbackId, async, asyncEnabled);
}

EvalScriptCommand::EvalScriptCommand(IHtmlExtension* owner, const IZKString* script, const IZKString* callbackId,
                                     bool async, bool asyncEnabled)
    : ICommand(owner, CommandResultKind::text),
      m_script(commands::CopyText(script)),
      m_callbackId(commands::CopyText(callbackId)),
      m_async(async ? 1 : 0),
      m_asyncEnabled(asyncEnabled ? 1 : 0),
      m_result(commands::CopyText(KADREL_LITERAL(""))) {}

void EvalScriptCommand::Execute() {
  kadrel::base::AutoReleasePoolScope pool;
  if (m_async != 0) return ExecuteAsync();
  if (m_bridgeContext != nullptr && m_owner) {
    const IZKString* result =
        ZorbelClassJS::evalScript(m_bridgeContext, OwnerExtensionId(m_owner.Get()), m_script.Get(), m_callbackId.Get());
    if (result != m_result.Get()) m_result = kadrel::ZKRef<const IZKString>(kadrel::IZKType::Retain(result));
  }
  SendResult(m_result.Get());
}

void EvalScriptCommand::ExecuteAsync() {
  if (m_asyncCommand != nullptr && m_owner && m_owner->IsClosing()) {
    // The run after the script file, once the owner is being unloaded: no result can reach its
    // engine any more, and going on would prepare a new engine for an extension that is gone
    // and count the file as evaluated in it.
    return AbandonEvaluation();
  }
  if (m_asyncCommand == nullptr) {
    kadrel::ZKRef<core::IServiceContext> context;
    const IZKString* extensionId = nullptr;
    if (m_owner) {
      m_owner->GetServiceContext(context.Out());
      extensionId = OwnerExtensionId(m_owner.Get());
    }
    m_asyncCommand = commands::CmdAsyncEvalRawScriptImpl::Create(context.Get(), extensionId, m_script.Get(),
                                                                 m_callbackId.Get(), this, m_asyncEnabled);
  }
  // A completion may drop the evaluation before Execute returns: nothing of it is read after.
  if (m_asyncCommand->Execute() == ZorbelErrorCode_success) return;
  // Nothing was started and no completion follows.
  AbandonEvaluation();
}

void EvalScriptCommand::AbandonEvaluation() {
  commands::CmdAsyncEvalRawScriptImpl* evaluation = m_asyncCommand;
  m_asyncCommand = nullptr;
  SendResult(KADREL_LITERAL("EvalScript error."));
  if (m_asyncEnabled != 0) DecrementOwnerBusyCount();
  if (evaluation != nullptr) kadrel::IZKType::Release(evaluation);
}

void EvalScriptCommand::SendResult(const IZKString* result) {
  if (!m_owner) return;
  kadrel::base::AutoReleasePoolScope pool;
  SendTextToEngine(m_owner.Get(),
                   kadrel::data::StringWithFormat("%@%@%@", m_callbackId.Get(), KADREL_LITERAL("&&&"), result));
}

void EvalScriptCommand::DecrementOwnerBusyCount() {
  if (m_owner) m_owner->DecrementBusyCount();
}

void EvalScriptCommand::RunAgain(bool post) {
  Retain(this);
  if (!post) {
    JSEvalScriptQueue::Instance()->AddCommand(this);
    return;
  }
  if (PostCommandToOwner(this)) return;
  // No next run will finish the evaluation (the owner's window is gone), so its work ends here.
  AbandonEvaluation();
  Release(this);
}

}  // namespace quaxo::services::ui::html
