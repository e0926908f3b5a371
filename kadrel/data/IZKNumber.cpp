/*
 * Settles equality between numbers of different classes by choosing one common type for both sides
 * before comparing.
 */
#include "kadrel/data/IZKNumber.h"

#include <cmath>

namespace kadrel::data {

bool IZKNumber::Equals(const IZKType* other) const {
  if (other == this) return true;
  auto* number = dynamic_cast<const IZKNumber*>(other);
  if (number == nullptr) return false;
  if (IsDouble() || number->IsDouble()) {
    double mine = Double();
    double theirs = number->Double();
    // NaN is unequal to itself under ==, so two NaN objects match only through the explicit test.
    return (std::isnan(mine) && std::isnan(theirs)) || mine == theirs;
  }
  if (IsSigned() || number->IsSigned()) return Int64() == number->Int64();
  if (IsUnsigned() || number->IsUnsigned()) return Uint64() == number->Uint64();
  return false;
}

}  // namespace kadrel::data
