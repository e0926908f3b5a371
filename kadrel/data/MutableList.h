// The growable list. Belongs to one thread at a time; every argument check runs before the
// list changes, and growth allocates before anything moves.
#pragma once

#include "kadrel/data/IZKMutableList.h"

namespace kadrel::data {

class MutableList final : public IZKMutableList {
 public:
  // Empty lists; `capacity` is only checked (negative throws ZKIllegalArgument "size < 0"):
  // nothing is allocated before the first insertion.
  static MutableList* New(int32_t capacity = 0);
  static void Create(MutableList** out, int32_t capacity = 0);

  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  void Describe(IZKStringAppender* out) const override;
  IZKList* Clone() const override;
  int32_t Count() const override;
  IZKIterator* Iterator() const override;
  void GetObjects(IZKType** buffer) const override;
  bool Contains(const IZKType* object) const override;
  bool ContainsAll(const IZKCollection* other) const override;
  void GetRange(IZKType** buffer, ZKRange range) const override;
  IZKType* ObjectAt(int32_t index) const override;
  using IZKMutableList::Add;
  IZKMutableList* Add(int32_t count, IZKType* const* objects) override;
  IZKMutableList* InsertAt(int32_t index, IZKType* object) override;
  IZKMutableList* ReplaceAt(int32_t index, IZKType* object) override;
  IZKMutableList* RemoveRange(ZKRange range) override;

  // Removes every element equal to `object`, scanning from the last index down.
  void RemoveObject(IZKType* object);
  // RemoveObject for each element of `list`, in its order; null throws ZKNullPtr.
  void RemoveObjectsIn(IZKList* list);
  // A smaller count removes the tail; a larger one appends Nil; negative throws "size < 0".
  void SetCount(int32_t count);

 private:
  MutableList() = default;
  ~MutableList() override;
  // Opens a gap of `count` slots at `index`, growing first when needed.
  void MakeRoom(int32_t index, int32_t count);

  IZKType** m_items = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};

}  // namespace kadrel::data
