/*
 * Creates sizes from number objects or plain integers, with both forms sharing one set of checks.
 * The integer form boxes its values and calls the object form, so a negative value is refused
 * there too.
 */
#include "Extension/Size.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/Int.h"

namespace quaxo::extension {

Size* Size::New(kadrel::data::IZKNumber* height, kadrel::data::IZKNumber* width) {
  if (height == nullptr || width == nullptr) kadrel::base::ThrowNullPtr();
  // Nulls are ruled out first because the sign tests call into the objects. Zero is accepted.
  if (height->Int64() < 0) kadrel::base::ThrowIllegalArgument("height is %d must be >= 0", height->Int());
  if (width->Int64() < 0) kadrel::base::ThrowIllegalArgument("width is %d must be >= 0", width->Int());
  return AutoRelease(new Size(height, width));
}

Size* Size::New(int32_t height, int32_t width) {
  return New(kadrel::data::Int::FromInt32(height), kadrel::data::Int::FromInt32(width));
}

Size::Size(kadrel::data::IZKNumber* height, kadrel::data::IZKNumber* width)
    : m_height(Retain(height)), m_width(Retain(width)) {}

Size::~Size() = default;

}  // namespace quaxo::extension
