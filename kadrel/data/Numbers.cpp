// Int and Uint, one file: they share the hash rule and the pre-built tables.
#include <cstdio>
#include <new>

#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/Uint.h"
#include "kadrel/impl/Immortal.h"

namespace kadrel::data {
namespace {

// A table of Count consecutive numbers starting at First, built together and shared by every
// caller that asks for one of them.
template <class Number, class Value, int First, int Count>
class PrebuiltNumbers {
 public:
  PrebuiltNumbers() {
    for (int i = 0; i < Count; ++i) new (&m_numbers[i]) impl::Immortal<Number>(static_cast<Value>(First + i));
  }
  Number* Find(Value value) {
    // Unsigned subtraction lets one comparison check both ends. With First -1 and Count 11, -1
    // gives offset 0 and 9 gives 10, while -2 wraps to a huge offset and yields null.
    uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(static_cast<int64_t>(First));
    if (offset >= static_cast<uint64_t>(Count)) return nullptr;
    return std::launder(reinterpret_cast<impl::Immortal<Number>*>(&m_numbers[offset]))->Get();
  }

 private:
  // Raw aligned storage lets each number be constructed in place with its own value, and no
  // destructor runs for them at exit.
  struct alignas(impl::Immortal<Number>) Slot {
    unsigned char bytes[sizeof(impl::Immortal<Number>)];
  };
  Slot m_numbers[Count];
};

PrebuiltNumbers<Int, int64_t, -1, 11>& PrebuiltInts() {
  static PrebuiltNumbers<Int, int64_t, -1, 11> numbers;
  return numbers;
}

PrebuiltNumbers<Uint, uint64_t, 0, 10>& PrebuiltUints() {
  static PrebuiltNumbers<Uint, uint64_t, 0, 10> numbers;
  return numbers;
}

template <class Value>
void DescribeNumber(IZKStringAppender* out, const char* format, Value value) {
  char buffer[32];
  int written = std::snprintf(buffer, sizeof(buffer), format, value);
  // snprintf returns the full length even when it truncates, so the count is capped at the 31
  // characters that fit before the terminator.
  if (written > 0) out->AppendASCII(buffer, written < 31 ? written : 31);
}

}  // namespace

Int* Int::FromInt32(int32_t value) { return FromInt64(value); }

Int* Int::FromInt64(int64_t value) {
  // Values from -1 to 9 return the same object each time; others get a new autoreleased one.
  if (Int* prebuilt = PrebuiltInts().Find(value)) return prebuilt;
  return IZKType::AutoRelease(new Int(value));
}

void Int::Describe(IZKStringAppender* out) const { DescribeNumber(out, "%lld", static_cast<long long>(m_value)); }

Uint* Uint::FromUint32(uint32_t value) { return FromUint64(value); }

Uint* Uint::FromUint64(uint64_t value) {
  // The shared range here is 0 to 9.
  if (Uint* prebuilt = PrebuiltUints().Find(value)) return prebuilt;
  return IZKType::AutoRelease(new Uint(value));
}

void Uint::Describe(IZKStringAppender* out) const {
  DescribeNumber(out, "%llu", static_cast<unsigned long long>(m_value));
}

}  // namespace kadrel::data
