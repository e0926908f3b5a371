/*
 * Turns optional text arguments into owned copies, presence tests and C strings, finds host
 * records and writes log lines, so that a command can pass an absent text along without testing
 * for null at each use.
 */
#include "Commands/CommandSupport.h"

#include <cstdarg>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/ZorbelException.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/Log.h"

namespace quaxo::commands {

TextRef CopyText(const kadrel::data::IZKString* text) {
  if (text == nullptr) return TextRef();
  return TextRef(static_cast<const kadrel::data::IZKString*>(text->Clone()));
}

bool HasText(const kadrel::data::IZKString* text) { return text != nullptr && !kadrel::data::IsEmpty(text); }

// Two spaces pass HasText but fail here, because Trim leaves an empty string.
bool HasNonBlankText(const kadrel::data::IZKString* text) {
  return text != nullptr && !kadrel::data::IsEmpty(kadrel::data::Trim(text));
}

const char* Utf8OrNull(const kadrel::data::IZKString* text) { return text == nullptr ? nullptr : text->UTF8String(); }

ExtensionRecord* FindRecordOrThrow(IAppServices* appServices, const kadrel::data::IZKString* extensionId) {
  ExtensionRecord* record = appServices->FindRecordById(Utf8OrNull(extensionId));
  internal::CheckOrThrow(record != nullptr, ZorbelErrorCode_extensionNotFound, "Extension not found: %@", extensionId);
  return record;
}

void LogLine(int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  try {
    kadrel::util::DefaultLog()->Log(level, format, arguments);
  } catch (...) {
  }
  // Placed after the handler so that it also runs when Log throws; va_start needs its va_end in
  // the same function.
  va_end(arguments);
}

}  // namespace quaxo::commands
