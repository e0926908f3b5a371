// A stack or member holder of one owned reference (for example one returned through a Create
// out-parameter); it releases the object when it ends, on every path.
#pragma once

#include <utility>

#include "kadrel/base/IZKType.h"

namespace kadrel {

template <class T = IZKType>
class ZKRef {
 public:
  ZKRef() = default;
  // Takes over the caller's reference.
  explicit ZKRef(T* owned) : m_object(owned) {}
  ZKRef(const ZKRef&) = delete;
  ZKRef& operator=(const ZKRef&) = delete;
  ZKRef(ZKRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ZKRef& operator=(ZKRef&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_object, nullptr));
    return *this;
  }
  ~ZKRef() { IZKType::Release(m_object); }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // Releases the held object and gives the slot for a Create out-parameter.
  T** Out() {
    Reset(nullptr);
    return &m_object;
  }
  // Releases the held object and takes over `owned`.
  void Reset(T* owned) {
    T* old = std::exchange(m_object, owned);
    IZKType::Release(old);
  }
  // Gives the reference back to the caller.
  T* Detach() { return std::exchange(m_object, nullptr); }

 private:
  T* m_object = nullptr;
};

}  // namespace kadrel
