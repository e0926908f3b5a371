/*
 * Gives every byte buffer its equality, hash and text form, all worked out through the virtual
 * Bytes and Length, so buffers of different classes with the same content match.
 */
#include "kadrel/data/IZKData.h"

#include <cstring>

#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/util/Format.h"

namespace kadrel::data {

bool IZKData::Equals(const IZKType* other) const {
  if (other == this) return true;
  auto* data = dynamic_cast<const IZKData*>(other);
  if (data == nullptr || data->Length() != Length()) return false;
  // Length is tested first so that memcmp does not receive the pointers of empty buffers, which
  // may be null.
  return Length() == 0 || std::memcmp(data->Bytes(), Bytes(), static_cast<size_t>(Length())) == 0;
}

uint32_t IZKData::Hash() const {
  auto* bytes = static_cast<const uint8_t*>(Bytes());
  int64_t count = Length() < 16 ? Length() : 16;
  uint32_t h = 0;
  for (int64_t i = 0; i < count; ++i) {
    h = (h << 4) + bytes[i];
    // The top four bits are folded into bits 4 to 7 and cleared, so the next shift by 4 loses
    // nothing.
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

void IZKData::Describe(IZKStringAppender* out) const {
  auto* b = static_cast<const uint8_t*>(Bytes());
  int64_t length = Length();
  IZKType::Describe(out);
  util::Format(out, " { length = %u, bytes = 0x", static_cast<uint32_t>(length));
  auto eight = [out](const uint8_t* p) {
    util::Format(out, "%02x%02x%02x%02x%02x%02x%02x%02x", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  };
  // At exactly 24 bytes the three groups of eight cover everything without overlap; longer buffers
  // lose their middle.
  if (length < 24) {
    for (int64_t i = 0; i < length; ++i) util::Format(out, "%02x", b[i]);
  } else {
    eight(b);
    eight(b + 8);
    out->AppendASCII(" ... ", 5);
    eight(b + length - 8);
  }
  out->AppendASCII("}", 1);
}

}  // namespace kadrel::data
