// Figures for the object core: the formatter against snprintf, UTF-8 conversions against a
// plain std::u16string conversion, retain/release against shared_ptr copies, and pools.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kadrel/base/AutoReleasePool.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Format.h"

namespace {

using kadrel::IZKType;

// Ends in a two-byte and a three-byte sequence: 61 bytes give 58 UTF-16 units. It has no four-byte
// sequence, so the surrogate branches below stay unused.
const char kText[] = "The quick brown fox jumps over the lazy dog, 0123456789 \xc3\xa9\xe2\x82\xac";

void FormatIntegersSnprintf(benchmark::State& state) {
  char buffer[256];
  int value = 0;
  for (auto _ : state) {
    int written = std::snprintf(buffer, sizeof(buffer), "%d items, %5d left, %x", value, value * 3, value * 7);
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(buffer);
    // A new value each round keeps the call from formatting constants.
    ++value;
  }
}
BENCHMARK(FormatIntegersSnprintf);

void FormatIntegersUTF8(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    // Built inside the loop, so each round starts with an empty builder and pays for its set-up
    // and teardown, whereas the snprintf buffer is reused.
    kadrel::impl::UTF8BuilderT<1023> out;
    kadrel::util::Format(&out, "%d items, %5d left, %x", value, value * 3, value * 7);
    benchmark::DoNotOptimize(out.Bytes());
    ++value;
  }
}
BENCHMARK(FormatIntegersUTF8);

void FormatIntegersUTF16(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    kadrel::impl::UTF16BuilderT<255> out;
    kadrel::util::Format(&out, "%d items, %5d left, %x", value, value * 3, value * 7);
    benchmark::DoNotOptimize(out.Chars());
    ++value;
  }
}
BENCHMARK(FormatIntegersUTF16);

// Conversions with flags or precision, and floating point, go to the runtime library one by one.
void FormatFlaggedSnprintf(benchmark::State& state) {
  char buffer[256];
  double value = 1.5;
  for (auto _ : state) {
    // The first round writes "0001.500 ms, +42, ff    |": zeros fill the number to eight places,
    // and the hexadecimal is left-aligned in six.
    int written = std::snprintf(buffer, sizeof(buffer), "%08.3f ms, %+d, %-6x|", value, 42, 255);
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(buffer);
    // A quarter is exact in binary, so the steps add no rounding at first: 1.5, 1.75, 2.0.
    value += 0.25;
  }
}
BENCHMARK(FormatFlaggedSnprintf);

void FormatFlaggedUTF8(benchmark::State& state) {
  double value = 1.5;
  for (auto _ : state) {
    kadrel::impl::UTF8BuilderT<1023> out;
    kadrel::util::Format(&out, "%08.3f ms, %+d, %-6x|", value, 42, 255);
    benchmark::DoNotOptimize(out.Bytes());
    value += 0.25;
  }
}
BENCHMARK(FormatFlaggedUTF8);

void FormatTextSnprintf(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    int written = std::snprintf(buffer, sizeof(buffer), "name=%s, %-12s|", "extension", "left");
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(FormatTextSnprintf);

void FormatTextUTF8(benchmark::State& state) {
  for (auto _ : state) {
    kadrel::impl::UTF8BuilderT<1023> out;
    kadrel::util::Format(&out, "name=%s, %-12s|", "extension", "left");
    benchmark::DoNotOptimize(out.Bytes());
  }
}
BENCHMARK(FormatTextUTF8);

void FormatObjectUTF8(benchmark::State& state) {
  // The pool must be open before the string is made and closes only after the loop, so one string
  // serves all rounds and its creation is not timed.
  kadrel::base::AutoReleasePoolScope pool;
  const IZKType* name = kadrel::data::StringFromUTF8("extension");
  for (auto _ : state) {
    kadrel::impl::UTF8BuilderT<1023> out;
    // Same layout as in FormatTextUTF8, but the name is an object, so the two figures differ by
    // the handling of %@.
    kadrel::util::Format(&out, "name=%@, %-12s|", name, "left");
    benchmark::DoNotOptimize(out.Bytes());
  }
}
BENCHMARK(FormatObjectUTF8);

// A plain conversion, for comparison: no checks of over-long forms or surrogates.
std::u16string PlainFromUTF8(const std::string& bytes) {
  std::u16string units;
  // One to three bytes become one unit and four become two, so the byte count is an upper bound
  // and the string does not grow in the loop.
  units.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // Where char is signed, 0xC3 would be negative and pass the test below as ASCII.
    auto lead = static_cast<unsigned char>(bytes[i]);
    uint32_t value;
    int length;
    if (lead < 0x80) {
      value = lead;
      length = 1;
    } else if (lead < 0xE0) {
      value = lead & 0x1F;
      length = 2;
    } else if (lead < 0xF0) {
      value = lead & 0x0F;
      length = 3;
    } else {
      value = lead & 0x07;
      length = 4;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC. The
    // second condition stops at the end of the text when a sequence is cut short.
    for (int k = 1; k < length && i + k < bytes.size(); ++k) value = (value << 6) | (bytes[i + k] & 0x3F);
    if (value > 0xFFFF) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits, 0x3D, give D83D and the low
      // ten, 0x200, give DE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(value));
    }
    i += length;
  }
  return units;
}

std::string PlainToUTF8(const std::u16string& units) {
  std::string bytes;
  // A single unit takes at most three bytes and a surrogate pair four for its two units, so this
  // is enough.
  bytes.reserve(units.size() * 3);
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t value = units[i];
    // The pair is joined only if a unit follows, and ++i consumes that unit so that the loop does
    // not encode it again. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (value >= 0xD800 && value < 0xDC00 && i + 1 < units.size())
      value = 0x10000 + ((value - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (value < 0x80) {
      bytes.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (value >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      // 0x20AC splits into 2, 2 and 0x2C, which gives E2 82 AC.
      bytes.push_back(static_cast<char>(0xE0 | (value >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (value >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return bytes;
}

void UTF8ToStringPlain(benchmark::State& state) {
  std::string bytes(kText);
  for (auto _ : state) benchmark::DoNotOptimize(PlainFromUTF8(bytes));
}
BENCHMARK(UTF8ToStringPlain);

void UTF8ToStringFactory(benchmark::State& state) {
  for (auto _ : state) {
    // A pool for each round: whatever the factory autoreleases is let go within the timing and
    // does not pile up over the run.
    kadrel::base::AutoReleasePoolScope pool;
    // The length leaves out the terminating null.
    benchmark::DoNotOptimize(kadrel::data::StringFromUTF8Bytes(kText, sizeof(kText) - 1));
  }
}
BENCHMARK(UTF8ToStringFactory);

void StringToUTF8Plain(benchmark::State& state) {
  std::u16string units = PlainFromUTF8(kText);
  for (auto _ : state) benchmark::DoNotOptimize(PlainToUTF8(units));
}
BENCHMARK(StringToUTF8Plain);

void StringToUTF8(benchmark::State& state) {
  // Two levels of pool: this one covers the string for the whole run, while the inner one empties
  // after each conversion without touching it.
  kadrel::base::AutoReleasePoolScope outer;
  kadrel::data::IZKString* string = kadrel::data::StringFromUTF8(kText);
  for (auto _ : state) {
    kadrel::base::AutoReleasePoolScope pool;
    benchmark::DoNotOptimize(string->UTF8String());
  }
}
BENCHMARK(StringToUTF8);

class Object : public IZKType {};

void RetainRelease(benchmark::State& state) {
  auto* object = new Object;
  for (auto _ : state) {
    // The reference from new is held throughout, so the release below never reaches zero and no
    // destruction is timed.
    IZKType::Retain(object);
    // Makes the compiler treat memory as read and written here, so it cannot cancel the retain
    // against the release.
    benchmark::ClobberMemory();
    IZKType::Release(object);
  }
  IZKType::Release(object);
}
BENCHMARK(RetainRelease);

void SharedPtrCopy(benchmark::State& state) {
  auto object = std::make_shared<int>(1);
  for (auto _ : state) {
    // The count goes from one to two and back at the end of the body; the outer pointer keeps the
    // integer alive.
    std::shared_ptr<int> copy(object);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SharedPtrCopy);

void PoolPushAutoreleasePop(benchmark::State& state) {
  auto* object = new Object;
  int64_t count = state.range(0);
  kadrel::base::AutoReleasePoolScope outer;
  for (auto _ : state) {
    kadrel::base::AutoReleasePoolScope pool;
    // Each autorelease owes one release, so each needs its own retain. With 16, the count rises
    // from 1 to 17, and closing the inner pool brings it back to 1.
    for (int64_t i = 0; i < count; ++i) IZKType::AutoRelease(IZKType::Retain(object));
  }
  IZKType::Release(object);
  // Items are single autoreleases, so the rate at 1000 spreads the cost of one pool thinly, while
  // at 1 each item bears it whole.
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(PoolPushAutoreleasePop)->Arg(1)->Arg(16)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
