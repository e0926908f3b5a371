// The process-wide first-in-first-out queue of engine commands that must run strictly one at a
// time on the host thread, across all extensions: synchronous script evaluations and the close
// command that an unloading extension queues behind them.
//
// WM_HTML_RUN_QUEUED_COMMAND is posted to the owner's message-only window only when a command
// becomes the front (added to an empty queue, or next after a run), so at most one such message
// is outstanding in the process; whichever window receives it runs the current front. The front
// stays queued while it runs and leaves after. Each entry holds one reference to its command.
//
// AddCommand may be called on any thread; the others run on the host thread. One re-entrant
// lock guards the queue; it is never held while a command runs or while another lock is taken,
// so a command may add commands itself.
#pragma once

#include <deque>
#include <mutex>

namespace quaxo::services::ui::html {

class ICommand;
class IHtmlExtension;

class JSEvalScriptQueue {
 public:
  // Made at the first call and never freed.
  static JSEvalScriptQueue* Instance();

  // Takes over the caller's reference; null is ignored.
  void AddCommand(ICommand* command);
  // Runs the front command, then announces the next one. Exceptions of the command are logged.
  void ExecuteCommand();
  // Not retained; null when empty.
  ICommand* Front();
  // The first command from the front whose owner is `extension`, or null (not retained).
  ICommand* FindCommandOf(const IHtmlExtension* extension);
  // Drops every entry of `extension` except the front, which may be running.
  void RemoveCommandsOf(const IHtmlExtension* extension);

 private:
  JSEvalScriptQueue() = default;
  static void Announce(ICommand* command);

  std::recursive_mutex m_lock;
  std::deque<ICommand*> m_commands;
};

}  // namespace quaxo::services::ui::html
