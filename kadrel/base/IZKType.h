// The interface of every reference-counted object.
//
// Retain, Release, AutoRelease and RetainCount are not virtual and accept null. Counts change
// atomically, so any thread may retain and release an object; AutoRelease queues into the
// calling thread's current pool. Lifecycle checks (a release below zero, a retain during
// destruction) run in debug builds only; a count overflow is fatal in every build.
#pragma once

#include <cstdint>

#include "kadrel/base/ZKMemory.h"

namespace kadrel::data {
class IZKStringAppender;
}

namespace kadrel {

class IZKType : public base::ZKMemory {
 public:
  // Default: the same object.
  virtual bool Equals(const IZKType* other) const;
  // Default: the address, its high 32 bits XORed with its low 32 bits.
  virtual uint32_t Hash() const;
  // Default: "<%& %#p>", the class name and the address.
  virtual void Describe(data::IZKStringAppender* out) const;

  template <class T>
  static T* Retain(T* object) {
    RetainObject(object);
    return object;
  }
  static void Release(const IZKType* object);
  // Queues the object in the calling thread's current pool; with no pool the object is
  // returned untouched (neither queued nor released).
  template <class T>
  static T* AutoRelease(T* object) {
    AutoReleaseObject(object);
    return object;
  }
  // 0 for null, 666 for an immortal object, else the count.
  static int32_t RetainCount(const IZKType* object);

 private:
  static void RetainObject(const IZKType* object);
  static void AutoReleaseObject(const IZKType* object);
  [[noreturn]] static void CountFault(const char* place, const char* what);
  static void Destroy(const IZKType* object);
};

inline void IZKType::RetainObject(const IZKType* object) {
  if (object == nullptr || object->m_count.load(std::memory_order_relaxed) < 0) return;
  int32_t before = object->m_count.fetch_add(1, std::memory_order_relaxed);
  if (before == INT32_MAX) CountFault("kadrel::IZKType::Retain", "reference count overflow");
#ifndef NDEBUG
  if (before == 0) CountFault("kadrel::IZKType::Retain", "retain during destruction");
#endif
}

inline void IZKType::Release(const IZKType* object) {
  if (object == nullptr || object->m_count.load(std::memory_order_relaxed) < 0) return;
  int32_t before = object->m_count.fetch_sub(1, std::memory_order_acq_rel);
  if (before <= 1) {
#ifndef NDEBUG
    if (before <= 0) CountFault("kadrel::IZKType::Release", "release below zero");
#endif
    Destroy(object);
  }
}

inline int32_t IZKType::RetainCount(const IZKType* object) {
  if (object == nullptr) return 0;
  int32_t count = object->m_count.load(std::memory_order_relaxed);
  return count < 0 ? 666 : count;
}

}  // namespace kadrel
