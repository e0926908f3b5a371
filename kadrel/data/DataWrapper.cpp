/*
 * Owns a block of memory together with the allocator that frees it. New and Create both go through
 * Make, which checks the arguments before building, so when it throws the caller still owns the
 * bytes.
 */
#include "kadrel/data/DataWrapper.h"

#include "kadrel/base/IZKAllocator.h"
#include "kadrel/base/Throw.h"

namespace kadrel::data {

DataWrapper::DataWrapper(void* bytes, int64_t length, base::IZKAllocator* allocator)
    : m_allocator(IZKType::Retain(allocator)), m_length(length), m_bytes(bytes) {}

// The reference retained by the constructor keeps the allocator alive for this call.
DataWrapper::~DataWrapper() { m_allocator->Free(m_bytes); }

DataWrapper* DataWrapper::Make(void* bytes, int64_t length, base::IZKAllocator* allocator) {
  base::CheckLength(length, bytes);
  if (allocator == nullptr) base::ThrowNullPtr();
  return new DataWrapper(bytes, length, allocator);
}

DataWrapper* DataWrapper::New(void* bytes, int64_t length, base::IZKAllocator* allocator) {
  return IZKType::AutoRelease(Make(bytes, length, allocator));
}

void DataWrapper::Create(DataWrapper** out, void* bytes, int64_t length, base::IZKAllocator* allocator) {
  // Checked before Make, so a null `out` cannot strand a wrapper that has already taken the bytes.
  if (out == nullptr) base::ThrowNullPtr();
  *out = Make(bytes, length, allocator);
}

}  // namespace kadrel::data
