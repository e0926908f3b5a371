// The mutable hash map. Belongs to one thread at a time (or is guarded by its owner's
// monitor); iterators must not outlive a change.
#pragma once

#include "kadrel/data/IZKMutableMap.h"
#include "kadrel/impl/HashMap.h"

namespace kadrel::data {

class MutableMap final : public IZKMutableMap {
 public:
  // Empty maps sized for `capacity` pairs; negative throws ZKIllegalArgument "size < 0".
  static MutableMap* New(int32_t capacity = 0);
  static void Create(MutableMap** out, int32_t capacity = 0);

  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  void Describe(IZKStringAppender* out) const override;
  IZKMap* Clone() const override;
  int32_t Count() const override;
  IZKType* Get(const IZKType* key) const override;
  bool ContainsValue(const IZKType* object) const override;
  PairIterator* Iterator() const override;
  IZKMutableMap* AddIfAbsent(IZKType* key, IZKType* value) override;
  IZKMutableMap* ReplaceIfPresent(IZKType* key, IZKType* value) override;
  IZKMutableMap* Put(IZKType* key, IZKType* value) override;
  IZKMutableMap* Remove(const IZKType* key) override;
  IZKMutableMap* Clear() override;

  // For owners that index the keys themselves: adds a pair whose key is known to be absent
  // in constant time. Keys that share a hash (strings that agree in length and in their first
  // and last eight units) would otherwise cost a walk of the whole chain each.
  MutableMap* AddAbsent(IZKType* key, IZKType* value) {
    m_table.AddAbsent(key, value);
    return this;
  }

  // The table itself, for code that walks it without an iterator object.
  const impl::HashMap& Table() const { return m_table; }

 private:
  explicit MutableMap(int32_t expected) : m_table(expected) {}
  ~MutableMap() override = default;

  impl::HashMap m_table;
};

}  // namespace kadrel::data
