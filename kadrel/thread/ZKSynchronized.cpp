/*
 * Ties a monitor to a C++ scope: the constructor keeps the record that Enter returns, and the
 * other methods act on it, with null meaning that nothing was entered.
 */
#include "kadrel/thread/ZKSynchronized.h"

#include "kadrel/base/Fatal.h"
#include "kadrel/thread/MonitorRecord.h"

namespace kadrel::thread {

ZKSynchronized::ZKSynchronized(const void* object)
    : m_record(object == nullptr ? nullptr : IZKMonitor::Enter(object)) {}

ZKSynchronized::~ZKSynchronized() {
  // Matches the constructor's Enter, on exceptions too.
  if (m_record != nullptr) m_record->Leave();
}

void ZKSynchronized::WaitFor(double seconds) {
  if (m_record == nullptr) return;
  base::RunOrDie("kadrel::thread::ZKSynchronized::WaitFor", [&] { m_record->WaitFor(seconds); });
}

void ZKSynchronized::NotifyAll() {
  if (m_record == nullptr) return;
  base::RunOrDie("kadrel::thread::ZKSynchronized::NotifyAll", [&] { m_record->NotifyAll(); });
}

}  // namespace kadrel::thread
