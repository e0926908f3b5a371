// The mutable hash set. Belongs to one thread at a time (or is guarded by its owner's
// monitor); iterators must not outlive a change.
#pragma once

#include "kadrel/data/IZKMutableSet.h"
#include "kadrel/impl/HashSet.h"

namespace kadrel::data {

class MutableSet final : public IZKMutableSet {
 public:
  // Empty set with room for `capacity` elements (at least 32 slots); negative throws
  // ZKIllegalArgument "size < 0".
  static MutableSet* New(int32_t capacity = 16);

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
  IZKType* Put(IZKType* object) override;
  IZKType* Add(IZKType* object) override;
  IZKType* Replace(IZKType* object) override;
  bool Remove(const IZKType* object) override;
  void Clear() override;

  int32_t Capacity() const { return m_table.capacity; }

 private:
  explicit MutableSet(int32_t capacity);
  ~MutableSet() override;

  impl::HashSet::Table m_table;
};

}  // namespace kadrel::data
