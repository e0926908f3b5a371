// Scope guard over the monitor of any object: enters it on construction and leaves it on
// destruction. Monitors are re-entrant, so a thread may nest guards on one object. A guard made
// for a null object does nothing, and its `WaitFor` and `NotifyAll` return at once. An
// exception inside a monitor operation ends the process.
#pragma once

namespace kadrel::thread {

class MonitorRecord;

class ZKSynchronized {
 public:
  explicit ZKSynchronized(const void* object);
  ~ZKSynchronized();
  ZKSynchronized(const ZKSynchronized&) = delete;
  ZKSynchronized& operator=(const ZKSynchronized&) = delete;

  // Releases the monitor completely, waits until `NotifyAll` on the same object or until the
  // time in seconds runs out, then holds it again to the same depth. Reports nothing: test the
  // condition again. More than about 24.8 days waits without limit.
  void WaitFor(double seconds);

  // Wakes every thread waiting on this object's monitor.
  void NotifyAll();

 private:
  MonitorRecord* m_record;
};

}  // namespace kadrel::thread
