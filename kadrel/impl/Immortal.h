// Static storage for an immortal object: built once in place, marked immortal, never destroyed
// (so it outlives every other static and every thread that still holds it at exit).
#pragma once

#include <new>
#include <utility>

namespace kadrel::impl {

template <class T>
class Immortal {
 public:
  template <class... Args>
  explicit Immortal(Args&&... args) {
    T* object = new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    object->MakeImmortal();
  }
  Immortal(const Immortal&) = delete;
  Immortal& operator=(const Immortal&) = delete;
  ~Immortal() = default;

  T* Get() { return std::launder(reinterpret_cast<T*>(m_storage)); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace kadrel::impl
