// One entry of the process-wide monitor list: a monitor lent to one object while that object is
// locked or waited on. Records are reused, never freed before process exit.
#pragma once

#include <cstdint>

#include "kadrel/thread/IZKMonitor.h"

namespace kadrel::thread {

class MonitorList;

class MonitorRecord : public IZKMonitor {
 public:
  MonitorRecord() = default;

  // Records in the list (free ones included), for tests.
  static int32_t CountForTesting();

 private:
  friend class IZKMonitor;
  friend class MonitorList;

  MonitorRecord* m_next = nullptr;
  // Null while the record is free. Changed only under the list's spin lock.
  const void* m_owner = nullptr;
  // Threads that hold, wait for or are entering this monitor; under the spin lock.
  int32_t m_useCount = 0;
};

}  // namespace kadrel::thread
