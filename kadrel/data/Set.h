// The immutable hash set: its slots live in the same allocation as the object, sized exactly
// for its elements (kadrel::impl::HashSet::CapacityForClone). Immutable, so it may be shared
// by any threads.
#pragma once

#include "kadrel/data/IZKSet.h"
#include "kadrel/impl/HashSet.h"

namespace kadrel::data {

class Set final : public IZKSet {
 public:
  // Owned set of the elements of `set`, added in its slot order.
  static Set* CreateCopy(const IZKSet* set);

  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  void Describe(IZKStringAppender* out) const override;
  IZKSet* Clone() const override;
  int32_t Count() const override;
  IZKIterator* Iterator() const override;
  void GetObjects(IZKType** buffer) const override;
  bool Contains(const IZKType* object) const override;
  bool ContainsAll(const IZKCollection* other) const override;
  IZKType* Member(const IZKType* object) const override;

 private:
  explicit Set(int32_t capacity) : m_count(0), m_capacity(capacity) {}
  ~Set() override;
  IZKType** Slots() const { return const_cast<IZKType**>(reinterpret_cast<IZKType* const*>(this + 1)); }
  impl::HashSet::Table View() const { return {Slots(), m_count, m_capacity}; }

  int32_t m_count;
  int32_t m_capacity;
};

}  // namespace kadrel::data
