/*
 * Allocates, hashes and compares immutable strings whose units lie directly behind a 20-byte
 * header in the same block. Create and CreateUnset allocate that block, while Adopt builds the
 * header in front of units that are already in place; each of them writes the terminating zero.
 * Equality and hashing share the cached hash, in which 0 means not yet computed.
 */
#include "kadrel/data/UTF16String.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "kadrel/base/Throw.h"
#include "kadrel/impl/ZKASCIIWrapper.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::data {

// The fields end at byte 20, but 8-byte alignment rounds the size up to 24. The units thus begin
// inside the object's tail padding, and kHeaderBytes must be used instead of sizeof.
static_assert(sizeof(UTF16String) == 24, "the header of a UTF16String must stay 20 bytes before its units");

size_t UTF16String::BlockBytesFor(int32_t count) {
  size_t bytes = kHeaderBytes + sizeof(char16_t) * (static_cast<size_t>(count) + 1);
  // A count of 0 needs 20 + 2 = 22 bytes, less than the object itself, so it is raised to 24; a
  // count of 1 needs exactly 24.
  return bytes < sizeof(UTF16String) ? sizeof(UTF16String) : bytes;
}

UTF16String* UTF16String::CreateUnset(int32_t count) {
  if (count < 0) base::ThrowBadLength(count, nullptr);
  auto* string = new (ZKMemory::operator new(BlockBytesFor(count))) UTF16String(count);
  string->WritableUnits()[count] = 0;
  return string;
}

UTF16String* UTF16String::Create(const char16_t* units, int32_t count) {
  base::CheckLength(count, units);
  UTF16String* string = CreateUnset(count);
  if (count > 0) std::memcpy(string->WritableUnits(), units, sizeof(char16_t) * count);
  return string;
}

// The constructor fills in the header fields and leaves the units alone. The block must have room
// for the zero behind them.
UTF16String* UTF16String::Adopt(void* block, int32_t count) {
  auto* string = new (block) UTF16String(count);
  string->WritableUnits()[count] = 0;
  return string;
}

const char* UTF16String::UTF8String() const { return CString(util::UTF8::Instance()); }

uint32_t UTF16String::Hash() const {
  // Relaxed order is enough: the units do not change once shared, so threads that race here
  // compute and store the same value.
  uint32_t hash = m_hash.load(std::memory_order_relaxed);
  if (hash == 0) {
    hash = HashUnits(Units(), m_length);
    m_hash.store(hash, std::memory_order_relaxed);
  }
  return hash;
}

bool UTF16String::Equals(const IZKType* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  // The two kinds that meet here nearly always, told apart by their exact type: a cast to
  // them would search the class hierarchy at each comparison.
  const std::type_info& type = typeid(*other);
  if (type == typeid(UTF16String)) {
    auto* string = static_cast<const UTF16String*>(other);
    if (string->m_length != m_length) return false;
    uint32_t mine = m_hash.load(std::memory_order_relaxed);
    uint32_t theirs = string->m_hash.load(std::memory_order_relaxed);
    // Cached hashes can prove two strings different but not equal, so equal or missing ones still
    // lead to the comparison of units.
    if (mine != 0 && theirs != 0 && mine != theirs) return false;
    return std::memcmp(Units(), string->Units(), sizeof(char16_t) * m_length) == 0;
  }
  if (type == typeid(impl::ZKLiteral)) {
    auto* literal = static_cast<const impl::ZKLiteral*>(other);
    if (literal->Length() != m_length) return false;
    const char16_t* units = Units();
    const char* bytes = literal->Bytes();
    for (int32_t i = 0; i < m_length; ++i) {
      // Widened through unsigned char, since a signed byte above 127 would extend to a unit such
      // as 0xFFE9 instead of 0x00E9.
      if (units[i] != static_cast<char16_t>(static_cast<unsigned char>(bytes[i]))) return false;
    }
    return true;
  }
  return IZKString::Equals(other);
}

}  // namespace kadrel::data
