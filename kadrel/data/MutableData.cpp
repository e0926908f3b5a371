/*
 * Holds one heap block that SetLength alone allocates, grows and shrinks. A new buffer has a null
 * block until it gets a length above zero, so the copying methods handle length zero apart.
 */
#include "kadrel/data/MutableData.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/Data.h"

namespace kadrel::data {

MutableData* MutableData::New(int64_t length) {
  auto* data = new MutableData();
  try {
    data->SetLength(length);
  } catch (...) {
    IZKType::Release(data);
    throw;
  }
  return IZKType::AutoRelease(data);
}

MutableData::~MutableData() { std::free(m_bytes); }

IZKData* MutableData::Clone() const { return Data::Create(m_bytes, m_length); }

void MutableData::SetLength(int64_t length) {
  if (length < 0) base::ThrowNegativeSize();
  if (length == m_length) return;
  // Growing from 16 to 17 bytes reallocates to 32. A block of 64 is kept at length 32 but cut to
  // 32 at length 31.
  if (m_capacity < length || length < m_capacity / 2) {
    const int64_t capacity =
        length == 0 ? 0 : std::max<int64_t>(16, static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(length))));
    m_bytes = base::CheckedRealloc(m_bytes, static_cast<size_t>(capacity));
    m_capacity = capacity;
  }
  // Clears bytes left over from an earlier, longer length as well as newly allocated ones.
  if (length > m_length) std::memset(static_cast<char*>(m_bytes) + m_length, 0, static_cast<size_t>(length - m_length));
  m_length = length;
}

void MutableData::GetBytes(void* buffer) const {
  if (m_length == 0) return;
  if (buffer == nullptr) base::ThrowNullPtr();
  std::memcpy(buffer, m_bytes, static_cast<size_t>(m_length));
}

char* MutableData::CopyCString() const {
  // The extra zeroed byte is the terminator.
  auto* copy = static_cast<char*>(base::CheckedCalloc(static_cast<size_t>(m_length) + 1));
  if (m_length > 0) std::memcpy(copy, m_bytes, static_cast<size_t>(m_length));
  return copy;
}

}  // namespace kadrel::data
