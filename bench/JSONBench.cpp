// ParseJSON and WriteJSON of a 100 KB event-like document, against RapidJSON alone on the
// same text (parse into a Document; write a Document with a Writer).
#include <benchmark/benchmark.h>

#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/JSON.h"

namespace {

// About 100 KB: events as the engine bridge carries them, with scalars of every kind, nested
// objects, a string that holds XML and one that holds JSON text (every quote escaped).
const std::string& EventDocument() {
  // The text is built on the first call and then shared, so the four benchmarks work on identical
  // bytes and later calls only return a reference.
  static const std::string text = [] {
    std::string json = "{\"events\":[";
    // The size is tested before an event is added, so the loop stops after the first event that
    // reaches 102,400 bytes. The document therefore ends slightly above 100 KB, and the byte rates
    // use its real size.
    for (int i = 0; json.size() < 100 * 1024; ++i) {
      if (i > 0) json += ',';
      json += "{\"type\":\"com.norvane.quaxo.events.ExtensionLoaded\",\"scope\":1,\"appId\":\"QUAXO\",";
      json +=
          "\"extensionId\":\"com.example.extension" + std::to_string(i) + "\",\"serial\":" + std::to_string(i * 7919);
      // The digits run from 1 to 97: i = 0 gives 0.1, i = 9 gives 0.10 and i = 96 gives 0.97.
      json += ",\"ratio\":0." + std::to_string(i % 97 + 1) + ",\"online\":true,\"skin\":null,";
      json += "\"data\":\"<data><status>0</status><details>ok \\u00e9</details></data>\",";
      // Escapes nest three deep here. The eight backslashes before x in the source are four in the
      // document, two in the parsed string and one once that string is itself read as JSON.
      json += "\"payload\":\"{\\\"menuId\\\":\\\"" + std::to_string(i % 13) +
              "\\\",\\\"checked\\\":true,\\\"path\\\":\\\"C:\\\\\\\\x\\\"}\",";
      // The last id is 2 to the power 32, one more than an unsigned 32-bit integer can hold, so
      // number parsing has to go beyond 32 bits.
      json +=
          "\"menu\":{\"menuId\":\"" + std::to_string(i % 13) + "\",\"menuName\":\"Open\",\"ids\":[1,2,3,4294967296]}}";
    }
    json += "]}";
    return json;
  }();
  return text;
}

void ParseJSON(benchmark::State& state) {
  // This pool is opened before the input string is made and outlives the pools of the loop, so
  // draining those leaves the input alone.
  kadrel::base::AutoReleasePoolScope outer;
  const kadrel::data::IZKString* text = kadrel::data::StringFromUTF8(EventDocument().c_str());
  text->UTF8String();
  for (auto _ : state) {
    // A pool per iteration keeps temporary objects from piling up over the run and puts the cost
    // of releasing them inside the measured time.
    kadrel::base::AutoReleasePoolScope pool;
    benchmark::DoNotOptimize(kadrel::util::ParseJSON(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EventDocument().size()));
}
BENCHMARK(ParseJSON);

void RapidJSONParse(benchmark::State& state) {
  const std::string& text = EventDocument();
  for (auto _ : state) {
    // The document is built and destroyed in each iteration, so its allocation and teardown are
    // timed too.
    rapidjson::Document document;
    document.Parse(text.c_str());
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RapidJSONParse);

void WriteJSON(benchmark::State& state) {
  kadrel::base::AutoReleasePoolScope outer;
  kadrel::IZKType* tree = kadrel::util::ParseJSON(kadrel::data::StringFromUTF8(EventDocument().c_str()));
  for (auto _ : state) {
    kadrel::base::AutoReleasePoolScope pool;
    benchmark::DoNotOptimize(kadrel::util::WriteJSON(tree));
  }
  // The rate counts the source text, not the output. RapidJSONWrite does the same, which keeps the
  // two figures comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EventDocument().size()));
}
BENCHMARK(WriteJSON);

void RapidJSONWrite(benchmark::State& state) {
  rapidjson::Document document;
  document.Parse(EventDocument().c_str());
  for (auto _ : state) {
    // The writer appends, so a buffer kept across iterations would grow with each pass.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * EventDocument().size()));
}
BENCHMARK(RapidJSONWrite);

}  // namespace

BENCHMARK_MAIN();
