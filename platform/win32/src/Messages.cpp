// Sending, posting and retrieving messages.
//
// A thread's queue holds incoming sends and posted messages. GetMessage and PeekMessage, a
// send waiting for its answer and WaitMessage run incoming sends first, so two threads that
// send to each other do not deadlock; posted messages are handed out in order afterwards.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "CrossProcess.h"
#include "Internal.h"
#include "UserState.h"
#include "Waitable.h"
#include "win32posix/timing.h"

using namespace win32posix::user;
using win32posix::Fail;

namespace {

// Windows refuses posts beyond 10000 waiting messages rather than grow without bound.
constexpr size_t kPostedLimit = 10000;

// Stops at the limit when there is no terminator, so a completely filled buffer can be measured
// without reading past its end.
size_t Length16(const WCHAR* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

// Calls the procedure with a copy of the creation record in its own charset. The two structures
// differ only in the type of their text pointers, so a byte copy carries the other fields and the
// name and class are then replaced. The converted strings live in this call, so the pointers are
// valid only until the procedure returns, and changes it makes to the record stay in the copy.
LRESULT ConvertCreate(WNDPROC procedure, HWND handle, UINT message, WPARAM wParam, LPARAM lParam,
                      Charset messageCharset) {
  if (messageCharset == Charset::Wide) {
    const auto* wide = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    CREATESTRUCTA narrow;
    std::memcpy(&narrow, wide, sizeof narrow);
    std::string name = win32posix::Utf8FromUtf16(wide->lpszName);
    // A class given as an atom is a number in the pointer field, not an address. It must not be
    // read as text, and the byte copy has already carried it over.
    std::string className = IsIntAtom(wide->lpszClass) ? std::string() : win32posix::Utf8FromUtf16(wide->lpszClass);
    // A null name stays null, so the procedure can still tell it from an empty one.
    narrow.lpszName = wide->lpszName != nullptr ? name.c_str() : nullptr;
    if (!IsIntAtom(wide->lpszClass)) narrow.lpszClass = wide->lpszClass != nullptr ? className.c_str() : nullptr;
    return procedure(handle, message, wParam, reinterpret_cast<LPARAM>(&narrow));
  }
  const auto* narrow = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  CREATESTRUCTW wide;
  std::memcpy(&wide, narrow, sizeof wide);
  std::u16string name = win32posix::Utf16FromUtf8(narrow->lpszName);
  std::u16string className =
      IsIntAtom(narrow->lpszClass) ? std::u16string() : win32posix::Utf16FromUtf8(narrow->lpszClass);
  wide.lpszName = narrow->lpszName != nullptr ? name.c_str() : nullptr;
  if (!IsIntAtom(narrow->lpszClass)) wide.lpszClass = narrow->lpszClass != nullptr ? className.c_str() : nullptr;
  return procedure(handle, message, wParam, reinterpret_cast<LPARAM>(&wide));
}

// Runs one record already taken from the queue, on the receiving thread, and answers its sender.
// Call it without the queue's mutex: the procedure or task may itself send, post or retrieve,
// which locks that mutex again. A message for a dead window is answered without calling anything,
// while a task still runs.
void RunIncoming(const std::shared_ptr<SendRecord>& record) {
  if (!record->task && record->window->dead) {
    CompleteSend(record, 0, false);
    return;
  }
  LRESULT result = 0;
  try {
    result = record->task ? record->task()
                          : CallProcedure(record->window->handle, record->message, record->wParam, record->lParam,
                                          record->charset);
  } catch (...) {
    CompleteSend(record, 0, true);  // the sender must not wait for ever
    throw;
  }
  CompleteSend(record, result, true);
}

// False means the receiver has already taken the record out, so it is running or finished and can
// no longer be withdrawn.
bool RemovePending(ThreadQueue& receiver, const std::shared_ptr<SendRecord>& record) {
  std::lock_guard<std::mutex> guard(receiver.mutex);
  auto found = std::find(receiver.sends.begin(), receiver.sends.end(), record);
  if (found == receiver.sends.end()) return false;
  receiver.sends.erase(found);
  return true;
}

// Queues `record` for the owner of `window` and waits for its answer, running incoming sends
// meanwhile unless SMTO_BLOCK is given.
LRESULT Deliver(const std::shared_ptr<Window>& window, const std::shared_ptr<SendRecord>& record, UINT flags,
                UINT timeout, bool timed, bool* ok, bool scaleTimeout = true) {
  ThreadQueue& receiver = *window->queue;
  // Tested before the record is queued, so there is nothing to withdraw. The early returns leave
  // *ok as the callers set it, which is false.
  if ((flags & SMTO_ABORTIFHUNG) && IsHung(receiver)) return Fail<LRESULT>(ERROR_TIMEOUT, 0);
  {
    std::lock_guard<std::mutex> guard(receiver.mutex);
    if (receiver.dead || window->dead) return Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
    receiver.sends.push_back(record);
    // Set for sends as well as posts, so a thread in WaitMessage runs the send and then normally
    // returns to its caller.
    receiver.unseen = true;
  }
  receiver.wake.notify_one();

  ThreadQueue& self = *record->sender;
  const bool pump = (flags & SMTO_BLOCK) == 0;
  if (scaleTimeout) timeout = win32posix::ScaledTimeout(timeout);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  // The sender waits on its own queue, not the receiver's, so the same wait can notice both the
  // answer and sends that arrive for this thread.
  std::unique_lock<std::mutex> held(self.mutex);
  if (pump) ++self.waiting;
  // Takes the count back on every way out, including an exception thrown by a procedure that
  // RunIncoming calls.
  struct Unwait {
    ThreadQueue& queue;
    bool active;
    ~Unwait() {
      if (active) --queue.waiting;
    }
  } unwait{self, pump};
  while (!record->done) {
    if (pump && !self.sends.empty()) {
      auto incoming = self.sends.front();
      self.sends.pop_front();
      // Released because the incoming procedure may use this queue. The loop then tests `done`
      // again, as the answer may have come in the meantime.
      held.unlock();
      self.lastLook = NowMilliseconds();
      RunIncoming(incoming);
      held.lock();
      continue;
    }
    if (!timed) {
      // No predicate is needed: the loop checks `done` and the pending sends again after each
      // wake-up, spurious or not.
      self.wake.wait(held);
      continue;
    }
    // Only a timeout with the answer still missing goes further; other wake-ups return to the top
    // with the same deadline.
    if (self.wake.wait_until(held, deadline) != std::cv_status::timeout || record->done) continue;
    // A receiver that still responds earns a whole new period, counted from now. With a timeout of
    // 500 ms the next decision comes about 500 ms later, and this can repeat without end.
    if ((flags & SMTO_NOTIMEOUTIFNOTHUNG) && !IsHung(receiver)) {
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
      continue;
    }
    // RemovePending locks the receiver's mutex. Holding both could deadlock two threads that time
    // out on each other, so this one is released first. The answer may arrive in that gap, which
    // is why `done` is read once more below.
    held.unlock();
    RemovePending(receiver, record);  // one already running finishes on its own
    held.lock();
    if (!record->done) return Fail<LRESULT>(ERROR_TIMEOUT, 0);
  }
  *ok = record->delivered;
  LRESULT result = record->result;
  held.unlock();
  if (!*ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result;
}

// The time is that of this call, and fields not set here, such as the cursor position, stay zero.
MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG made{};
  made.hwnd = window;
  made.message = message;
  made.wParam = wParam;
  made.lParam = lParam;
  made.time = GetTickCount();
  return made;
}

// Appends to the posted messages and wakes the owner. A null `window` means a post to the thread
// itself, which also decides the error reported for a dead queue.
BOOL Enqueue(ThreadQueue& queue, const Window* window, const MSG& message) {
  {
    std::lock_guard<std::mutex> guard(queue.mutex);
    if (window != nullptr && window->dead) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (queue.dead) return Fail<BOOL>(window != nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID, FALSE);
    // The 10000th waiting message is still accepted and the next is refused. The quit request is a
    // flag outside this list, so a full queue cannot block it.
    if (queue.posted.size() >= kPostedLimit) return Fail<BOOL>(ERROR_NOT_ENOUGH_QUOTA, FALSE);
    queue.posted.push_back(message);
    queue.unseen = true;
  }
  queue.wake.notify_one();
  return TRUE;
}

// Serves both charsets, since posted parameters are not converted. A null handle posts to the
// calling thread. Handles are looked up in this process first and only then in others. Special
// windows are refused here, while SendInternal answers them with 0 and success.
BOOL PostInternal(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (handle == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  std::shared_ptr<Window> window = FindWindowShared(handle);
  if (!window && IsOtherProcessWindow(handle)) return PostToOtherProcess(handle, message, wParam, lParam);
  if (!window || IsSpecialWindow(window.get())) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return Enqueue(*window->queue, window.get(), MakeMessage(handle, message, wParam, lParam));
}

// Two zeros mean no filter, and WM_QUIT passes any range. With 0x100 to 0x109, 0x113 is held back
// but WM_QUIT (0x12) is let through.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (message == WM_QUIT || (filterMin == 0 && filterMax == 0)) return true;
  return message >= filterMin && message <= filterMax;
}

// 1 with a message in `out`, 0 when there is none (only when not waiting), -1 for a bad filter.
int Retrieve(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
  if (out == nullptr) return Fail<int>(ERROR_INVALID_PARAMETER, -1);
  ThreadQueue& queue = CurrentQueue();
  // The handle value -1 asks only for messages posted to the thread, which have a null window.
  const bool threadOnly = filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  State& state = GetState();
  for (;;) {
    // Built again on each pass, because a send run below may have created or destroyed child
    // windows.
    std::vector<HWND> accepted;
    if (filter != nullptr && !threadOnly) {
      std::lock_guard<std::mutex> guard(state.lock);
      Window* window = FindWindowLocked(filter);
      if (window == nullptr || window->threadId != queue.threadId) return Fail<int>(ERROR_INVALID_WINDOW_HANDLE, -1);
      // Collects the window and all its descendants with an explicit stack, so a filter on a
      // parent also accepts messages for its children.
      std::vector<Window*> pending{window};
      while (!pending.empty()) {
        Window* at = pending.back();
        pending.pop_back();
        accepted.push_back(at->handle);
        pending.insert(pending.end(), at->children.begin(), at->children.end());
      }
    }
    std::unique_lock<std::mutex> held(queue.mutex);
    queue.lastLook = NowMilliseconds();
    // Cleared under the mutex before the search, so a post that arrives later sets it again and
    // ends the wait below. Messages that the filter skips count as seen; otherwise the wait would
    // return at once and the loop would spin.
    queue.unseen = false;
    if (!queue.sends.empty()) {
      auto incoming = queue.sends.front();
      queue.sends.pop_front();
      held.unlock();
      RunIncoming(incoming);
      continue;
    }
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
      bool windowMatches =
          filter == nullptr ||
          (threadOnly ? it->hwnd == nullptr : std::find(accepted.begin(), accepted.end(), it->hwnd) != accepted.end());
      if (!windowMatches || !InRange(it->message, filterMin, filterMax)) continue;
      *out = *it;
      // The iterator is invalid after the erase, so the message is copied first and the function
      // returns right away.
      if (remove) queue.posted.erase(it);
      return 1;
    }
    // Reached only when no posted message matches, so WM_QUIT comes after those. The window filter
    // and the range are not consulted. Without removal the flag stays and the next call reports it
    // again.
    if (queue.quitPosted) {
      *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
      if (remove) queue.quitPosted = false;
      return 1;
    }
    if (!wait) return 0;
    ++queue.waiting;
    queue.wake.wait(held, [&] { return queue.unseen || !queue.sends.empty(); });
    --queue.waiting;
  }
}

// Refuses windows of other threads, so a procedure runs only on its owner. Messages without a
// window have no procedure and give 0.
LRESULT Dispatch(const MSG* message, Charset charset) {
  if (message == nullptr || message->hwnd == nullptr) return 0;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(message->hwnd);
    if (window == nullptr) return Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (window->threadId != GetCurrentThreadId()) return Fail<LRESULT>(ERROR_WINDOW_OF_OTHER_THREAD, 0);
  }
  return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam, charset);
}

}  // namespace

namespace win32posix::user {

// Calls the procedure directly when the charsets agree or lParam is 0. Otherwise the messages
// named here have their text converted, and all others pass lParam unchanged.
LRESULT InvokeProcedure(WNDPROC procedure, Charset procedureCharset, HWND handle, UINT message, WPARAM wParam,
                        LPARAM lParam, Charset messageCharset) {
  if (procedure == nullptr) return 0;
  if (procedureCharset == messageCharset || lParam == 0) return procedure(handle, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT:
      if (messageCharset == Charset::Wide) {
        std::string text = Utf8FromUtf16(reinterpret_cast<const WCHAR*>(lParam));
        return procedure(handle, message, wParam, reinterpret_cast<LPARAM>(text.c_str()));
      } else {
        std::u16string text = Utf16FromUtf8(reinterpret_cast<const char*>(lParam));
        return procedure(handle, message, wParam, reinterpret_cast<LPARAM>(text.c_str()));
      }
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      if (messageCharset == Charset::Wide) {
        // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its
        // two units. Room for 10 units therefore becomes 31 bytes with the terminator. The
        // procedure's own count is in the other charset, so it is ignored and the text is measured
        // in the buffer.
        std::vector<char> buffer(wParam * 3 + 1, 0);
        procedure(handle, message, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        std::u16string text = Utf16FromUtf8(buffer.data(), strnlen(buffer.data(), buffer.size()));
        return static_cast<LRESULT>(CopyTextCut(text, reinterpret_cast<WCHAR*>(lParam), wParam));
      }
      // UTF-8 text never becomes longer in units than it was in bytes, so one unit for each byte
      // of the caller's buffer is enough.
      std::vector<WCHAR> buffer(wParam + 1, 0);
      procedure(handle, message, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
      std::string text = Utf8FromUtf16(buffer.data(), Length16(buffer.data(), buffer.size()));
      return static_cast<LRESULT>(CopyTextCut(text, reinterpret_cast<char*>(lParam), wParam));
    }
    case WM_NCCREATE:
    case WM_CREATE:
      return ConvertCreate(procedure, handle, message, wParam, lParam, messageCharset);
    default:
      return procedure(handle, message, wParam, lParam);
  }
}

// Reads the procedure when the message runs, not when it was sent, so a queued send uses the one
// the window has by then. A missing or special window gives 0.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, Charset charset) {
  WNDPROC procedure;
  Charset procedureCharset;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || IsSpecialWindow(window)) return 0;
    procedure = window->procedure;
    procedureCharset = window->charset;
  }
  return InvokeProcedure(procedure, procedureCharset, handle, message, wParam, lParam, charset);
}

// Chooses the route for a send: another process, a direct call on the same thread, or a record
// queued for the owning thread. `ok` separates a real answer of 0 from a failure.
LRESULT SendInternal(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, Charset charset, UINT flags, UINT timeout,
                     bool timed, bool* ok, bool scaleTimeout) {
  *ok = false;
  std::shared_ptr<Window> window = FindWindowShared(handle);
  if (!window && IsOtherProcessWindow(handle)) {
    // Only copied data crosses processes, as on Windows: other messages carry pointers.
    if (message != WM_COPYDATA) return Fail<LRESULT>(ERROR_NOT_SUPPORTED, 0);
    return SendCopyDataToOtherProcess(handle, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam), flags, timeout,
                                      timed, ok);
  }
  if (!window) return Fail<LRESULT>(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (IsSpecialWindow(window.get())) {
    *ok = true;
    return 0;
  }
  // A direct call passes by the queue, so the flags and the timeout have no effect here.
  if (window->threadId == GetCurrentThreadId()) {
    *ok = true;
    return CallProcedure(handle, message, wParam, lParam, charset);
  }
  // Shared, because a sender that times out may leave while the receiver is still running the
  // record.
  auto record = std::make_shared<SendRecord>();
  record->window = window;
  record->message = message;
  record->wParam = wParam;
  record->lParam = lParam;
  record->charset = charset;
  record->sender = CurrentQueueShared();
  // The record takes its own copy of the structure and the bytes, as the caller may free them
  // after a timeout while the receiver still reads. Pointers in other messages are passed as they
  // are.
  if (message == WM_COPYDATA && lParam != 0) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    record->copy = *data;
    if (data->lpData != nullptr && data->cbData > 0) {
      const auto* bytes = static_cast<const uint8_t*>(data->lpData);
      record->bytes.assign(bytes, bytes + data->cbData);
    }
    // Set after the bytes are in place, as filling the vector is what fixes their address. lParam
    // then points into the record itself, so the record must stay where it is.
    record->copy.lpData = record->bytes.empty() ? nullptr : record->bytes.data();
    record->lParam = reinterpret_cast<LPARAM>(&record->copy);
  }
  return Deliver(window, record, flags, timeout, timed, ok, scaleTimeout);
}

// Takes one record at a time and runs it unlocked, so sends that arrive during the run are handled
// too before this returns.
void RunPendingSends(ThreadQueue& queue) {
  for (;;) {
    std::shared_ptr<SendRecord> incoming;
    {
      std::lock_guard<std::mutex> guard(queue.mutex);
      queue.lastLook = NowMilliseconds();
      if (queue.sends.empty()) return;
      incoming = queue.sends.front();
      queue.sends.pop_front();
    }
    RunIncoming(incoming);
  }
}

// Runs the task on the thread that owns the window, directly if that is the caller. Otherwise it
// waits without a time limit and runs incoming sends meanwhile, so the caller must hold no lock
// that the task or such a send needs.
LRESULT RunOnOwner(const std::shared_ptr<Window>& window, const std::function<LRESULT()>& task, bool* ok) {
  *ok = false;
  if (window->threadId == GetCurrentThreadId()) {
    *ok = true;
    return task();
  }
  auto record = std::make_shared<SendRecord>();
  record->window = window;
  record->task = task;
  record->sender = CurrentQueueShared();
  return Deliver(window, record, SMTO_NORMAL, 0, false, ok);
}

}  // namespace win32posix::user

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Dropped: a failed send returns 0 like an answer of 0, and only the last error can tell them
  // apart.
  bool ok;
  return SendInternal(window, message, wParam, lParam, Charset::Wide, SMTO_NORMAL, 0, false, &ok);
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool ok;
  return SendInternal(window, message, wParam, lParam, Charset::Ansi, SMTO_NORMAL, 0, false, &ok);
}

LRESULT WINAPI SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                                   PDWORD_PTR result) {
  bool ok;
  LRESULT answer = SendInternal(window, message, wParam, lParam, Charset::Wide, flags, timeout, true, &ok);
  // The return value reports delivery, not the answer: an answer of 0 still returns 1. `result` is
  // left untouched on failure.
  if (!ok) return 0;
  if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
  return 1;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostInternal(window, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostInternal(window, message, wParam, lParam);
}

// Unlike PostThreadMessageW, this fails for a thread without a queue in this process and never
// passes the post on to another one.
BOOL win32posix::user::PostThreadMessageLocal(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue = QueueForThread(threadId);
  if (!queue) return Fail<BOOL>(ERROR_INVALID_THREAD_ID, FALSE);
  return Enqueue(*queue, nullptr, MakeMessage(nullptr, message, wParam, lParam));
}

BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue = QueueForThread(threadId);
  if (queue) return Enqueue(*queue, nullptr, MakeMessage(nullptr, message, wParam, lParam));
  if (DWORD processId = ProcessOfOtherThread(threadId))
    return PostThreadToOtherProcess(processId, threadId, message, wParam, lParam);
  return Fail<BOOL>(ERROR_INVALID_THREAD_ID, FALSE);
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(threadId, message, wParam, lParam);
}

// Records a flag and a code rather than a message. Calls with 1 and then 2 before retrieval give a
// single WM_QUIT carrying 2.
void WINAPI PostQuitMessage(INT exitCode) {
  ThreadQueue& queue = CurrentQueue();
  {
    std::lock_guard<std::mutex> guard(queue.mutex);
    queue.quitPosted = true;
    queue.quitCode = exitCode;
    queue.unseen = true;
  }
  queue.wake.notify_one();
}

// Has three results despite its type: -1 for an error, 0 for WM_QUIT and 1 for other messages. A
// loop that tests only for non-zero would go on after an error.
BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  int got = Retrieve(message, window, filterMin, filterMax, true, true);
  if (got < 0) return -1;
  return message->message != WM_QUIT;
}

BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  return GetMessageW(message, window, filterMin, filterMax);
}

BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  // An error and an empty queue both give FALSE here.
  return Retrieve(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) > 0;
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return PeekMessageW(message, window, filterMin, filterMax, removeFlags);
}

// Answers from the message number alone and posts nothing.
BOOL WINAPI TranslateMessage(const MSG* message) {
  if (message == nullptr) return FALSE;
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT WINAPI DispatchMessageW(const MSG* message) { return Dispatch(message, Charset::Wide); }

LRESULT WINAPI DispatchMessageA(const MSG* message) { return Dispatch(message, Charset::Ansi); }

// Returns once something unseen has arrived, but does not clear the mark; Retrieve does. A second
// call without a GetMessage or PeekMessage in between therefore returns at once.
BOOL WINAPI WaitMessage(void) {
  ThreadQueue& queue = CurrentQueue();
  std::unique_lock<std::mutex> held(queue.mutex);
  for (;;) {
    queue.lastLook = NowMilliseconds();
    if (!queue.sends.empty()) {
      auto incoming = queue.sends.front();
      queue.sends.pop_front();
      // The mutex is not held while the procedure runs and is taken again before the queue is
      // looked at.
      held.unlock();
      RunIncoming(incoming);
      held.lock();
      continue;
    }
    if (queue.unseen) return TRUE;
    ++queue.waiting;
    queue.wake.wait(held, [&] { return queue.unseen || !queue.sends.empty(); });
    --queue.waiting;
  }
}
