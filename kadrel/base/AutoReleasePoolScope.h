// Pushes a pool on entry and pops it on exit, on every path.
#pragma once

#include "kadrel/base/AutoReleasePool.h"

namespace kadrel::base {

class AutoReleasePoolScope {
 public:
  AutoReleasePoolScope() : m_pool(AutoReleasePool::Push()) {}
  AutoReleasePoolScope(const AutoReleasePoolScope&) = delete;
  AutoReleasePoolScope& operator=(const AutoReleasePoolScope&) = delete;
  ~AutoReleasePoolScope() {
    IZKAutoReleasePool* pool = m_pool;
    m_pool = nullptr;
    if (pool != nullptr) pool->Pop();
  }

  AutoReleasePool* Pool() const { return m_pool; }

 private:
  AutoReleasePool* m_pool;
};

}  // namespace kadrel::base
