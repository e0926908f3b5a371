/*
 * Escapes in a single pass over the UTF-16 units, appending either an entity or the unit itself to
 * a builder. Output is not scanned again, so the "&" of an added entity stays as it is, but input
 * that is already escaped is escaped once more: "&lt;" becomes "&amp;lt;".
 */
#include "Utility/XmlEscape.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/UTF16Builder.h"

namespace quaxo::utility {

namespace {

void AppendEntity(kadrel::impl::UTF16Builder& builder, const char* entity) {
  int32_t length = 0;
  while (entity[length] != '\0') ++length;
  builder.AppendASCII(entity, length);
}

}  // namespace

const kadrel::data::IZKString* XmlEscape(const kadrel::data::IZKString* text) {
  if (text == nullptr) kadrel::base::ThrowNullPtr();
  const char16_t* units = text->WideCString();
  int32_t length = text->Length();
  kadrel::impl::UTF16BuilderT<255> builder;
  // A lower bound, since a unit yields at least one: "a<b" grows from 3 units to 6.
  builder.Reserve(length);
  for (int32_t i = 0; i < length; ++i) {
    switch (units[i]) {
      case u'"':
        AppendEntity(builder, "&quot;");
        break;
      case u'&':
        AppendEntity(builder, "&amp;");
        break;
      case u'\'':
        AppendEntity(builder, "&apos;");
        break;
      case u'<':
        AppendEntity(builder, "&lt;");
        break;
      case u'>':
        AppendEntity(builder, "&gt;");
        break;
      default:
        // Surrogate halves pass through here one by one and stay in order.
        builder.AppendChars(&units[i], 1);
        break;
    }
  }
  return builder.NewString();
}

}  // namespace quaxo::utility
