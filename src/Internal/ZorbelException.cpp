/*
 * Builds the library's exceptions from a code and a format string. The three throwing functions
 * each format into a local builder and end in Raise, which turns the text into a string and
 * throws.
 */
#include "Internal/ZorbelException.h"

#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/util/Format.h"

namespace quaxo::internal {
namespace {

// The message is owned rather than autoreleased: the exception may be raised where no pool
// is pushed.
[[noreturn]] void Raise(ZorbelErrorCode code, kadrel::impl::UTF16Builder& text) {
  kadrel::ZKRef<kadrel::data::IZKString> message(text.CreateString());
  throw ZorbelException(code, message.Get());
}

}  // namespace

ZorbelException::ZorbelException(ZorbelErrorCode code, const kadrel::data::IZKString* message)
    : kadrel::base::ZKException(message), m_code(code) {}

// For callers that are variadic themselves; ending `arguments` remains their task.
void ThrowZorbelExceptionV(ZorbelErrorCode code, const char* format, va_list arguments) {
  kadrel::impl::UTF16BuilderT<255> text;
  kadrel::util::FormatV(&text, format, arguments);
  Raise(code, text);
}

void ThrowZorbelException(ZorbelErrorCode code, const char* format, ...) {
  kadrel::impl::UTF16BuilderT<255> text;
  KADREL_FORMAT_VARARGS(&text, format);
  Raise(code, text);
}

void CheckOrThrow(bool condition, ZorbelErrorCode code, const char* format, ...) {
  // Tested before any formatting, so a check that holds costs no message. The caller's arguments
  // are evaluated either way.
  if (condition) return;
  kadrel::impl::UTF16BuilderT<255> text;
  KADREL_FORMAT_VARARGS(&text, format);
  Raise(code, text);
}

}  // namespace quaxo::internal
