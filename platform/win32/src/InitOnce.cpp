/*
 * Runs an initialization function until it has succeeded once for a record, then hands its context
 * to callers that ask. The whole state is one word: the thread that moves it from 0 to kRunning
 * calls the function while others wait. After success, calls return from the first load without
 * taking a lock.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Internal.h"
#include "win32posix/sync.h"

// The record's word is 0 (not done), kRunning, or the context with kDone set: as on Windows,
// a context keeps its two low bits free for the state.
namespace {

constexpr uintptr_t kRunning = 1;
constexpr uintptr_t kDone = 2;
constexpr uintptr_t kStateBits = 3;

struct OnceWaits {
  std::mutex mutex;
  std::condition_variable ended;
};

OnceWaits& Waits() {
  static OnceWaits* waits = new OnceWaits;  // never destroyed: used during exit
  return *waits;
}

std::atomic_ref<PVOID> StateOf(PINIT_ONCE initOnce) { return std::atomic_ref<PVOID>(initOnce->Ptr); }

uintptr_t Value(PVOID state) { return reinterpret_cast<uintptr_t>(state); }

PVOID State(uintptr_t value) { return reinterpret_cast<PVOID>(value); }

}  // namespace

void WINAPI InitOnceInitialize(PINIT_ONCE initOnce) { initOnce->Ptr = nullptr; }

BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN function, PVOID parameter, LPVOID* context) {
  if (initOnce == nullptr || function == nullptr) return win32posix::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::atomic_ref<PVOID> state = StateOf(initOnce);
  for (;;) {
    PVOID seen = state.load(std::memory_order_acquire);
    if (Value(seen) & kDone) {
      if (context != nullptr) *context = State(Value(seen) & ~kStateBits);
      return TRUE;
    }
    // A failed exchange puts the current word in `seen`, so the test below sees a rival's
    // kRunning.
    if (seen == nullptr && state.compare_exchange_strong(seen, State(kRunning), std::memory_order_acq_rel)) break;
    if (Value(seen) == kRunning) {
      OnceWaits& waits = Waits();
      std::unique_lock<std::mutex> lock(waits.mutex);
      waits.ended.wait(lock, [&] { return Value(state.load(std::memory_order_acquire)) != kRunning; });
    }
  }

  PVOID made = nullptr;
  BOOL succeeded = function(initOnce, parameter, &made);
  // A context of 0x1001 would be stored as 0x1003 and read back as 0x1000, so it is refused.
  if (succeeded && (Value(made) & kStateBits) != 0) {
    succeeded = FALSE;
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  {
    OnceWaits& waits = Waits();
    std::lock_guard<std::mutex> lock(waits.mutex);
    // Stored under the mutex so that no waiter can miss the wake-up between its check and its
    // sleep. After a failure the null lets a woken waiter run its own function.
    state.store(succeeded ? State(Value(made) | kDone) : nullptr, std::memory_order_release);
  }
  Waits().ended.notify_all();
  if (succeeded && context != nullptr) *context = made;
  return succeeded;
}
