// The process-wide table of interned literals: every fixed text that the program turns into a
// string object becomes one immortal literal, found again by one hash lookup.
//
// The table has 1024 slots and stores at most 768 literals; the 769th distinct text ends the
// process with "Literal Cache overrun!". That is a budget for the whole library: intern only
// texts that become string objects. Any thread may add; a spin lock guards the table.
#pragma once

#include <cstdint>

namespace kadrel::data {
class IZKString;
}

namespace kadrel::impl {

class ZKLiteralCache {
 public:
  static constexpr int32_t kSlots = 1024;
  static constexpr int32_t kMaxEntries = 768;

  // The literal for a zero-terminated text of `length` bytes. The text is not copied and must
  // live as long as the process (a program constant); the first caller's pointer is kept.
  static data::IZKString* Add(const char* text, int32_t length);
  // Number of literals stored.
  static int32_t Count();
};

}  // namespace kadrel::impl

// The interned literal of a string constant, looked up once per use site.
#define KADREL_LITERAL(text)                                                                     \
  ([]() -> ::kadrel::data::IZKString* {                                                          \
    static ::kadrel::data::IZKString* const kadrelLiteral =                                      \
        ::kadrel::impl::ZKLiteralCache::Add("" text, static_cast<int32_t>(sizeof("" text) - 1)); \
    return kadrelLiteral;                                                                        \
  }())
