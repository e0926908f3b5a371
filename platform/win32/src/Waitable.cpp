/*
 * Blocks a thread until one or all of a set of objects are signalled, or a time-out passes.
 * Handles are first resolved to shared objects, then WaitForObjects loops: it tries to take the
 * objects under WaitLock(), and if that fails it registers its Waiter with them and sleeps. The
 * sleep is on a condition variable, or in poll() when an object has a descriptor. A wake-up is
 * just a hint, since the loop checks the objects again. Finite time-outs pass through a
 * process-wide scale factor.
 */
#include "Waitable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>

#include "Internal.h"
#include "win32posix/sync.h"
#include "win32posix/testing.h"

namespace win32posix {

// One thread inside one wait. It lives on the waiting thread's stack, so a wait also works in
// thread-end clean-ups, after the thread's C++ thread locals are gone.
struct Waiter {
  std::condition_variable wake;
  // Set when the wait polls descriptors: state objects then write here instead.
  int wakeDescriptor = -1;
};

namespace {

std::atomic<double> g_timeoutScale{1.0};

// The zero time-out keeps this from blocking, which matters because it runs with WaitLock() held.
// Errors and hang-ups that poll() reports also give a positive result and count as readable.
bool PollsReadable(int descriptor) {
  pollfd entry{descriptor, POLLIN, 0};
  int result;
  do {
    result = poll(&entry, 1, 0);
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

}  // namespace

std::mutex& WaitLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: waits may run during exit
  return *lock;
}

void Waitable::NotifyWaitersLocked() {
  for (Waiter* waiter : waiters_) {
    if (waiter->wakeDescriptor >= 0) {
      uint64_t one = 1;
      // Only fails when the counter is saturated, and then the waiter is woken anyway.
      ssize_t written = write(waiter->wakeDescriptor, &one, sizeof one);
      (void)written;
    } else {
      // Each Waiter has a condition variable of its own with one thread on it, so notify_one is
      // enough.
      waiter->wake.notify_one();
    }
  }
}

// Enters a waiter in the waiter lists of the objects of one wait and takes it out again.
class WaitRegistration {
 public:
  WaitRegistration(Waiter* waiter, const std::vector<std::shared_ptr<Waitable>>& objects)
      : waiter_(waiter), objects_(objects) {}
  ~WaitRegistration() {
    if (!registered_) return;
    for (const auto& object : objects_) {
      auto& list = object->waiters_;
      list.erase(std::remove(list.begin(), list.end(), waiter_), list.end());
    }
  }
  void RegisterLocked() {
    if (registered_) return;
    for (const auto& object : objects_) object->waiters_.push_back(waiter_);
    registered_ = true;
  }

 private:
  Waiter* waiter_;
  const std::vector<std::shared_ptr<Waitable>>& objects_;
  bool registered_ = false;
};

DescriptorWaitable::~DescriptorWaitable() { close(descriptor_); }

bool DescriptorWaitable::IsSignalledLocked() {
  // Once ready_ is set the descriptor is not polled here again, so the hook runs a single time and
  // the state cannot go back.
  if (!ready_ && PollsReadable(descriptor_)) {
    ready_ = true;
    OnDescriptorReadyLocked();
  }
  return ready_;
}

namespace {

// WAIT_OBJECT_0 (+ index) when the wait can be satisfied now, after taking the objects;
// WAIT_TIMEOUT when not.
DWORD TrySatisfyLocked(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll) {
  // Wait-all takes two passes: no object is consumed until all are found signalled. With one pass,
  // an auto-reset event could be reset by a wait that then times out.
  if (waitAll) {
    for (const auto& object : objects) {
      if (!object->IsSignalledLocked()) return WAIT_TIMEOUT;
    }
    for (const auto& object : objects) object->OnWaitSatisfiedLocked();
    return WAIT_OBJECT_0;
  }
  for (size_t index = 0; index < objects.size(); ++index) {
    if (objects[index]->IsSignalledLocked()) {
      objects[index]->OnWaitSatisfiedLocked();
      return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    }
  }
  return WAIT_TIMEOUT;
}

class DescriptorHolder {
 public:
  explicit DescriptorHolder(int descriptor) : descriptor_(descriptor) {}
  ~DescriptorHolder() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  DescriptorHolder(const DescriptorHolder&) = delete;
  DescriptorHolder& operator=(const DescriptorHolder&) = delete;

 private:
  int descriptor_;
};

}  // namespace

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = milliseconds == INFINITE;
  const Clock::time_point deadline =
      unlimited ? Clock::time_point::max() : Clock::now() + ScaledDuration(std::chrono::milliseconds(milliseconds));

  Waiter waiter;
  bool pollsDescriptors = std::any_of(objects.begin(), objects.end(), [](const std::shared_ptr<Waitable>& object) {
    return object->PollDescriptor() >= 0;
  });
  // A zero time-out returns before it could sleep, so it needs no wake descriptor.
  if (pollsDescriptors && milliseconds != 0) {
    waiter.wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (waiter.wakeDescriptor < 0) return FailWithErrno<DWORD>(WAIT_FAILED);
  }
  // The order of these three locals matters. They are destroyed in reverse: the registration
  // leaves the waiter lists while the lock is still held, then the lock is released, and the
  // descriptor is closed last, when no notifier can still reach it.
  DescriptorHolder wakeHolder(waiter.wakeDescriptor);

  std::unique_lock<std::mutex> lock(WaitLock());
  WaitRegistration registration(&waiter, objects);
  for (;;) {
    DWORD result = TrySatisfyLocked(objects, waitAll);
    if (result != WAIT_TIMEOUT) return result;
    // Tested after the attempt above, so an object signalled right at the deadline still satisfies
    // the wait.
    if (milliseconds == 0 || Clock::now() >= deadline) return WAIT_TIMEOUT;
    // Check and registration happen under one hold of the lock, so a change of state cannot slip
    // between them unnoticed.
    registration.RegisterLocked();
    if (waiter.wakeDescriptor < 0) {
      if (unlimited) {
        waiter.wake.wait(lock);
      } else {
        waiter.wake.wait_until(lock, deadline);
      }
      continue;
    }
    // Only descriptors of objects not yet signalled: a signalled one stays readable and would
    // end every poll at once while a wait-all waits for the others.
    std::vector<pollfd> entries{{waiter.wakeDescriptor, POLLIN, 0}};
    for (const auto& object : objects) {
      int descriptor = object->PollDescriptor();
      if (descriptor >= 0 && !object->IsSignalledLocked()) entries.push_back({descriptor, POLLIN, 0});
    }
    // State changes need this lock, so it is released for the poll. A notification that arrives
    // before poll() starts is kept in the eventfd counter and ends the poll at once.
    lock.unlock();
    int timeout = -1;
    if (!unlimited) {
      // Rounds up: with 0.4 ms left, poll() gets 1 rather than 0, which would spin until the
      // deadline. If the clamp cuts a very long wait short, the loop polls again.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, 0x7FFFFFFF));
    }
    int polled = poll(entries.data(), entries.size(), timeout);
    // Saved here because the read() below overwrites errno.
    int pollError = errno;
    uint64_t count;
    // The first read resets the counter and the next fails at once because the descriptor is
    // non-blocking. Without this, an old notification would end the next poll.
    while (read(waiter.wakeDescriptor, &count, sizeof count) > 0) {
    }
    lock.lock();
    if (polled < 0 && pollError != EINTR) {
      SetLastError(ErrorFromErrno(pollError));
      return WAIT_FAILED;
    }
  }
}

std::vector<std::shared_ptr<Waitable>> LookUpWaitables(DWORD count, const HANDLE* handles, bool waitAll) {
  std::vector<std::shared_ptr<Waitable>> objects;
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return objects;
  }
  objects.reserve(count);
  for (DWORD index = 0; index < count; ++index) {
    std::shared_ptr<Waitable> object = LookUpHandleAs<Waitable>(handles[index]);
    if (!object) return {};
    // Compares objects, not handle values, so two handles to the same object are refused as well.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return {};
    }
    objects.push_back(std::move(object));
  }
  return objects;
}

std::chrono::steady_clock::duration ScaledDuration(std::chrono::steady_clock::duration duration) {
  double scale = g_timeoutScale.load(std::memory_order_relaxed);
  if (scale == 1.0 || duration <= duration.zero()) return duration;
  auto scaled = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::chrono::steady_clock::period>(static_cast<double>(duration.count()) * scale));
  return std::max<std::chrono::steady_clock::duration>(scaled, std::chrono::milliseconds(1));
}

DWORD ScaledTimeout(DWORD milliseconds) {
  if (milliseconds == INFINITE || milliseconds == 0) return milliseconds;
  double scaled = std::ceil(static_cast<double>(milliseconds) * g_timeoutScale.load(std::memory_order_relaxed));
  // A finite time-out must not turn into INFINITE by scaling, so it stops one below. Fractions
  // round up: 10 ms at a factor of 0.25 is 2.5 and gives 3.
  if (scaled >= static_cast<double>(INFINITE)) return INFINITE - 1;
  return std::max<DWORD>(static_cast<DWORD>(scaled), 1);
}

}  // namespace win32posix

using namespace win32posix;

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  std::vector<std::shared_ptr<Waitable>> objects = LookUpWaitables(count, handles, waitAll != FALSE);
  if (objects.empty()) return WAIT_FAILED;
  return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

void WINAPI Win32PosixTestSetTimeoutScale(double factor) {
  // Zero, negative, infinite and NaN factors are ignored and the previous scale stays in force.
  if (factor > 0 && std::isfinite(factor)) g_timeoutScale.store(factor);
}

double WINAPI Win32PosixTestGetTimeoutScale(void) { return g_timeoutScale.load(); }

HANDLE WINAPI Win32PosixTestCreateDescriptorWaitable(int descriptor) {
  if (descriptor < 0) return Fail<HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  return InsertHandle(std::make_shared<DescriptorWaitable>(descriptor));
}
