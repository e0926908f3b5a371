// The lock of one object: a re-entrant critical section with a wait and a wake-up for all
// waiters. Monitors are not stored in the objects they lock; `Enter` finds the record of an
// object's address in a process-wide list, so any pointer can be locked. Code uses them through
// `ZKSynchronized`, which pairs every `Enter` with one `Leave`.
#pragma once

#include <cstdint>

#include "win32posix/win32.h"

namespace kadrel::thread {

class MonitorRecord;

class IZKMonitor {
 public:
  // Enters the monitor of `object` (not null), blocking while another thread holds it, and
  // returns its record. Any failure ends the process.
  static MonitorRecord* Enter(const void* object);

  // Leaves once; the thread must hold the monitor.
  void Leave();

  // Releases the monitor completely, waits for `NotifyAll` or the time in seconds, and takes
  // it again to the same depth. Reports nothing: callers test their condition again.
  void WaitFor(double seconds);

  // Wakes every thread inside `WaitFor`; nothing when nobody waits. The caller holds the monitor.
  void NotifyAll();

 protected:
  IZKMonitor();
  ~IZKMonitor();
  IZKMonitor(const IZKMonitor&) = delete;
  IZKMonitor& operator=(const IZKMonitor&) = delete;

  CRITICAL_SECTION m_section;
  // Waits also end when it is signalled; nothing signals it.
  HANDLE m_singleWake;
  // Manual reset, signalled by `NotifyAll`.
  HANDLE m_wakeAll;
  // Changed only by the thread holding the critical section.
  int32_t m_depth = 0;
  int32_t m_waiters = 0;
};

// The monitor's wait time: seconds to milliseconds, INFINITE above 2147483647 ms.
DWORD WaitMilliseconds(double seconds);

}  // namespace kadrel::thread
