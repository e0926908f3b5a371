// Base64Decode of small and large texts (bytes per second), and Base64Encode of a token-sized
// text. The decoder sizes its output from its input, so a small text costs a small allocation.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "Utility/Base64.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/MutableString.h"

namespace {

std::string RandomText(size_t bytes) {
  std::mt19937 generator(7);
  std::string text(bytes, 'a');
  for (char& c : text) c = static_cast<char>('a' + generator() % 26);
  return text;
}

std::string EncodedText(size_t bytes) {
  kadrel::base::AutoReleasePoolScope pool;
  auto* out = kadrel::data::MutableString::New(0);
  quaxo::utility::Base64Encode(RandomText(bytes).c_str(), out);
  return out->UTF8String();
}

void Base64Decode(benchmark::State& state) {
  std::string text = EncodedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quaxo::utility::Base64Decode(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Base64Decode)->Arg(64)->Arg(4096)->Arg(1 << 20)->Arg(32 << 20);

void Base64Encode(benchmark::State& state) {
  std::string text = RandomText(static_cast<size_t>(state.range(0)));
  kadrel::base::AutoReleasePoolScope pool;
  for (auto _ : state) {
    kadrel::base::AutoReleasePoolScope inner;
    auto* out = kadrel::data::MutableString::New(0);
    benchmark::DoNotOptimize(quaxo::utility::Base64Encode(text.c_str(), out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Base64Encode)->Arg(2048)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
