/*
 * Keeps the process-wide tables behind windows, atoms and per-thread message queues, and ties each
 * queue to the life of its thread. A thread gets its queue on its first call to CurrentQueue,
 * which also registers a thread-end callback; that callback destroys the thread's windows, retires
 * the queue and fails the sends still waiting in it. Other threads reach a queue through
 * QueueForThread, which may make it before its thread has asked for one. Functions whose names end
 * in Locked expect the caller to hold the state lock, while FindWindowShared, QueueForThread,
 * CurrentQueue and FreeWindow take it themselves and would deadlock under it.
 */
#include "UserState.h"

#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "CrossProcess.h"
#include "Internal.h"
#include "Waitable.h"

namespace win32posix::user {

namespace {

constexpr uintptr_t kDesktopHandle = 0x00010010;
constexpr uintptr_t kMessageRootHandle = 0x00010014;
constexpr ATOM kFirstAtom = 0xC000;

// A cache that owns nothing: the reference in State::queues keeps the queue alive until
// EndOfThread removes it and clears this pointer.
thread_local ThreadQueue* t_queue = nullptr;

// The window gets no parent, no queue and thread id 0. The null parent is what ends the walks up
// the tree.
std::shared_ptr<Window> MakeSpecialWindow(uintptr_t handle) {
  auto window = std::make_shared<Window>();
  window->handle = reinterpret_cast<HWND>(handle);
  window->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  return window;
}

// Signal 0 delivers nothing and only checks that the id exists. Passing this process's id keeps a
// thread of another process from counting.
bool ThreadOfThisProcessIsAlive(DWORD threadId) {
  return syscall(SYS_tgkill, getpid(), static_cast<pid_t>(threadId), 0) == 0;
}

// The start time of a thread of this process (clock ticks after boot), so that a queue made
// ahead for a thread id is not adopted by a later thread that reuses the id.
uint64_t ThreadStartTime(DWORD threadId) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", static_cast<unsigned>(threadId));
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  char buffer[1024];
  size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[length] = 0;
  // Searching from the end matters: for a thread named "a) b" the first parenthesis or space would
  // put the field count off.
  const char* field = std::strrchr(buffer, ')');  // the name may hold spaces and parentheses
  if (field == nullptr) return 0;
  // Field 3 (state) follows the name; the start time is field 22.
  for (int index = 2; index < 22 && field != nullptr; ++index) field = std::strchr(field + 1, ' ');
  // The pointer starts before field 3, so 20 steps leave it on the space in front of field 22. The
  // result 0 means that the start time is unknown.
  return field == nullptr ? 0 : std::strtoull(field + 1, nullptr, 10);
}

// Window serials start at a random value below 2^31, so a handle kept after its process ended
// is unlikely to name a window of a later process that got the same process id.
uint32_t FirstSerial() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    value = static_cast<uint32_t>(NowMilliseconds());
  // The mask keeps the value below 2^31 and the low bit keeps it from being 0: a random 0 becomes
  // 1.
  return (value & 0x7FFFFFFFu) | 1u;
}

// Windows go first, while t_queue still leads to this queue, because their procedures may use it
// during destruction. Only then is the queue unlinked, marked dead and emptied.
void WINAPI EndOfThread(PVOID value) {
  auto* queue = static_cast<ThreadQueue*>(value);
  DestroyThreadWindows();
  State& state = GetState();
  // Holds the queue past its removal from the table, since its mutex and its messages are still
  // used below.
  std::shared_ptr<ThreadQueue> keep;
  uint64_t startTime = ThreadStartTime(queue->threadId);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Entries are only needed while the ended thread's id still exists, so once 64 have gathered,
    // those with a vanished id are dropped.
    if (state.endedThreads.size() >= 64) {
      for (auto it = state.endedThreads.begin(); it != state.endedThreads.end();) {
        if (!ThreadOfThisProcessIsAlive(it->first))
          it = state.endedThreads.erase(it);
        else
          ++it;
      }
    }
    // Until the id disappears, QueueForThread compares against this time and refuses to make a
    // second queue for the ending thread.
    if (startTime != 0) state.endedThreads[queue->threadId] = startTime;
    auto found = state.queues.find(queue->threadId);
    if (found != state.queues.end() && found->second.get() == queue) {
      keep = found->second;
      state.queues.erase(found);
    }
    queue->active = nullptr;
    queue->focus = nullptr;
  }
  // The sends are moved out and completed after the mutex is released: CompleteSend locks the
  // sender's queue, and two queue mutexes must never be held at once.
  std::deque<std::shared_ptr<SendRecord>> sends;
  {
    std::lock_guard<std::mutex> guard(queue->mutex);
    queue->dead = true;
    sends.swap(queue->sends);
    queue->posted.clear();
  }
  for (auto& record : sends) CompleteSend(record, 0, false);
  t_queue = nullptr;
}

// The slot is allocated once for the process. The callback runs only for threads that stored a
// non-null value in it, that is, those that went through CurrentQueue.
DWORD QueueSlot() {
  static const DWORD slot = FlsAlloc(EndOfThread);
  return slot;
}

}  // namespace

size_t CopyTextCut(const std::u16string& text, WCHAR* out, size_t size) {
  // A size of 0 would wrap around here and lift the limit. With 5 units of text and a size of 4, 3
  // are copied and 3 is returned.
  size_t count = std::min(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(count), out);
  out[count] = 0;
  return count;
}

// Steps back while the first byte left out is a continuation byte. For the bytes 61 C3 A9 and size
// 3, the count starts at 2, byte 2 is A9, so it drops to 1 and only 61 is copied.
size_t CopyTextCut(const std::string& text, char* out, size_t size) {
  size_t count = std::min(text.size(), size - 1);
  while (count > 0 && count < text.size() && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  std::memcpy(out, text.data(), count);
  out[count] = 0;
  return count;
}

// Folds unit by unit, so the length never changes. Surrogates are left alone, so characters
// outside the 16-bit range compare exactly.
std::u16string FoldCase(const std::u16string& name) {
  std::u16string folded(name);
  for (char16_t& unit : folded)
    if (unit < 0xD800 || unit > 0xDFFF) unit = static_cast<char16_t>(u_foldCase(unit, U_FOLD_CASE_DEFAULT));
  return folded;
}

State& GetState() {
  static State* state = [] {
    auto* made = new State;
    made->desktop = MakeSpecialWindow(kDesktopHandle);
    made->messageRoot = MakeSpecialWindow(kMessageRootHandle);
    made->messageRoot->style = 0;
    // The special windows are in the table too, so their handles resolve like others; loops over
    // the table must skip them where they matter.
    made->windows[kDesktopHandle] = made->desktop;
    made->windows[kMessageRootHandle] = made->messageRoot;
    // ScreenRectLocked reads the first monitor without a check, so the list must never be empty.
    made->monitors.push_back(Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96});
    made->nextSerial = FirstSerial();
    return made;
  }();
  return *state;
}

// The steady clock keeps the hung rule unaffected by changes of the system time.
int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ThreadQueue& CurrentQueue() {
  if (t_queue != nullptr) return *t_queue;
  DWORD threadId = GetCurrentThreadId();
  DWORD slot = QueueSlot();
  State& state = GetState();
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<ThreadQueue> stale;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    auto found = state.queues.find(threadId);
    if (found != state.queues.end()) {
      // A queue made ahead is taken over, with the messages already in it, only if it was made for
      // this very thread. A different start time means an earlier thread had the same id.
      if (!found->second->adopted && found->second->startTime == ThreadStartTime(threadId))
        queue = found->second;
      else
        stale = found->second;
    }
    if (!queue) {
      queue = std::make_shared<ThreadQueue>(threadId);
      state.queues[threadId] = queue;
    }
    queue->adopted = true;
  }
  // The replaced queue may still be referenced elsewhere, so it is marked dead and emptied rather
  // than just forgotten.
  if (stale) {
    std::lock_guard<std::mutex> guard(stale->mutex);
    stale->dead = true;
    stale->posted.clear();
  }
  // Without this the initial 0 would make a new queue look hung at once.
  queue->lastLook = NowMilliseconds();
  t_queue = queue.get();
  // The non-null value is what makes EndOfThread run for this thread.
  FlsSetValue(slot, queue.get());
  ServeThisProcess();
  return *queue;
}

std::shared_ptr<ThreadQueue> CurrentQueueShared() { return CurrentQueue().shared_from_this(); }

// Returns null for a thread that is gone or ending. Start times tell the thread meant from an
// earlier one with the same id.
std::shared_ptr<ThreadQueue> QueueForThread(DWORD threadId) {
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  auto found = state.queues.find(threadId);
  if (found != state.queues.end() && found->second->adopted) return found->second;
  if (!ThreadOfThisProcessIsAlive(threadId)) return nullptr;
  uint64_t startTime = ThreadStartTime(threadId);
  if (startTime == 0) return nullptr;  // the thread is ending: its stat is gone before its id
  auto ended = state.endedThreads.find(threadId);
  if (ended != state.endedThreads.end()) {
    if (ended->second == startTime) return nullptr;
    state.endedThreads.erase(ended);  // the id now names a later thread
  }
  // Repeated calls before the thread adopts its queue must reach the same one, or earlier messages
  // would be lost.
  if (found != state.queues.end() && found->second->startTime == startTime) return found->second;
  // Queues made ahead for threads that ended without using them are dropped here.
  for (auto it = state.queues.begin(); it != state.queues.end();) {
    // Adopted queues are left to EndOfThread. The loop may erase the entry `found` points to, so
    // that iterator must not be used afterwards.
    if (!it->second->adopted && !ThreadOfThisProcessIsAlive(it->first))
      it = state.queues.erase(it);
    else
      ++it;
  }
  auto queue = std::make_shared<ThreadQueue>(threadId);
  queue->startTime = startTime;
  queue->lastLook = NowMilliseconds();
  state.queues[threadId] = queue;
  return queue;
}

bool IsHung(const ThreadQueue& queue) {
  // A thread blocked waiting for messages is responsive, however long ago it last looked.
  if (queue.waiting.load() > 0) return false;
  // Windows counts a thread as hung after 5 s without a look at its queue.
  static const auto kHung = std::chrono::seconds(5);
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(ScaledDuration(kHung)).count();
  return NowMilliseconds() - queue.lastLook.load() > limit;
}

// A known name gives its existing atom, and the first spelling is kept: adding "Foo" and then
// "FOO" yields one atom named "Foo".
ATOM AddAtomLocked(const std::u16string& name) {
  State& state = GetState();
  std::u16string folded = FoldCase(name);
  auto found = state.atomsByName.find(folded);
  if (found != state.atomsByName.end()) return found->second;
  // Atoms run from 0xC000 to 0xFFFF, which leaves room for 16384 names. Each number derives from
  // the name's position, so entries must not be removed or reordered.
  if (state.atomNames.size() >= 0x10000u - kFirstAtom) return 0;
  ATOM atom = static_cast<ATOM>(kFirstAtom + state.atomNames.size());
  state.atomNames.push_back(name);
  state.atomsByName.emplace(std::move(folded), atom);
  return atom;
}

ATOM FindAtomLocked(const std::u16string& name) {
  State& state = GetState();
  auto found = state.atomsByName.find(FoldCase(name));
  return found == state.atomsByName.end() ? 0 : found->second;
}

std::u16string AtomNameLocked(ATOM atom) {
  State& state = GetState();
  if (atom < kFirstAtom || atom - kFirstAtom >= static_cast<int>(state.atomNames.size())) return {};
  return state.atomNames[atom - kFirstAtom];
}

// Values from 1 to 0xFFFF are atoms carried in the pointer and must not be dereferenced. Null
// counts as neither atom nor text here.
bool IsIntAtom(const void* name) {
  auto value = reinterpret_cast<uintptr_t>(name);
  return value != 0 && value < 0x10000;
}

ATOM IntAtom(const void* name) { return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)); }

// The pointer is good only while the state lock is held; use FindWindowShared to keep the window
// beyond that.
Window* FindWindowLocked(HWND handle) {
  if (handle == nullptr) return nullptr;
  State& state = GetState();
  auto found = state.windows.find(reinterpret_cast<uintptr_t>(handle));
  return found == state.windows.end() ? nullptr : found->second.get();
}

std::shared_ptr<Window> FindWindowShared(HWND handle) {
  if (handle == nullptr) return nullptr;
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  auto found = state.windows.find(reinterpret_cast<uintptr_t>(handle));
  return found == state.windows.end() ? nullptr : found->second;
}

bool IsSpecialWindow(const Window* window) {
  State& state = GetState();
  return window == state.desktop.get() || window == state.messageRoot.get();
}

bool IsTopLevelLocked(const Window* window) { return window->parent != nullptr && IsSpecialWindow(window->parent); }

// False for the message root itself, whose parent is null.
bool IsMessageOnlyLocked(const Window* window) {
  const Window* root = window;
  while (root->parent != nullptr && !IsSpecialWindow(root->parent)) root = root->parent;
  return root->parent == GetState().messageRoot.get();
}

// A window counts as its own descendant, and the walk includes the desktop and the message root.
bool IsDescendantLocked(const Window* ancestor, const Window* window) {
  for (const Window* at = window; at != nullptr; at = at->parent)
    if (at == ancestor) return true;
  return false;
}

Window* RootLocked(Window* window) {
  Window* root = window;
  while (root->parent != nullptr && !IsSpecialWindow(root->parent)) root = root->parent;
  return root;
}

// Only one frame style sets the border, while the edges add to it. WS_THICKFRAME with WS_CAPTION
// gives 8 left, right and bottom, and 8 + 23 = 31 at the top.
RECT FrameInsets(DWORD style, DWORD exStyle) {
  // Windows 10 metrics at 96 DPI: sizing frame 4 + padded border 4, dialog frame 3, border
  // 1, caption 23 (17 for tool windows), client edge 2, static edge 1.
  LONG border = 0;
  if (style & WS_THICKFRAME)
    border = 8;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    border = 3;
  else if (style & WS_BORDER)
    border = 1;
  if (exStyle & WS_EX_CLIENTEDGE) border += 2;
  if (exStyle & WS_EX_STATICEDGE) border += 1;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; either alone
  // gives a border without a caption.
  LONG caption = (style & WS_CAPTION) == WS_CAPTION ? ((exStyle & WS_EX_TOOLWINDOW) ? 17 : 23) : 0;
  return RECT{border, border + caption, border, border};
}

RECT ScreenRectLocked(const Window* window) {
  State& state = GetState();
  if (window == state.desktop.get()) return state.monitors.front().rect;
  RECT rect = window->rect;
  // Each step adds the parent's position and its frame. A child at (10, 20) in a captioned,
  // sizable top-level window at (100, 100) lands at (10 + 108, 20 + 131) = (118, 151).
  for (const Window* parent = window->parent; parent != nullptr && !IsSpecialWindow(parent); parent = parent->parent) {
    RECT insets = FrameInsets(parent->style, parent->exStyle);
    LONG dx = parent->rect.left + insets.left;
    LONG dy = parent->rect.top + insets.top;
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
  }
  return rect;
}

// The caller must hold no queue mutex, as this takes the sender's. Writing `done` under that mutex
// keeps the sender from missing the wake-up between its check and its wait.
void CompleteSend(const std::shared_ptr<SendRecord>& record, LRESULT result, bool delivered) {
  {
    std::lock_guard<std::mutex> guard(record->sender->mutex);
    record->result = result;
    record->delivered = delivered;
    record->done = true;
  }
  record->sender->wake.notify_one();
}

// Clears every raw pointer to the window held in the tree, the owners, the queue and the
// foreground before the last reference can go. The window needs a queue, so the desktop and the
// message root must not be passed.
void FreeWindow(const std::shared_ptr<Window>& window) {
  State& state = GetState();
  std::vector<std::shared_ptr<SendRecord>> dropped;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.windows.erase(reinterpret_cast<uintptr_t>(window->handle));
    if (Window* parent = window->parent) {
      auto& siblings = parent->children;
      for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (*it == window.get()) {
          siblings.erase(it);
          break;
        }
    }
    // Children of other threads that were not destroyed with it become top-level.
    for (Window* child : window->children) {
      child->parent = state.desktop.get();
      // Each child is put on top in turn, so children A, B end up as B, A at the front of the
      // desktop's list.
      state.desktop->children.insert(state.desktop->children.begin(), child);
    }
    window->children.clear();
    for (auto& entry : state.windows)
      if (entry.second->owner == window.get()) entry.second->owner = nullptr;
    window->parent = nullptr;
    window->owner = nullptr;
    window->properties.clear();
    if (window->windowClass) --window->windowClass->windows;
    if (window->queue->active == window.get()) window->queue->active = nullptr;
    if (window->queue->focus == window.get()) window->queue->focus = nullptr;
    if (state.foreground == window.get()) state.foreground = nullptr;

    ThreadQueue& queue = *window->queue;
    // Taken inside the state lock, the permitted order. Marking the window dead and purging its
    // messages under one hold means nothing can be queued for it in between.
    std::lock_guard<std::mutex> queueGuard(queue.mutex);
    window->dead = true;
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
      if (it->hwnd == window->handle)
        it = queue.posted.erase(it);
      else
        ++it;
    }
    for (auto it = queue.sends.begin(); it != queue.sends.end();) {
      if ((*it)->window == window) {
        dropped.push_back(*it);
        it = queue.sends.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Wakes the senders with result 0 and not delivered, once both locks are free.
  for (auto& record : dropped) CompleteSend(record, 0, false);
}

void DestroyThreadWindows() {
  DWORD threadId = GetCurrentThreadId();
  State& state = GetState();
  // Bounded, in case a procedure keeps making windows while its thread ends.
  for (int round = 0; round < 100000; ++round) {
    HWND target = nullptr;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      for (auto& entry : state.windows) {
        Window* window = entry.second.get();
        if (window->threadId != threadId || window->destroying || IsSpecialWindow(window)) continue;
        // Climbs to the highest ancestor of the same thread, so a whole tree goes in one call; a
        // parent of another thread stops the climb.
        while (window->parent != nullptr && !IsSpecialWindow(window->parent) && window->parent->threadId == threadId)
          window = window->parent;
        target = window->handle;
        break;
      }
    }
    if (target == nullptr) return;
    // Giving up on failure avoids picking the same window again and again.
    if (!DestroyWindow(target)) return;
  }
}

}  // namespace win32posix::user
