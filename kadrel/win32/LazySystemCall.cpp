/*
 * Resolves a system function through two caches, the function's address and, behind it, the module
 * handle.
 */
#include "kadrel/win32/LazySystemCall.h"

#include "kadrel/thread/ZKSynchronized.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::win32 {

HMODULE LazyModule::Handle() {
  thread::ZKSynchronized lock(&m_handle);
  // A failed load throws before the assignment, so the cell stays null and the next call tries
  // again.
  if (m_handle == nullptr) m_handle = win32::LoadLibraryExW(m_name, 0);
  return m_handle;
}

FARPROC LazySystemCallBase::Resolve() {
  FARPROC function = m_function.load(std::memory_order_acquire);
  if (function == nullptr) {
    function = win32::GetProcAddress(m_module.Handle(), m_name);
    m_function.store(function, std::memory_order_release);
  }
  return function;
}

}  // namespace kadrel::win32
