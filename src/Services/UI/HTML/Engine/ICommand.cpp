/*
 * Gives engine commands their common base and carries a command to its owner's message-only
 * window, either waiting for the run (send) or returning at once (post). Both pass the bare
 * command pointer as LPARAM, so a reference has to travel with the message.
 */
#include "Services/UI/HTML/Engine/ICommand.h"

#include "Services/Core/IServiceContext.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "ZorbelClassJS/ZorbelClassJS.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {

ICommand::ICommand(IHtmlExtension* owner, CommandResultKind resultKind, ZorbelErrorCode initialCode)
    : m_resultKind(resultKind), m_codeResult(initialCode) {
  m_owner.ResetRetaining(owner);
  // Without an owner there is no service context to ask, so m_bridgeContext keeps its null
  // initializer.
  if (owner == nullptr) return;
  kadrel::ZKRef<core::IServiceContext> context;
  owner->GetServiceContext(context.Out());
  m_bridgeContext = ZorbelClassJS::Instance(context.Get());
}

ICommand::~ICommand() = default;

bool SendCommandToOwner(ICommand* command) {
  IHtmlExtension* owner = command != nullptr ? command->GetOwner() : nullptr;
  HWND window = owner != nullptr ? owner->GetMessageWindow() : nullptr;
  // The command keeps its owner alive, and with it the message-only window, for the whole send.
  if (window == nullptr || !IsWindow(window)) return false;
  // Must come before the send, because the message's reference may already be released when
  // SendMessageW returns.
  kadrel::IZKType::Retain(command);
  SendMessageW(window, WM_HTML_RUN_COMMAND, 0, reinterpret_cast<LPARAM>(command));
  return true;
}

bool PostCommandToOwner(ICommand* command) {
  IHtmlExtension* owner = command != nullptr ? command->GetOwner() : nullptr;
  HWND window = owner != nullptr ? owner->GetMessageWindow() : nullptr;
  if (window == nullptr) return false;
  return PostMessageW(window, WM_HTML_RUN_COMMAND, 0, reinterpret_cast<LPARAM>(command)) != FALSE;
}

}  // namespace quaxo::services::ui::html
