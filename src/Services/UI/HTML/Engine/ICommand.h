// An engine request captured as a command object, to run on the thread that must serve it (the
// host thread through WM_HTML_RUN_COMMAND, the identity-request thread, the script queue, or the
// RPC worker itself).
//
// A command holds a reference to its owner, the extension whose engine made the request, so the
// owner outlives it. Its values are copied at construction and never change; its result is
// written only by Execute, on the running thread, and read by the creator only after the run
// has returned (a send, or a wait). The reference count is atomic: a command may be made on one
// thread and released on another.
#pragma once

#include <string>

#include "Services/UI/HTML/HtmlExtension/IHtmlExtension.h"
#include "Zorbel.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/base/ZKRef.h"

namespace ZorbelClassJS {
struct BridgeContext;
}

namespace quaxo::services::ui::html {

// Which of the results a command class produces.
enum class CommandResultKind {
  none,   // nothing is read after the run
  text,   // UTF-8 text, empty until the run
  yesNo,  // false until the run
  code,   // a ZorbelErrorCode, starting at the class's initial value
};

class ICommand : public kadrel::IZKType {
 public:
  virtual void Execute() = 0;
  // Not retained for the caller; null for a command made without an owner.
  virtual IHtmlExtension* GetOwner() const { return m_owner.Get(); }

  CommandResultKind GetResultKind() const { return m_resultKind; }
  bool GetYesNoResult() const { return m_yesNoResult; }
  std::string GetTextResult() const { return m_textResult; }
  ZorbelErrorCode GetCodeResult() const { return m_codeResult; }

 protected:
  // Retains the owner and takes the process's bridge context from the owner's service
  // context (none without an owner). Checks nothing and calls nothing in the host.
  ICommand(IHtmlExtension* owner, CommandResultKind resultKind, ZorbelErrorCode initialCode = ZorbelErrorCode_success);
  ~ICommand() override;

  kadrel::ZKRef<IHtmlExtension> m_owner;
  ZorbelClassJS::BridgeContext* m_bridgeContext = nullptr;  // process-wide, not retained
  const CommandResultKind m_resultKind;
  std::string m_textResult;
  bool m_yesNoResult = false;
  ZorbelErrorCode m_codeResult;
};

// Runs the command on its owner's host thread through WM_HTML_RUN_COMMAND and waits for the run:
// the command is retained once more for the message, so the caller's reference stays its own
// and the result can be read afterwards. False, with nothing run, when the owner has no
// message-only window. Must not be called while holding the instance-map mutex.
bool SendCommandToOwner(ICommand* command);
// Posts WM_HTML_RUN_COMMAND with the caller's reference, which the message then carries. False
// when nothing could be posted: the reference is then still the caller's to release.
bool PostCommandToOwner(ICommand* command);

}  // namespace quaxo::services::ui::html
