// An immutable byte buffer. Equality, hash and description are shared by every data class:
// equal when the other is data of the same length and bytes; the hash reads at most 16 bytes.
#pragma once

#include <cstdint>

#include "kadrel/util/IZKCloning.h"

namespace kadrel::data {

class IZKData : public util::IZKCloning {
 public:
  IZKData* Clone() const override = 0;
  virtual const void* Bytes() const = 0;
  virtual int64_t Length() const = 0;

  bool Equals(const IZKType* other) const override;
  // The ELF hash of the first 16 bytes.
  uint32_t Hash() const override;
  // "<%& %#p> { length = %u, bytes = 0x...}", long buffers shortened with " ... ".
  void Describe(IZKStringAppender* out) const override;
};

}  // namespace kadrel::data
