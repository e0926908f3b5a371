// Insertion and lookup of 100,000 string keys in kadrel::data::MutableMap, against
// std::unordered_map<std::u16string, ...> on the same keys. The plain lookups reuse probe
// objects whose hashes are already cached; the fresh-key lookups build each probe from its
// characters first, as a caller holding only text does, so the hash is computed every time.
// The map's insert stores the caller's immutable key itself, while std::unordered_map copies
// its strings.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"

namespace {

constexpr int kKeys = 100000;

const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> keys;
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "com.example.extension." + std::to_string(i * 7919 % 1000003);
      keys.emplace_back(key.begin(), key.end());
    }
    return keys;
  }();
  return texts;
}

// Key objects made once, as callers hold their keys; each is a separate object from the one
// the map stores, so lookups compare texts.
std::vector<kadrel::ZKRef<kadrel::data::IZKString>> KeyObjects() {
  std::vector<kadrel::ZKRef<kadrel::data::IZKString>> keys;
  for (const std::u16string& text : Texts()) {
    kadrel::data::IZKString* key = nullptr;
    kadrel::data::CreateStringFromChars(&key, text.data(), static_cast<int32_t>(text.size()));
    keys.emplace_back(key);
  }
  return keys;
}

void MapInsert(benchmark::State& state) {
  kadrel::base::AutoReleasePoolScope outer;
  auto keys = KeyObjects();
  for (auto _ : state) {
    kadrel::data::MutableMap* map = nullptr;
    kadrel::data::MutableMap::Create(&map);
    for (auto& key : keys) map->Put(key.Get(), key.Get());
    kadrel::IZKType::Release(map);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(MapInsert)->Unit(benchmark::kMillisecond);

void UnorderedMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::u16string, int> map;
    for (size_t i = 0; i < Texts().size(); ++i) map.emplace(Texts()[i], static_cast<int>(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(UnorderedMapInsert)->Unit(benchmark::kMillisecond);

void MapLookup(benchmark::State& state) {
  kadrel::base::AutoReleasePoolScope outer;
  auto stored = KeyObjects();
  auto probes = KeyObjects();
  kadrel::ZKRef<kadrel::data::MutableMap> map;
  kadrel::data::MutableMap::Create(map.Out());
  for (auto& key : stored) map->Put(key.Get(), key.Get());
  for (auto _ : state) {
    for (auto& key : probes) benchmark::DoNotOptimize(map->Get(key.Get()));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(MapLookup)->Unit(benchmark::kMillisecond);

void UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::u16string, int> map;
  for (size_t i = 0; i < Texts().size(); ++i) map.emplace(Texts()[i], static_cast<int>(i));
  const std::vector<std::u16string> probes = Texts();
  for (auto _ : state) {
    for (const std::u16string& key : probes) benchmark::DoNotOptimize(map.find(key));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(UnorderedMapLookup)->Unit(benchmark::kMillisecond);

void MapLookupFreshKey(benchmark::State& state) {
  kadrel::base::AutoReleasePoolScope outer;
  auto stored = KeyObjects();
  kadrel::ZKRef<kadrel::data::MutableMap> map;
  kadrel::data::MutableMap::Create(map.Out());
  for (auto& key : stored) map->Put(key.Get(), key.Get());
  for (auto _ : state) {
    for (const std::u16string& text : Texts()) {
      kadrel::data::IZKString* key = nullptr;
      kadrel::data::CreateStringFromChars(&key, text.data(), static_cast<int32_t>(text.size()));
      benchmark::DoNotOptimize(map->Get(key));
      kadrel::IZKType::Release(key);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(MapLookupFreshKey)->Unit(benchmark::kMillisecond);

void UnorderedMapLookupFreshKey(benchmark::State& state) {
  std::unordered_map<std::u16string, int> map;
  for (size_t i = 0; i < Texts().size(); ++i) map.emplace(Texts()[i], static_cast<int>(i));
  for (auto _ : state) {
    for (const std::u16string& text : Texts()) {
      std::u16string key(text.data(), text.size());
      benchmark::DoNotOptimize(map.find(key));
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(UnorderedMapLookupFreshKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
