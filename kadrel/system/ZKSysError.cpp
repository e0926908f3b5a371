/*
 * Turns an error code into a message and throws the exception class that fits it. Each thrower
 * formats the caller's text, appends the code with the system's or the runtime library's
 * description, and hands the result to the switch for its domain, Win32 or Posix. The two domains
 * number their errors differently, so a code must go to the thrower of the domain it came from.
 */
#include "kadrel/system/ZKSysError.h"

#include <cerrno>
#include <cstring>

#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/io/ZKFileErrors.h"
#include "kadrel/util/Format.h"
#include "win32posix/win32.h"

namespace kadrel::system {
namespace {

constexpr const char* kWin32 = "Win32";
constexpr const char* kPosix = "Posix";
constexpr int32_t kTextUnits = 512;

[[noreturn]] void ThrowWin32Class(int32_t code, const data::IZKString* message) {
  // Several codes share one class, so a handler that needs the exact cause reads the code: 2 and 3
  // both arrive as ZKFileNotFound. ZKTimeOut is given the message alone, so there the number is
  // passed on just in the text.
  switch (code) {
    case 2:
    case 3:
    case 15:
    case 18:
    case 53:
    case 67:
    case 161:
    case 206:
      throw io::ZKFileNotFound(message, kWin32, code);
    case 5:
      throw ZKAccessDenied(message, kWin32, code);
    case 80:
    case 183:
      throw io::ZKFileExists(message, kWin32, code);
    case 112:
      throw io::ZKDiskFull(message, kWin32, code);
    case 10060:
      throw io::ZKTimeOut(message);
    default:
      throw ZKSysError(message, kWin32, code);
  }
}

[[noreturn]] void ThrowPosixClass(int32_t number, const data::IZKString* message) {
  // This switch has no time-out case; such a number ends up as a plain ZKSysError.
  switch (number) {
    case 2:
    case 20:
      throw io::ZKFileNotFound(message, kPosix, number);
    case 13:
      throw ZKAccessDenied(message, kPosix, number);
    case 17:
      throw io::ZKFileExists(message, kPosix, number);
    case 28:
      throw io::ZKDiskFull(message, kPosix, number);
    default:
      throw ZKSysError(message, kPosix, number);
  }
}

void AppendWin32Suffix(impl::UTF16Builder* builder, int32_t code) {
  char16_t text[kTextUnits];
  Win32ErrorText(code, text, kTextUnits);
  util::Format(builder, " <%d: %S>", code, text);
}

}  // namespace

// A null buffer or a size below 1 leaves everything untouched; otherwise the result is terminated.
// The fallback is cut to fit: size 3 gives N/ and size 1 an empty text.
void Win32ErrorText(int32_t code, char16_t* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  // Inserts are ignored because no arguments are supplied for placeholders in the system's texts.
  DWORD units =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, static_cast<DWORD>(size), nullptr);
  if (units == 0 || static_cast<int32_t>(units) >= size) {
    const char16_t notAvailable[] = u"N/A";
    int32_t count = size < 4 ? size - 1 : 3;
    for (int32_t i = 0; i < count; ++i) buffer[i] = notAvailable[i];
    buffer[count] = 0;
    return;
  }
  while (units > 0 && (buffer[units - 1] == u'\r' || buffer[units - 1] == u'\n')) --units;
  // A text of 6 units ending in a carriage return and a line feed is cut to 4 by the loop above.
  buffer[units] = 0;
}

const char* PosixErrorText(int32_t number) {
  if (number <= 0) return "N/A";
  const char* text = std::strerror(number);
  // Numbers outside the runtime library's table have a made-up "Unknown error N" text.
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return "N/A";
  return text;
}

void ThrowWin32Error(const char* function, int32_t code) {
  impl::UTF16BuilderT<255> builder;
  util::Format(&builder, "%s() failed", function);
  AppendWin32Suffix(&builder, code);
  // The reference owns the new string and gives it back when the throw below unwinds this
  // function.
  ZKRef<data::IZKString> message(builder.CreateString());
  ThrowWin32Class(code, message.Get());
}

void ThrowWin32ErrorFormat(int32_t code, const char* format, ...) {
  impl::UTF16BuilderT<255> builder;
  KADREL_FORMAT_VARARGS(&builder, format);
  AppendWin32Suffix(&builder, code);
  ZKRef<data::IZKString> message(builder.CreateString());
  ThrowWin32Class(code, message.Get());
}

void ThrowPosixError(const char* function, int32_t number) {
  impl::UTF16BuilderT<255> builder;
  util::Format(&builder, "%s() failed <%d: %s>", function, number, PosixErrorText(number));
  ZKRef<data::IZKString> message(builder.CreateString());
  ThrowPosixClass(number, message.Get());
}

// Call this directly after the failing function, since any library call in between may change
// errno.
void ThrowErrno(const char* function) { ThrowPosixError(function, errno); }

void ThrowPosixErrorFormat(int32_t number, const char* format, ...) {
  impl::UTF16BuilderT<255> builder;
  KADREL_FORMAT_VARARGS(&builder, format);
  util::Format(&builder, " <%d: %s>", number, PosixErrorText(number));
  ZKRef<data::IZKString> message(builder.CreateString());
  ThrowPosixClass(number, message.Get());
}

}  // namespace kadrel::system
