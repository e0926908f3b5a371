// A system function resolved on first use: the module is loaded once (under the monitor of its
// handle cell) and the function's address cached. A missing module or function raises the
// system error of the loading wrappers. Any thread may call; two threads racing on the first
// call only resolve the same address twice.
#pragma once

#include <atomic>

#include "win32posix/win32.h"

namespace kadrel::win32 {

// A system module loaded at most once and never freed.
class LazyModule {
 public:
  explicit constexpr LazyModule(const WCHAR* name) : m_name(name) {}
  HMODULE Handle();

 private:
  const WCHAR* m_name;
  HMODULE m_handle = nullptr;
};

// The address of `name` in the module, resolved at the first `Resolve`.
class LazySystemCallBase {
 public:
  constexpr LazySystemCallBase(LazyModule& module, const char* name) : m_module(module), m_name(name) {}

 protected:
  FARPROC Resolve();

 private:
  LazyModule& m_module;
  const char* m_name;
  std::atomic<FARPROC> m_function{nullptr};
};

template <typename Function>
class LazySystemCall : public LazySystemCallBase {
 public:
  using LazySystemCallBase::LazySystemCallBase;

  template <typename... Arguments>
  auto operator()(Arguments... arguments) {
    return reinterpret_cast<Function>(Resolve())(arguments...);
  }
};

}  // namespace kadrel::win32
