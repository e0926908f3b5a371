// The immutable hash map. Its iteration order is the bucket order of its table
// (kadrel::impl::HashMap). Immutable, so it may be shared by any threads.
#pragma once

#include "kadrel/data/IZKMap.h"
#include "kadrel/impl/HashMap.h"

namespace kadrel::data {

class Map final : public IZKMap {
 public:
  // Autoreleased map of `count` pairs added in array order (the first of equal keys wins).
  // Keys are checked first, then values: a negative count throws ZKIllegalArgument
  // "length < 0"; a null array with a non-zero count, a null key or a null value throws
  // ZKNullPtr.
  static Map* NewWithArrays(IZKType* const* keys, IZKType* const* values, int32_t count);
  // Autoreleased map of the pairs (key, value, key, value, ..., nullptr): empty when the first
  // key or value is null; the pairs end at the first null argument, and a key left without a
  // value is ignored.
  static Map* NewWithKeysAndValues(IZKType* key, IZKType* value, ...);
  // Owned copy of the pairs of `map` in its iteration order.
  static Map* CreateCopy(const IZKMap* map);

  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  void Describe(IZKStringAppender* out) const override;
  IZKMap* Clone() const override;
  int32_t Count() const override;
  IZKType* Get(const IZKType* key) const override;
  bool ContainsValue(const IZKType* object) const override;
  PairIterator* Iterator() const override;

 private:
  explicit Map(int32_t expected) : m_table(expected) {}
  ~Map() override = default;

  impl::HashMap m_table;
};

}  // namespace kadrel::data
