#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>

#include "kadrel/base/Fatal.h"
#include "kadrel/impl/SpinLock.h"
#include "kadrel/system/ZKSysError.h"
#include "kadrel/thread/MonitorRecord.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::thread {
namespace {

constexpr int kRecordsMadeInAdvance = 5;

// Guards the list, the owners and the use counts; never held while a thread blocks.
impl::SpinLock g_listLock;
MonitorRecord* g_head = nullptr;
bool g_cleanupRegistered = false;

void LockList() { g_listLock.Lock(); }
void UnlockList() { g_listLock.Unlock(); }

}  // namespace

DWORD WaitMilliseconds(double seconds) {
  double milliseconds = seconds * 1000.0;
  if (milliseconds > 2147483647.0) return INFINITE;
  // Negative times become very long waits, as the system reads them unsigned.
  return static_cast<DWORD>(static_cast<int32_t>(milliseconds));
}

IZKMonitor::IZKMonitor() {
  ::InitializeCriticalSection(&m_section);
  m_singleWake = win32::CreateEventW(FALSE, FALSE, nullptr, nullptr);
  try {
    m_wakeAll = win32::CreateEventW(TRUE, FALSE, nullptr, nullptr);
  } catch (...) {
    ::CloseHandle(m_singleWake);
    ::DeleteCriticalSection(&m_section);
    throw;
  }
}

IZKMonitor::~IZKMonitor() {
  ::CloseHandle(m_wakeAll);
  ::CloseHandle(m_singleWake);
  ::DeleteCriticalSection(&m_section);
}

class MonitorList {
 public:
  // Unlinks every record at process exit; only free records are destroyed, since a record in
  // use may still be left by a thread that outlives the clean-up.
  static void CleanUp() {
    LockList();
    MonitorRecord* record = g_head;
    g_head = nullptr;
    while (record != nullptr) {
      MonitorRecord* next = record->m_next;
      if (record->m_useCount == 0) delete record;
      record = next;
    }
    UnlockList();
  }

  static MonitorRecord* Acquire(const void* object) {
    if (g_head == nullptr) {
      for (int i = 0; i < kRecordsMadeInAdvance; ++i) {
        auto* record = new MonitorRecord();
        record->m_next = g_head;
        g_head = record;
      }
      if (!g_cleanupRegistered) {
        g_cleanupRegistered = true;
        std::atexit(CleanUp);
      }
    }
    MonitorRecord* free = nullptr;
    for (MonitorRecord* record = g_head; record != nullptr; record = record->m_next) {
      if (record->m_owner == object) return record;
      if (free == nullptr && record->m_owner == nullptr) free = record;
    }
    if (free == nullptr) {
      free = new MonitorRecord();
      free->m_next = g_head;
      g_head = free;
    }
    free->m_owner = object;
    return free;
  }

  static void Use(MonitorRecord* record) { ++record->m_useCount; }

  static void Unuse(MonitorRecord* record) {
    if (--record->m_useCount == 0) record->m_owner = nullptr;
  }

  static int32_t Count() {
    LockList();
    int32_t count = 0;
    for (MonitorRecord* record = g_head; record != nullptr; record = record->m_next) ++count;
    UnlockList();
    return count;
  }
};

MonitorRecord* IZKMonitor::Enter(const void* object) {
  MonitorRecord* record = nullptr;
  base::RunOrDie("kadrel::thread::IZKMonitor::Enter", [&] {
    LockList();
    try {
      record = MonitorList::Acquire(object);
      MonitorList::Use(record);
    } catch (...) {
      UnlockList();
      throw;
    }
    UnlockList();
  });
  ::EnterCriticalSection(&record->m_section);
  ++record->m_depth;
  return record;
}

void IZKMonitor::Leave() {
  LockList();
  MonitorList::Unuse(static_cast<MonitorRecord*>(this));
  UnlockList();
  --m_depth;
  ::LeaveCriticalSection(&m_section);
}

void IZKMonitor::WaitFor(double seconds) {
  DWORD milliseconds = WaitMilliseconds(seconds);
  ++m_waiters;
  int32_t depth = m_depth;
  for (int32_t i = 0; i < depth; ++i) {
    --m_depth;
    ::LeaveCriticalSection(&m_section);
  }
  HANDLE events[2] = {m_singleWake, m_wakeAll};
  DWORD result = ::WaitForMultipleObjects(2, events, FALSE, milliseconds);
  DWORD error = result == WAIT_FAILED ? ::GetLastError() : 0;
  for (int32_t i = 0; i < depth; ++i) {
    ::EnterCriticalSection(&m_section);
    ++m_depth;
  }
  // The last waiter to leave resets the wake-up, however it was woken: one that timed out
  // while another was notified would otherwise leave the event signalled for ever.
  if (m_waiters == 1) ::ResetEvent(m_wakeAll);
  --m_waiters;
  if (result == WAIT_FAILED) system::ThrowWin32Error("WaitForMultipleObjects", static_cast<int32_t>(error));
}

void IZKMonitor::NotifyAll() {
  if (m_waiters > 0) win32::SetEvent(m_wakeAll);
}

int32_t MonitorRecord::CountForTesting() { return MonitorList::Count(); }

}  // namespace kadrel::thread
