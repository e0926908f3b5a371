// The handle table: every kernel object (file, event, thread, process, find, ...) is reached
// through a HANDLE, a small table index that is never a pointer, so a stale or forged handle
// is refused with ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <atomic>
#include <memory>

#include "win32posix/types.h"

namespace win32posix {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Number of handles open to this object (duplicates included); kept by the table.
  std::atomic<int> handleCount{0};
  // Runs when the last handle to the object is closed (CloseHandle), before the table drops
  // its reference; other holders (a wait in progress) may keep the object alive after it.
  virtual void OnLastHandleClosed() {}
};

// Enters `object` in the table and returns its new handle (never null, never
// INVALID_HANDLE_VALUE); null with ERROR_NOT_ENOUGH_MEMORY when the table is full.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind `handle`, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle);

void SetLastErrorInvalidHandle();

// The object behind `handle` when it is a T, else null with ERROR_INVALID_HANDLE.
template <typename T>
std::shared_ptr<T> LookUpHandleAs(HANDLE handle) {
  std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(LookUpHandle(handle));
  if (!object) SetLastErrorInvalidHandle();
  return object;
}

}  // namespace win32posix
