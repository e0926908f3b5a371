/*
 * Implements what the string classes share on top of Length, GetChars and DirectChars: hashing,
 * equality and encoding. Hashing and equality use a string's own UTF-16 units when it has them and
 * read it piecewise otherwise; both routes must agree, or equal strings of different classes would
 * miss each other in a hash table. GetCString and CString both go through Encode, which copies the
 * range out and leaves the conversion to the encoding.
 */
#include "kadrel/data/IZKString.h"

#include <cstring>
#include <memory>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Malloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/util/IZKEncoding.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::data {
namespace {

// Bytes of a terminating zero in the encoding: one unit.
int64_t TerminatorBytes(const util::IZKEncoding* encoding) { return encoding->IsASCIICompatible() ? 1 : 2; }

// The string hash of a text of n units: h = n, then h * 257 + unit over the taken units (all,
// or the first 8 and the last 8 when n is above 16), then h + (h << (n mod 32)).
template <class Unit>
uint32_t HashTaken(const Unit* head, const Unit* lastEight, int32_t count) {
  // For the units of "ab", h starts at 2, becomes 2 * 257 + 97 = 611, then 611 * 257 + 98 =
  // 157125, and the last step adds h shifted left by 2, giving 785625.
  auto n = static_cast<uint32_t>(count);
  uint32_t h = n;
  int32_t headCount = lastEight == nullptr ? count : 8;
  for (int32_t i = 0; i < headCount; ++i) h = h * 257 + head[i];
  if (lastEight != nullptr)
    for (int32_t i = 0; i < 8; ++i) h = h * 257 + lastEight[i];
  // The remainder keeps the shift below 32, since shifting a 32-bit value by its full width or
  // more is undefined.
  return h + (h << (n % 32));
}

template <class Unit>
uint32_t HashOfUnits(const Unit* units, int32_t count) {
  // Beyond 16 units the two windows cannot overlap, and texts that differ only between them hash
  // alike, so Equals must decide.
  return HashTaken(units, count > 16 ? units + count - 8 : nullptr, count);
}

}  // namespace

uint32_t IZKString::HashUnits(const char16_t* units, int32_t count) { return HashOfUnits(units, count); }

uint32_t IZKString::HashBytes(const char* bytes, int32_t count) {
  // Bytes are read as unsigned so that 0xE9 counts as 233, as the UTF-16 unit of the same value
  // does; with signed char the two hashes would differ.
  return HashOfUnits(reinterpret_cast<const unsigned char*>(bytes), count);
}

uint32_t IZKString::HashOf(const IZKString* string) {
  const char16_t* direct = string->DirectChars();
  int32_t count = string->Length();
  if (direct != nullptr) return HashUnits(direct, count);
  // Sixteen units always suffice: a short text fits whole, and a longer one needs two windows of
  // eight. For 20 units these are 0 to 7 and 12 to 19.
  char16_t taken[16];
  if (count > 16) {
    string->GetChars(taken, {0, 8});
    string->GetChars(taken + 8, {count - 8, 8});
    return HashTaken(taken, taken + 8, count);
  }
  string->GetChars(taken, {0, count});
  return HashUnits(taken, count);
}

bool IZKString::Equals(const IZKType* other) const {
  if (other == this) return true;
  auto* string = dynamic_cast<const IZKString*>(other);
  if (string == nullptr) return false;
  int32_t length = Length();
  if (string->Length() != length) return false;
  const char16_t* mine = DirectChars();
  const char16_t* theirs = string->DirectChars();
  if (mine != nullptr && theirs != nullptr) return std::memcmp(mine, theirs, sizeof(char16_t) * length) == 0;
  impl::StringReader left(this);
  impl::StringReader right(string);
  for (int32_t i = 0; i < length; ++i)
    if (left.At(i) != right.At(i)) return false;
  return true;
}

uint32_t IZKString::Hash() const { return HashOf(this); }

void IZKString::Describe(IZKStringAppender* out) const { out->AppendString(this); }

int64_t IZKString::Encode(ZKRange range, const util::IZKEncoding* encoding, uint8_t replacement, void* buffer,
                          int64_t size, int64_t* bytesWritten) const {
  // The range is checked before its length is used to size the temporary array.
  base::CheckRange(range, Length());
  if (encoding == nullptr) base::ThrowNullPtr();
  std::unique_ptr<char16_t[]> units(new char16_t[range.length > 0 ? range.length : 1]);
  GetChars(units.get(), range);
  return encoding->EncodeChars(units.get(), range.length, replacement, buffer, size, bytesWritten);
}

bool IZKString::GetCString(char* buffer, int64_t size, const util::IZKEncoding* encoding) const {
  if (buffer == nullptr || encoding == nullptr) base::ThrowNullPtr();
  int64_t terminator = TerminatorBytes(encoding);
  // With a two-byte terminator and a one-byte buffer there is room for a single zero only, and the
  // call reports failure.
  if (size < terminator) {
    if (size > 0) buffer[0] = 0;
    return false;
  }
  int64_t written = 0;
  // Holding back the terminator's bytes keeps the memset below inside the buffer: with size 4 and
  // a one-byte terminator, Encode gets 3 bytes and the zero lands at index 3 at the latest.
  int64_t consumed = Encode({0, Length()}, encoding, 0, buffer, size - terminator, &written);
  std::memset(buffer + written, 0, static_cast<size_t>(terminator));
  return consumed == Length();
}

const char* IZKString::CString(const util::IZKEncoding* encoding) const {
  if (encoding == nullptr) base::ThrowNullPtr();
  int64_t terminator = TerminatorBytes(encoding);
  // Room is reserved for the longest possible encoding, so a short count from Encode is treated as
  // a failure, not a reason to retry with more space.
  int64_t size = encoding->MaxEncodedSize(Length()) + terminator;
  auto* bytes = static_cast<char*>(base::AllocateAutoreleased(static_cast<size_t>(size), base::Malloc::Instance()));
  int64_t written = 0;
  if (Encode({0, Length()}, encoding, 0, bytes, size - terminator, &written) != Length())
    base::ThrowException("IZKString::CString failed");
  return bytes;
}

const char* IZKString::UTF8String() const { return CString(util::UTF8::Instance()); }

const char16_t* IZKString::WideCString() const {
  int32_t length = Length();
  auto* units = static_cast<char16_t*>(
      base::AllocateAutoreleased(sizeof(char16_t) * (static_cast<size_t>(length) + 1), base::Malloc::Instance()));
  GetChars(units, {0, length});
  return units;
}

void IZKStringAppender::AppendString(const IZKString* string) {
  if (string == nullptr) base::ThrowNullPtr();
  AppendRange(string, {0, string->Length()});
}

}  // namespace kadrel::data
