// A size in pixels of an extension's window.
#pragma once

#include "Extension/IExtension.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

class Size final : public IExtension::ISize {
 public:
  // Autoreleased; retains both numbers. Null throws ZKNullPtr; a negative height throws
  // ZKIllegalArgument "height is %d must be >= 0", else a negative width "width is %d must be >= 0".
  static Size* New(kadrel::data::IZKNumber* height, kadrel::data::IZKNumber* width);
  // The same from plain numbers.
  static Size* New(int32_t height, int32_t width);

  kadrel::data::IZKNumber* GetHeight() const override { return m_height.Get(); }
  kadrel::data::IZKNumber* GetWidth() const override { return m_width.Get(); }

 private:
  Size(kadrel::data::IZKNumber* height, kadrel::data::IZKNumber* width);
  ~Size() override;

  kadrel::ZKRef<kadrel::data::IZKNumber> m_height;
  kadrel::ZKRef<kadrel::data::IZKNumber> m_width;
};

}  // namespace quaxo::extension
