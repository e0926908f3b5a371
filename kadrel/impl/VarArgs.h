// The frame of every function of the foundation that passes its variable arguments on.
#pragma once

#include <cstdarg>

// Runs the statement after `last` with `arguments` started on the variable arguments that
// follow the parameter `last` of the enclosing function, ending them on every path (va_end
// must run in the function that called va_start, so this is a macro and not a guard object).
#define KADREL_WITH_VARARGS(arguments, last, ...) \
  do {                                            \
    va_list arguments;                            \
    va_start(arguments, last);                    \
    try {                                         \
      __VA_ARGS__;                                \
    } catch (...) {                               \
      va_end(arguments);                          \
      throw;                                      \
    }                                             \
    va_end(arguments);                            \
  } while (false)
