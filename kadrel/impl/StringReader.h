// Reads another string's units: through DirectChars when it stores UTF-16, otherwise through
// GetChars windows of at most 64 units.
#pragma once

#include <cstdint>

#include "kadrel/data/IZKString.h"

namespace kadrel::impl {

class StringReader {
 public:
  static constexpr int32_t kWindow = 64;

  explicit StringReader(const data::IZKString* string)
      : m_string(string), m_direct(string->DirectChars()), m_length(string->Length()) {}

  int32_t Length() const { return m_length; }
  const char16_t* Direct() const { return m_direct; }

  char16_t At(int32_t index) {
    if (m_direct != nullptr) return m_direct[index];
    if (index < m_windowStart || index >= m_windowStart + m_windowLength) Refill(index);
    return m_window[index - m_windowStart];
  }

  // Calls piece(units, count) over consecutive pieces of a range already checked against the
  // length. A window never ends between the two halves of a surrogate pair.
  template <class Piece>
  void ForEachPiece(data::ZKRange range, Piece&& piece) {
    if (m_direct != nullptr) {
      if (range.length > 0) piece(m_direct + range.location, static_cast<int32_t>(range.length));
      return;
    }
    int64_t position = range.location;
    int64_t end = range.End();
    while (position < end) {
      int64_t count = end - position < kWindow ? end - position : kWindow;
      m_string->GetChars(m_window, {position, count});
      if (count > 1 && position + count < end && m_window[count - 1] >= 0xD800 && m_window[count - 1] < 0xDC00) --count;
      m_windowStart = static_cast<int32_t>(position);
      m_windowLength = static_cast<int32_t>(count);
      piece(m_window, static_cast<int32_t>(count));
      position += count;
    }
  }

 private:
  void Refill(int32_t index) {
    int32_t count = m_length - index < kWindow ? m_length - index : kWindow;
    m_string->GetChars(m_window, {index, count});
    m_windowStart = index;
    m_windowLength = count;
  }

  const data::IZKString* m_string;  // not retained: the caller keeps the string for the reader's life
  const char16_t* m_direct;
  int32_t m_length;
  int32_t m_windowStart = 0;
  int32_t m_windowLength = 0;
  char16_t m_window[kWindow];
};

}  // namespace kadrel::impl
