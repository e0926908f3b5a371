/*
 * Collects units in the inline buffer and moves them to one heap block when they no longer fit.
 * Reserve calls Grow when room is short, and Grow resets m_buffer and m_capacity, so pointers into
 * the buffer do not outlive an append. Both layouts are instantiated at the end.
 */
#include "kadrel/impl/BuilderBase.h"

#include <cstring>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/impl/StringReader.h"

namespace kadrel::impl {

template <class Layout>
BuilderBase<Layout>::~BuilderBase() {
  // Resizing to 0 frees the heap block.
  base::CheckedRealloc(m_block, 0);
}

template <class Layout>
void BuilderBase<Layout>::Grow(int32_t count) {
  int64_t needed = static_cast<int64_t>(count) + m_length;
  if (count < 0 || needed > Layout::kMaxUnits) base::ThrowOutOfMemory();
  // Sizes in units, a multiple of the granule; the header and a terminator unit come out of it.
  constexpr int64_t kReserved = Layout::kHeaderUnits + 1;
  // For UTF-16 and 300 needed units, 300 + 11 + 255 = 566 is rounded down to 512, leaving a
  // capacity of 512 - 11 = 501.
  int64_t size = (needed + kReserved + Layout::kGranule - 1) & ~int64_t{Layout::kGranule - 1};
  size_t bytes = static_cast<size_t>(size) * sizeof(Unit);
  if (m_block == nullptr) {
    m_block = base::CheckedCalloc(bytes);
    // First move to the heap: the inline text is copied behind the space kept for the header.
    // Later growth keeps that offset.
    std::memcpy(static_cast<Unit*>(m_block) + Layout::kHeaderUnits, m_inline, sizeof(Unit) * m_length);
  } else {
    m_block = base::CheckedRealloc(m_block, bytes);
  }
  m_buffer = static_cast<Unit*>(m_block) + Layout::kHeaderUnits;
  m_capacity = static_cast<int32_t>(size - kReserved);
}

template <class Layout>
void BuilderBase<Layout>::AppendUnits(const Unit* units, int32_t count) {
  base::CheckLength(count, units);
  if (count == 0) return;
  Reserve(count);
  std::memcpy(m_buffer + m_length, units, sizeof(Unit) * count);
  m_length += count;
}

template <class Layout>
void BuilderBase<Layout>::AppendRange(const data::IZKString* string, data::ZKRange range) {
  if (string == nullptr) base::ThrowNullPtr();
  base::CheckRange(range, string->Length());
  // Skipped for UTF-8, where one UTF-16 unit can take up to three bytes and the count would be too
  // low.
  if constexpr (Layout::kReservesRanges) Reserve(static_cast<int32_t>(range.length));
  StringReader(string).ForEachPiece(range, [this](const char16_t* units, int32_t count) { AppendChars(units, count); });
}

template class BuilderBase<UTF16BuilderLayout>;
template class BuilderBase<UTF8BuilderLayout>;

}  // namespace kadrel::impl
