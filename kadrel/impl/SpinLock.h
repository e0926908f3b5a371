// A lock for a few instructions' worth of work (the literal cache, the monitor list): an atomic
// exchange; a thread that finds it taken spins reading the flag and, after 32 spins, yields its
// time slice on every spin. Never held while a thread blocks or waits. Constant-initialised, so
// it works in static storage before any constructor has run.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32posix/win32.h"

namespace kadrel::impl {

class SpinLock {
 public:
  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void Lock() {
    while (m_flag.exchange(1, std::memory_order_acquire) == 1) {
      int spins = 0;
      while (m_flag.load(std::memory_order_relaxed) == 1) {
        if (++spins > kSpinsBeforeYield) ::SwitchToThread();
      }
    }
  }
  void Unlock() { m_flag.store(0, std::memory_order_release); }

 private:
  static constexpr int kSpinsBeforeYield = 32;
  std::atomic<int32_t> m_flag{0};
};

}  // namespace kadrel::impl
