// A stack or member holder of one owned reference (for example one returned through a Create
// out-parameter); it releases the object when it ends, on every path. As a member it is the
// owning pointer: the destructor releases it, `Reset(nullptr)` ends it early (Deactivate), and
// `ResetRetaining` keeps a reference of its own to an object it is given. Members release in
// reverse declaration order; where that order matters, an explicit Reset says so.
#pragma once

#include <cstddef>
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
  bool operator==(std::nullptr_t) const { return m_object == nullptr; }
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
  // Retains `borrowed` (the caller keeps its own reference) and releases the held object,
  // in that order, so that holding the same object again is safe.
  void ResetRetaining(T* borrowed) { Reset(IZKType::Retain(borrowed)); }
  // A new reference to the held object for a caller that takes it over (or null).
  T* Retained() const { return IZKType::Retain(m_object); }
  // Gives the reference back to the caller.
  T* Detach() { return std::exchange(m_object, nullptr); }

 private:
  T* m_object = nullptr;
};

}  // namespace kadrel
