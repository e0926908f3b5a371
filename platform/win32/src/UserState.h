// The window layer's process-wide state: window classes, windows, atoms, per-thread queues.
//
// Locking: one process-wide mutex (`State::lock`) guards every window's fields, the window
// tree, the classes, the atoms, the monitors and each thread's active and focus windows. Each
// queue has its own mutex for its messages. A thread may take a queue mutex while holding the
// state lock, never the reverse, and never holds two queue mutexes at once. No procedure is
// ever called with a lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32posix/threads.h"
#include "win32posix/user.h"

namespace win32posix::user {

// Character set of a procedure or of a message's text arguments.
enum class Charset { Wide, Ansi };

struct ThreadQueue;

struct WindowClass {
  ATOM atom = 0;
  HINSTANCE instance = nullptr;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  Charset charset = Charset::Wide;
  INT classExtra = 0;
  INT windowExtra = 0;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int windows = 0;  // live windows of the class
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  std::shared_ptr<ThreadQueue> queue;  // of the owning thread; null for the desktop and the message root
  DWORD threadId = 0;

  // Guarded by the state lock.
  WNDPROC procedure = nullptr;
  Charset charset = Charset::Wide;
  std::vector<std::pair<WNDPROC, Charset>> procedures;  // every procedure installed, for CallWindowProc
  DWORD style = 0;
  DWORD exStyle = 0;
  Window* parent = nullptr;  // desktop for top-level windows, message root for message-only ones
  Window* owner = nullptr;
  std::vector<Window*> children;  // z-order, topmost first
  RECT rect{};                    // window rectangle relative to the parent's client area
  std::u16string text;
  std::vector<std::pair<ATOM, HANDLE>> properties;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<uint8_t> extra;
  bool destroying = false;  // WM_DESTROY has been sent

  // Set under the owning queue's mutex once the window is gone, so a sender or poster that
  // checks it under that mutex never queues anything for a gone window.
  std::atomic<bool> dead{false};
};

// One cross-thread send, or a piece of work that must run on the owning thread.
struct SendRecord {
  std::shared_ptr<Window> window;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  Charset charset = Charset::Wide;
  std::function<LRESULT()> task;  // set instead of a message
  std::shared_ptr<ThreadQueue> sender;
  // A WM_COPYDATA record and its bytes, copied so the receiver's view outlives a timed-out sender.
  COPYDATASTRUCT copy{};
  std::vector<uint8_t> bytes;
  // Guarded by the sender's queue mutex.
  bool done = false;
  bool delivered = false;  // false when the window went away before the send ran
  LRESULT result = 0;
};

struct ThreadQueue : std::enable_shared_from_this<ThreadQueue> {
  explicit ThreadQueue(DWORD id) : threadId(id) {}
  const DWORD threadId;

  std::mutex mutex;
  std::condition_variable wake;  // only the owning thread waits on it
  // Guarded by `mutex`.
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SendRecord>> sends;
  bool quitPosted = false;
  INT quitCode = 0;
  bool unseen = false;  // something arrived since the thread last looked (WaitMessage)
  bool dead = false;    // the thread has ended

  // For the hung rule, read by any thread.
  std::atomic<int64_t> lastLook{0};  // steady milliseconds
  std::atomic<int> waiting{0};       // > 0 while the thread waits for messages

  // Guarded by the state lock.
  bool adopted = false;    // the thread itself uses it (false while made ahead by PostThreadMessage)
  uint64_t startTime = 0;  // of the thread it was made ahead for
  Window* active = nullptr;
  Window* focus = nullptr;
};

struct Monitor {
  RECT rect;
  RECT work;
  UINT dpi;
};

struct State {
  std::mutex lock;
  std::unordered_map<uint64_t, std::shared_ptr<Window>> windows;
  uint32_t nextSerial = 1;
  std::shared_ptr<Window> desktop;
  std::shared_ptr<Window> messageRoot;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<std::u16string, ATOM> atomsByName;  // folded names
  std::vector<std::u16string> atomNames;                 // index = atom - 0xC000
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  // Threads whose queue has ended, by id with their start time: such a thread stays visible
  // for a moment after its end, and must not get a new queue then.
  std::unordered_map<DWORD, uint64_t> endedThreads;
  Window* foreground = nullptr;
  std::vector<Monitor> monitors;
};

// The state; made on first use and never destroyed, so threads that outlive static
// destruction still find it.
State& GetState();

int64_t NowMilliseconds();

// The calling thread's queue, made on first use.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueueShared();
// The queue of a thread of this process, made ahead when the thread is alive but has none.
std::shared_ptr<ThreadQueue> QueueForThread(DWORD threadId);
bool IsHung(const ThreadQueue& queue);
// The DPI of a monitor of the current layout; false for a stale or unknown handle.
bool MonitorDpi(HMONITOR monitor, UINT* dpi);

// Copies `text` into `out` of `size` units, cut to fit with a terminator, never inside a UTF-8
// sequence (for the narrow copy); returns the units copied. `size` must be above 0.
size_t CopyTextCut(const std::u16string& text, WCHAR* out, size_t size);
size_t CopyTextCut(const std::string& text, char* out, size_t size);

// `name` with its letter case folded, for comparisons that ignore it.
std::u16string FoldCase(const std::u16string& name);

// Atoms shared by class names, registered messages and property names. Names compare without
// letter case. AddAtom gives 0 when the table is full.
ATOM AddAtomLocked(const std::u16string& name);
ATOM FindAtomLocked(const std::u16string& name);
std::u16string AtomNameLocked(ATOM atom);
// A name argument that may be an atom (MAKEINTATOM) or a text.
bool IsIntAtom(const void* name);
ATOM IntAtom(const void* name);

// The module a class belongs to: a null instance stands for the executable, as on Windows.
// Not under the state lock (it may ask the loader).
HINSTANCE ClassModule(HINSTANCE instance);
// The class that CreateWindowEx finds for a name or atom and a module (ClassModule).
std::shared_ptr<WindowClass> FindClassLocked(const void* name, bool wide, HINSTANCE instance);

// Window lookup under the state lock; null for an unknown or gone handle.
Window* FindWindowLocked(HWND handle);
std::shared_ptr<Window> FindWindowShared(HWND handle);
bool IsSpecialWindow(const Window* window);   // desktop or message root
bool IsTopLevelLocked(const Window* window);  // parent is the desktop or the message root
bool IsMessageOnlyLocked(const Window* window);
bool IsDescendantLocked(const Window* ancestor, const Window* window);
Window* RootLocked(Window* window);
RECT ScreenRectLocked(const Window* window);
RECT FrameInsets(DWORD style, DWORD exStyle);

// Calls the window's current procedure, converting text arguments when its character set
// differs from the message's. Must run on the owning thread.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, Charset charset);
LRESULT InvokeProcedure(WNDPROC procedure, Charset procedureCharset, HWND handle, UINT message, WPARAM wParam,
                        LPARAM lParam, Charset messageCharset);
// Sends within or across threads; `ok` tells a failed or timed-out send from a 0 result.
LRESULT SendInternal(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, Charset charset, UINT flags, UINT timeout,
                     bool timed, bool* ok, bool scaleTimeout = true);
// Runs the sends waiting in the calling thread's queue, one at a time, as a thread does while it
// waits for the answer to a send of its own.
void RunPendingSends(ThreadQueue& queue);
// Runs `task` on the owning thread of `window` (at once when that is the calling thread) and
// returns its result; false in `ok` when the window is gone first.
LRESULT RunOnOwner(const std::shared_ptr<Window>& window, const std::function<LRESULT()>& task, bool* ok);
// Completes a send with its result and wakes the sender.
void CompleteSend(const std::shared_ptr<SendRecord>& record, LRESULT result, bool delivered);
// Unlinks a window at the end of its destruction: out of the table, the tree and its queue.
void FreeWindow(const std::shared_ptr<Window>& window);
// Destroys every window of the calling thread (at its end).
void DestroyThreadWindows();

// Activation and focus of the calling thread (the window must be the thread's or null).
HWND ActivateInternal(HWND handle, WORD how);
HWND SetFocusInternal(HWND handle);
// Hides a window of the calling thread without WM_SHOWWINDOW and moves activation and focus
// out of it (to its owner, or for a child's focus to its parent).
void HideAndRelease(HWND handle);
// The client size and origin messages that follow a change: WM_SIZE then WM_MOVE after
// creation, WM_MOVE then WM_SIZE after WM_WINDOWPOSCHANGED, as on Windows.
void SendSizeAndMove(HWND handle, bool moved, bool sized, bool sizeFirst);
// Same-thread destruction of a window with everything it owns and contains.
void DestroyTree(const std::shared_ptr<Window>& window);

}  // namespace win32posix::user
