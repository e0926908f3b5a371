/*
 * Expands a printf-like format into an appender, piece by piece. FormatV scans the format, appends
 * literal runs and line breaks, and hands each conversion to Parser, which fills a Conversion. The
 * conversion character then selects the argument type to read and the writer: plain integers are
 * converted directly, other numbers go through snprintf with a rebuilt spec, and text and objects
 * go straight to the appender. Each argument must have the type its conversion reads, because the
 * list is consumed in order and nothing checks it.
 */
#include "kadrel/util/Format.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/data/StringFactories.h"

namespace kadrel::util {
namespace {

// Counts everything from the '%' to the conversion character, length modifiers included, and so
// bounds what is written to Conversion::text.
constexpr int kMaxConversionLength = 14;
constexpr char kBlanks[] = "                ";  // 16
constexpr char kNull[] = "(null)";

void AppendBlanks(data::IZKStringAppender* out, int64_t count) {
  // Appends in pieces of at most 16, so 40 blanks go out as 16, 16 and 8. A count of zero or less
  // appends nothing.
  while (count > 0) {
    int piece = count > 16 ? 16 : static_cast<int>(count);
    out->AppendASCII(kBlanks, piece);
    count -= piece;
  }
}

void AppendNull(data::IZKStringAppender* out) { out->AppendASCII(kNull, 6); }

// A demangled class name with a leading "class " dropped (the form some platforms give).
class DemangledName {
 public:
  explicit DemangledName(const std::type_info& type) {
    int status = 0;
    m_demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // When demangling fails, the name from type_info is used as it is.
    m_name = status == 0 && m_demangled != nullptr ? m_demangled : type.name();
    // Only m_name moves past the prefix; m_demangled must keep the start of the allocation for the
    // free in the destructor.
    if (std::strncmp(m_name, "class ", 6) == 0) m_name += 6;
  }
  DemangledName(const DemangledName&) = delete;
  DemangledName& operator=(const DemangledName&) = delete;
  ~DemangledName() { std::free(m_demangled); }
  const char* Text() const { return m_name; }

 private:
  char* m_demangled;
  const char* m_name;
};

void AppendClassName(data::IZKStringAppender* out, const std::type_info& type) {
  DemangledName name(type);
  out->AppendASCII(name.Text(), static_cast<int32_t>(std::strlen(name.Text())));
}

// Parsed conversion. The text for the runtime library is the conversion as written with
// its length modifiers rewritten: "l" means 32 bits here as on Windows, where long is 32 bits.
struct Conversion {
  char text[kMaxConversionLength + 4];  // without the modifiers until Finish()
  int textLength = 0;
  bool leftAlign = false;
  // -1 means not given, for the width and the precision alike.
  int32_t width = -1;
  int32_t precision = -1;
  int hCount = 0;
  int lCount = 0;
  char conversion = 0;
  // No flags, no precision, no zero padding: a width alone (blank padding) at most.
  bool plain = true;
};

[[noreturn]] void InvalidSpec() { base::ThrowIllegalArgument("Invalid format spec"); }

class Parser {
 public:
  explicit Parser(Conversion& spec) : m_spec(spec) { Keep('%'); }

  // Parses after the '%'; returns the position after the conversion character.
  const char* Parse(const char* cursor) {
    while (*cursor == ' ' || *cursor == '#' || *cursor == '+' || *cursor == '-') {
      if (*cursor == '-') m_spec.leftAlign = true;
      m_spec.plain = false;
      Keep(*cursor++);
    }
    if (*cursor == '*') base::ThrowIllegalArgument("'*' not supported as field width");
    // A leading zero is not taken as a flag above. Number keeps it in the text, where the runtime
    // library reads it as zero padding, so "%05d" has width 5 and is not plain.
    if (*cursor == '0') m_spec.plain = false;
    if (IsDigit(*cursor)) m_spec.width = Number(cursor);
    if (*cursor == '.') {
      m_spec.plain = false;
      Keep(*cursor++);
      if (*cursor == '*') base::ThrowIllegalArgument("'*' not supported as field precision");
      // A '.' without digits gives precision 0, so "%.s" appends no text.
      m_spec.precision = Number(cursor);
    }
    while (*cursor == 'h' || *cursor == 'l') {
      // Modifiers count towards the length limit but are not kept in the text; BuildRuntimeSpec
      // adds the ones it needs.
      Count();
      if (*cursor++ == 'h')
        ++m_spec.hCount;
      else
        ++m_spec.lCount;
    }
    // The format ended inside a conversion; going on would read past its terminator.
    if (*cursor == 0) InvalidSpec();
    Count();
    m_spec.conversion = *cursor;
    return cursor + 1;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  void Count() {
    // Runs before the character is stored, so an overlong conversion throws before it can overrun
    // the text.
    if (++m_length > kMaxConversionLength) InvalidSpec();
  }
  void Keep(char c) {
    Count();
    m_spec.text[m_spec.textLength++] = c;
  }
  // Advances the caller's cursor past the digits. The value stops at INT32_MAX, so 9999999999
  // yields 2147483647, while the text keeps the digits as written.
  int32_t Number(const char*& cursor) {
    int64_t value = 0;
    while (IsDigit(*cursor)) {
      value = value * 10 + (*cursor - '0');
      if (value > INT32_MAX) value = INT32_MAX;
      Keep(*cursor++);
    }
    return static_cast<int32_t>(value);
  }

  Conversion& m_spec;
  int m_length = 0;
};

// The conversion as the runtime library reads it: integers keep "h"/"hh" and get "ll" for 64 bits.
void BuildRuntimeSpec(const Conversion& spec, bool integer, char* text) {
  // The kept text has no terminator, so its length decides how much is copied.
  std::memcpy(text, spec.text, spec.textLength);
  char* out = text + spec.textLength;
  if (integer) {
    // A single 'l' adds nothing, because FormatV then reads a 32-bit int: "%5ld" becomes "%5d",
    // while "%5lld" keeps its "ll".
    if (spec.lCount >= 2) {
      *out++ = 'l';
      *out++ = 'l';
    } else if (spec.lCount == 0) {
      for (int i = 0; i < spec.hCount && i < 2; ++i) *out++ = 'h';
    }
  }
  *out++ = spec.conversion;
  *out = 0;
}

// The runtime library's text of an integer conversion without flags, precision or modifiers
// (the common case), written directly: the same text, without a call per conversion.
void AppendPlainInteger(data::IZKStringAppender* out, const Conversion& spec, uint64_t bits, bool wide) {
  // Room for the longest case, 64 bits in octal with 22 digits; a signed decimal needs at most 20
  // characters. The digits are filled in from the end.
  char digits[24];
  char* end = digits + sizeof(digits);
  char* cursor = end;
  bool negative = false;
  uint64_t magnitude = wide ? bits : static_cast<uint32_t>(bits);
  if (spec.conversion == 'd' || spec.conversion == 'i') {
    // Narrowing to 32 bits first restores the sign: FormatV passes -1 as 0xFFFFFFFF, which becomes
    // -1 again here.
    int64_t value = wide ? static_cast<int64_t>(bits) : static_cast<int32_t>(static_cast<uint32_t>(bits));
    negative = value < 0;
    // Negated as unsigned, since the smallest 64-bit value has no positive counterpart and
    // negating it as signed would overflow.
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  }
  unsigned base = spec.conversion == 'o' ? 8 : (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
  const char* symbols = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // The body runs at least once, so zero prints "0".
  do {
    *--cursor = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) *--cursor = '-';
  auto length = static_cast<int32_t>(end - cursor);
  // Padding goes on the left only; a '-' flag clears plain, so left-aligned numbers do not come
  // here.
  if (spec.width > length) AppendBlanks(out, spec.width - length);
  out->AppendASCII(cursor, length);
}

template <class Value>
void AppendNumber(data::IZKStringAppender* out, const Conversion& spec, bool integer, Value value) {
  char text[48];
  BuildRuntimeSpec(spec, integer, text);
  char buffer[256];
  int written = std::snprintf(buffer, sizeof(buffer), text, value);
  if (written < 0) return;
  // snprintf returns the length the full text would have, so the count is capped at what the
  // buffer holds: "%300d" appends 255 characters.
  out->AppendASCII(buffer, written > 255 ? 255 : written);
}

// Tests the precision before reading a unit, so text with a precision needs no terminator within
// that many units.
template <class Unit>
int64_t BoundedLength(const Unit* text, int32_t precision) {
  int64_t length = 0;
  while ((precision < 0 || length < precision) && text[length] != 0) ++length;
  return length;
}

// "s" text goes through AppendASCII, "S" text through AppendChars.
void AppendRun(data::IZKStringAppender* out, const char* text, int32_t length) { out->AppendASCII(text, length); }
void AppendRun(data::IZKStringAppender* out, const char16_t* text, int32_t length) { out->AppendChars(text, length); }

// The precision cuts the text first and the width pads what is left: "%-8.3s" with "abcdef" gives
// "abc" and five blanks. A null pointer prints without padding.
template <class Unit>
void AppendText(data::IZKStringAppender* out, const Conversion& spec, const Unit* text) {
  if (text == nullptr) return AppendNull(out);
  int64_t length = BoundedLength(text, spec.precision);
  int64_t pad = spec.width > length ? spec.width - length : 0;
  if (!spec.leftAlign) AppendBlanks(out, pad);
  AppendRun(out, text, static_cast<int32_t>(length));
  if (spec.leftAlign) AppendBlanks(out, pad);
}

}  // namespace

void FormatV(data::IZKStringAppender* out, const char* format, va_list arguments) {
  if (format == nullptr || out == nullptr) base::ThrowNullPtr();
  va_list ap;
  // Reads from a copy, so the caller's list is not advanced.
  va_copy(ap, arguments);
  // Ends the copy on every way out, including exceptions from the parser or the appender.
  struct EndList {
    va_list& list;
    ~EndList() { va_end(list); }
  } endList{ap};

  // Literal text from run up to cursor is still to be appended. It is flushed before a line break
  // or conversion, and run must then move past what was handled, or text would be repeated.
  const char* run = format;
  const char* cursor = format;
  for (;;) {
    char c = *cursor;
    if (c == 0) break;
    if (c == '\n') {
      if (cursor > run) out->AppendASCII(run, static_cast<int32_t>(cursor - run));
      out->AppendLineBreak();
      run = ++cursor;
      continue;
    }
    if (c != '%') {
      ++cursor;
      continue;
    }
    if (cursor > run) out->AppendASCII(run, static_cast<int32_t>(cursor - run));
    // Only a directly following '%' is an escape; "%5%" reaches the parser and ends as an invalid
    // spec.
    if (cursor[1] == '%') {
      const char16_t percent = u'%';
      out->AppendChars(&percent, 1);
      cursor += 2;
      run = cursor;
      continue;
    }
    Conversion spec;
    cursor = Parser(spec).Parse(cursor + 1);
    run = cursor;
    switch (spec.conversion) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (spec.lCount >= 2) {
          long long value = va_arg(ap, long long);
          if (spec.plain)
            AppendPlainInteger(out, spec, static_cast<uint64_t>(value), true);
          else
            AppendNumber(out, spec, true, value);
        } else {
          int value = va_arg(ap, int);
          // With 'h' the runtime library does the narrowing: "%hhd" with 300 prints 44.
          if (spec.plain && spec.hCount == 0)
            AppendPlainInteger(out, spec, static_cast<uint32_t>(value), false);
          else
            AppendNumber(out, spec, true, value);
        }
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        AppendNumber(out, spec, false, va_arg(ap, double));
        break;
      case 'p': {
        void* pointer = va_arg(ap, void*);
        if (pointer == nullptr)
          AppendNull(out);
        else
          AppendNumber(out, spec, false, pointer);
        break;
      }
      case 'c': {
        // The char arrives promoted to int, so the mask removes a sign extension: -23 becomes
        // 0xE9, not 0xFFE9. Width and flags have no effect on 'c' and 'C'.
        char16_t unit = static_cast<char16_t>(static_cast<unsigned>(va_arg(ap, int)) & 0xFFu);
        out->AppendChars(&unit, 1);
        break;
      }
      case 'C': {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned>(va_arg(ap, int)) & 0xFFFFu);
        out->AppendChars(&unit, 1);
        break;
      }
      case 's':
        AppendText(out, spec, va_arg(ap, const char*));
        break;
      case 'S':
        AppendText(out, spec, va_arg(ap, const char16_t*));
        break;
      case '@': {
        // A cast from void* adjusts no address, so the caller must pass the IZKType pointer
        // itself, not one to a derived class or another base.
        auto* object = static_cast<const IZKType*>(va_arg(ap, const void*));
        if (object == nullptr)
          AppendNull(out);
        else
          object->Describe(out);
        break;
      }
      case '&': {
        auto* object = static_cast<const IZKBase*>(va_arg(ap, const void*));
        if (object == nullptr)
          AppendNull(out);
        else
          AppendClassName(out, typeid(*object));
        break;
      }
      case 'n':
        // Accepted and consumed; never written through.
        (void)va_arg(ap, void*);
        break;
      default:
        InvalidSpec();
    }
  }
  // Appends the literal text after the last conversion or line break.
  if (cursor > run) out->AppendASCII(run, static_cast<int32_t>(cursor - run));
}

void Format(data::IZKStringAppender* out, const char* format, ...) { KADREL_FORMAT_VARARGS(out, format); }

const data::IZKString* ClassName(const std::type_info& type) {
  // Owns the demangled buffer, so it must stay alive until the string has been made.
  DemangledName name(type);
  return data::StringFromUTF8(name.Text());
}

}  // namespace kadrel::util
