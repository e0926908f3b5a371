/*
 * Two factories that differ only in ownership: both compare with 0.0 first, which -0.0 also
 * matches and NaN does not, before allocating anything.
 */
#include "kadrel/data/Double.h"

#include "kadrel/data/Int.h"
#include "kadrel/util/Format.h"

namespace kadrel::data {

IZKNumber* Double::FromDouble(double value) {
  if (value == 0.0) return Int::FromInt32(0);
  return IZKType::AutoRelease(new Double(value));
}

IZKNumber* Double::Create(double value) {
  if (value == 0.0) return Int::FromInt32(0);
  return new Double(value);
}

void Double::Describe(IZKStringAppender* out) const { util::Format(out, "%f", m_value); }

}  // namespace kadrel::data
