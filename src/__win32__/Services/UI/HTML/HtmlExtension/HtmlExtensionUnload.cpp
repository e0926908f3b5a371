// The parts of an unload that meet the script queue, the listener registry and the engine
// commands.
#include <vector>

#include "Services/Core/IServiceContext.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Torvex/ITorvexService.h"
#include "Services/UI/HTML/Engine/EngineForwarders.h"
#include "Services/UI/HTML/Engine/HtmlEventListenerRegistry.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Services/UI/Window/MessageHandlerBinder.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {

void HtmlExtension::DeleteContentBinder() {
  if (m_contentBinder == nullptr) return;
  m_contentBinder->Unbind();
  delete m_contentBinder;
  m_contentBinder = nullptr;
}

ZorbelErrorCode HtmlExtension::DeferUnloadWhilePending() {
  JSEvalScriptQueue* queue = JSEvalScriptQueue::Instance();
  ICommand* pending = queue->FindCommandOf(this);
  if (pending == nullptr && !IsBusy()) return ZorbelErrorCode_success;
  if (dynamic_cast<CloseExtensionCommand*>(pending) != nullptr) {
    // The close command at the front is the one running now: this is the deferred unload
    // completing, so nothing of this extension may run after it.
    if (queue->Front() == pending) {
      queue->RemoveCommandsOf(this);
      return ZorbelErrorCode_success;
    }
    return ZorbelErrorCode_needToWaitFinishExecutingEvalScript;
  }
  CloseExtensionCommand* close = nullptr;
  CloseExtensionCommand::Create(&close, this);
  queue->AddCommand(close);
  return ZorbelErrorCode_needToWaitFinishExecutingEvalScript;
}

void HtmlExtension::RemoveEngineListeners() {
  torvex::ITorvexService* bus = nullptr;
  try {
    bus = core::GetServiceAs<torvex::ITorvexService>(m_context.Get());
  } catch (const core::NoSuchServiceException&) {
  }
  std::vector<EngineListenerRecord*> mine;
  for (int32_t position = 0; position < HtmlEventListenerRegistry::Count(); ++position) {
    EngineListenerRecord* record = HtmlEventListenerRegistry::At(position);
    if (record != nullptr && record->extension == this) mine.push_back(record);
  }
  for (EngineListenerRecord* record : mine) {
    ZorbelRemoveEventListener(record->type.c_str(), &EngineEventForwarder, record);
    if (bus != nullptr) bus->RemoveTorvexMessageListener(record->type.c_str(), &TorvexMessageForwarder, record);
    HtmlEventListenerRegistry::Drop(record);
  }
}

void HtmlExtension::PostCloseCommand() {
  CloseExtensionCommand* close = nullptr;
  CloseExtensionCommand::Create(&close, this);
  // The message carries the creation reference; nothing posted, nothing carried.
  if (m_messageWindow == nullptr || !IsWindow(m_messageWindow) ||
      !PostMessageW(m_messageWindow, WM_HTML_RUN_COMMAND, 0, reinterpret_cast<LPARAM>(close))) {
    kadrel::IZKType::Release(close);
  }
}

}  // namespace quaxo::services::ui::html
