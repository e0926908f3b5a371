#include "Event.h"

#include "Internal.h"
#include "win32posix/sync.h"

namespace win32posix {

void Event::Set() {
  std::lock_guard<std::mutex> lock(WaitLock());
  if (signalled_) return;
  signalled_ = true;
  NotifyWaitersLocked();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(WaitLock());
  signalled_ = false;
}

}  // namespace win32posix

using namespace win32posix;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // A named event is shared between processes on Windows; nothing here needs one yet.
  if (name != nullptr) return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
  HANDLE handle = InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
  // Windows clears the last error when no event of the name existed.
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
  return CreateEventW(attributes, manualReset, initialState, nullptr);
}

BOOL WINAPI SetEvent(HANDLE handle) {
  std::shared_ptr<Event> event = LookUpHandleAs<Event>(handle);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
  std::shared_ptr<Event> event = LookUpHandleAs<Event>(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}
