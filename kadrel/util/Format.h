// The printf-like formatter behind every message, log line and formatted string.
//
// Standard conversions d i o u x X e E f g G p go to the runtime library's bounded formatting
// one at a time; "s" (8-bit text), "S" (UTF-16 text), "c", "C", "@" (an object's Describe) and
// "&" (an object's class name) are written by the formatter. A null pointer for p s S @ & prints
// "(null)". A newline of the format is written as CR LF. "l" keeps its 32-bit meaning; "ll"
// reads 64 bits. '*' widths and precisions, other length modifiers and unknown conversions throw
// ZKIllegalArgument; what was appended before stays in the appender.
//
// "@" takes a kadrel::IZKType pointer and "&" any kadrel::IZKBase pointer (objects, exceptions),
// passed as the interface pointer. Keeps no state: any thread may format into its own appender.
#pragma once

#include <cstdarg>
#include <typeinfo>

#include "kadrel/impl/VarArgs.h"

namespace kadrel::data {
class IZKStringAppender;
class IZKString;
}  // namespace kadrel::data

namespace kadrel::util {

void FormatV(data::IZKStringAppender* out, const char* format, va_list arguments);
void Format(data::IZKStringAppender* out, const char* format, ...);
// The class name ("kadrel::data::MutableString") as an autoreleased string.
const data::IZKString* ClassName(const std::type_info& type);

}  // namespace kadrel::util

// Formats the variable arguments after `format` of the enclosing function into `out`, ending
// the argument list on every path.
#define KADREL_FORMAT_VARARGS(out, format) \
  KADREL_WITH_VARARGS(kadrelArguments, format, ::kadrel::util::FormatV(out, format, kadrelArguments))
