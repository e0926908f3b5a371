// The immutable list: its element pointers live in the same allocation as the object.
// Immutable, so it may be shared by any threads.
#pragma once

#include "kadrel/data/IZKList.h"

namespace kadrel::data {

class List final : public IZKList {
 public:
  // Autoreleased list of `count` items; a negative count throws ZKIllegalArgument
  // "length < 0"; a null array with a non-zero count or a null item throws ZKNullPtr.
  static List* NewWithItems(int32_t count, IZKType* const* items);
  // Autoreleased (New) or owned (Create) list of another collection's elements.
  static List* NewWithCollection(IZKCollection* collection);
  static void CreateWithCollection(List** out, IZKCollection* collection);
  // Owned list of `count` items that the caller has checked.
  static List* CreateChecked(int32_t count, IZKType* const* items);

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

 private:
  explicit List(int32_t count) : m_count(count) {}
  ~List() override;
  IZKType** Items() { return reinterpret_cast<IZKType**>(this + 1); }
  IZKType* const* Items() const { return reinterpret_cast<IZKType* const*>(this + 1); }

  int32_t m_count;
};

}  // namespace kadrel::data
