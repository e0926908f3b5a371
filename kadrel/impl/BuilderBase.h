// What UTF16Builder and UTF8Builder share: units collected inline first, then in one heap
// block that keeps Layout::kHeaderUnits units free in front of the text and one unit after
// the capacity for a terminator. A builder belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/data/IZKStringAppender.h"

namespace kadrel::impl {

// How a builder's heap block is laid out and grows: units kept free in front of the text, the
// granule its size is a multiple of, the largest length, and whether a string range can be
// reserved before it is appended (one unit per UTF-16 unit).
template <class UnitType, int32_t HeaderUnits, int32_t Granule, int64_t MaxUnits, bool ReservesRanges>
struct BuilderLayout {
  using Unit = UnitType;
  static constexpr int32_t kHeaderUnits = HeaderUnits;
  static constexpr int32_t kGranule = Granule;
  static constexpr int64_t kMaxUnits = MaxUnits;
  static constexpr bool kReservesRanges = ReservesRanges;
};

// The UTF-16 block keeps room for the UTF16String header, so that it can become the string.
using UTF16BuilderLayout = BuilderLayout<char16_t, 10, 256, INT32_MAX - 1024, true>;
using UTF8BuilderLayout = BuilderLayout<char, 0, 512, INT32_MAX - 2048, false>;

template <class Layout>
class BuilderBase : public data::IZKStringAppender {
 public:
  using Unit = typename Layout::Unit;

  BuilderBase(const BuilderBase&) = delete;
  BuilderBase& operator=(const BuilderBase&) = delete;
  ~BuilderBase() override;

  // Each piece of the string goes through AppendChars.
  void AppendRange(const data::IZKString* string, data::ZKRange range) override;

  int32_t Length() const { return m_length; }
  int32_t Capacity() const { return m_capacity; }
  void Clear() { m_length = 0; }
  // Makes room for `count` more units.
  void Reserve(int32_t count) {
    if (count > m_capacity - m_length) Grow(count);
  }

 protected:
  BuilderBase(Unit* inlineBuffer, int32_t inlineSize)
      : m_buffer(inlineBuffer), m_capacity(inlineSize), m_inlineSize(inlineSize), m_inline(inlineBuffer) {}

  bool OnHeap() const { return m_block != nullptr; }
  // The units followed by a zero (valid until the next change).
  Unit* Terminated() {
    m_buffer[m_length] = 0;  // the buffer always has one unit after its capacity
    return m_buffer;
  }
  // Appends units of the builder's own kind unchanged.
  void AppendUnits(const Unit* units, int32_t count);

  Unit* m_buffer;
  int32_t m_length = 0;
  int32_t m_capacity;
  int32_t m_inlineSize;
  Unit* m_inline;
  void* m_block = nullptr;  // the heap block, with the header in front of m_buffer

 private:
  void Grow(int32_t count);
};

// A builder of class `Builder` with room for `N` units inline.
template <class Builder, int N>
class InlineBuilder final : public Builder {
 public:
  InlineBuilder() : Builder(m_storage, N) {}

 private:
  typename Builder::Unit m_storage[N + 1];  // one unit for the terminator
};

extern template class BuilderBase<UTF16BuilderLayout>;
extern template class BuilderBase<UTF8BuilderLayout>;

}  // namespace kadrel::impl
