/*
 * Runs queued commands one after another by letting the end of one run post the message for the
 * next. An add to an empty queue starts that chain and ExecuteCommand keeps it going, while
 * RemoveCommandsOf takes out waiting entries only. The deque holds raw pointers that each own one
 * reference, released after a run or a removal once the lock is dropped.
 */
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"

#include <vector>

#include "Internal/Report.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {

JSEvalScriptQueue* JSEvalScriptQueue::Instance() {
  // Never freed: commands may still be queued when the process ends.
  static JSEvalScriptQueue* queue = new JSEvalScriptQueue();
  return queue;
}

void JSEvalScriptQueue::Announce(ICommand* command) {
  IHtmlExtension* owner = command->GetOwner();
  HWND window = owner != nullptr ? owner->GetMessageWindow() : nullptr;
  // A null window would make it a thread message that no window procedure ever sees.
  if (window != nullptr) PostMessageW(window, WM_HTML_RUN_QUEUED_COMMAND, 0, reinterpret_cast<LPARAM>(command));
}

void JSEvalScriptQueue::AddCommand(ICommand* command) {
  if (command == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_commands.push_back(command);
  // With A queued, adding B makes the size 2 and posts nothing; the end of A's run announces B.
  if (m_commands.size() == 1) Announce(command);
}

void JSEvalScriptQueue::ExecuteCommand() {
  ICommand* command = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_commands.empty()) return;
    // Read but not popped: if the running command adds another, AddCommand sees size 2 and posts
    // no second message.
    command = m_commands.front();
  }
  try {
    command->Execute();
  } catch (...) {
    internal::ReportError("Received Exception in JSEvalScriptQueue::ExecuteCommand");
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_commands.empty()) m_commands.pop_front();
    if (!m_commands.empty()) Announce(m_commands.front());
  }
  kadrel::IZKType::Release(command);
}

ICommand* JSEvalScriptQueue::Front() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_commands.empty() ? nullptr : m_commands.front();
}

ICommand* JSEvalScriptQueue::FindCommandOf(const IHtmlExtension* extension) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (ICommand* command : m_commands)
    if (command->GetOwner() == extension) return command;
  return nullptr;
}

void JSEvalScriptQueue::RemoveCommandsOf(const IHtmlExtension* extension) {
  std::vector<ICommand*> removed;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto at = m_commands.begin(); at != m_commands.end();) {
      // Leaving the front in place, even when it belongs to this extension, keeps the later
      // pop_front in ExecuteCommand on the command that was run.
      if (at != m_commands.begin() && (*at)->GetOwner() == extension) {
        removed.push_back(*at);
        at = m_commands.erase(at);
      } else {
        ++at;
      }
    }
  }
  // A command's destructor releases its owner, which may run the owner's destructor: never
  // under the lock.
  for (ICommand* command : removed) kadrel::IZKType::Release(command);
}

}  // namespace quaxo::services::ui::html
