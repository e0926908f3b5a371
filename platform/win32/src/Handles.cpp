#include "Handles.h"

#include <mutex>
#include <unordered_map>

#include "Internal.h"
#include "win32posix/handles.h"

namespace win32posix {
namespace {

// Handle values are multiples of 4 from 4 on, as on Windows; they are not reused while the
// process lives (a 62-bit counter does not wrap).
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 4;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: handles may be closed during exit
  return *table;
}

constexpr uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);

bool IsPseudoHandle(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  return value == kCurrentProcess || value == kCurrentThread;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  object->handleCount.fetch_add(1);
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (found == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second;
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace win32posix

BOOL WINAPI CloseHandle(HANDLE handle) {
  using namespace win32posix;
  // Closing a pseudo handle does nothing, as on Windows.
  if (IsPseudoHandle(handle)) return TRUE;
  std::shared_ptr<KernelObject> object;
  {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.objects.end()) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    object = std::move(found->second);
    table.objects.erase(found);
  }
  // Duplicates share the object: only the last handle closes it.
  if (object->handleCount.fetch_sub(1) == 1) object->OnLastHandleClosed();
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD, BOOL,
                            DWORD options) {
  using namespace win32posix;
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || target == nullptr)
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<KernelObject> object = LookUpHandle(source);
  if (!object) return FALSE;
  HANDLE duplicate = InsertHandle(object);
  object.reset();
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  *target = duplicate;
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(win32posix::kCurrentProcess); }
