// The JSON bridge: ParseJSON of any text, then WriteJSON of what it parsed.
//
// The input is the text as UTF-8 (how JSON reaches the library from engines and hosts), and,
// when its length is even, also as raw UTF-16 units, which lets unpaired surrogates and zero
// units reach the parser. Properties: ParseJSON refuses only with a foundation exception;
// WriteJSON of a parsed map or list never throws and writes valid UTF-8 JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/reader.h>

#include "FuzzSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/JSON.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;

using kadrel::base::ZKException;
using zorbel::fuzz::Fail;

std::string MessageOf(const ZKException& e) { return e.Message() != nullptr ? e.Message()->UTF8String() : ""; }

// RapidJSON itself, without the bridge's depth limit, as the oracle of "valid JSON text".
bool IsValidJSON(const char* text) {
  rapidjson::Reader reader;
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::StringStream stream(text);
  return !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream, ignore)
              .IsError();
}

bool IsContainer(const kadrel::IZKType* value) {
  return dynamic_cast<const kadrel::data::IZKMap*>(value) != nullptr ||
         dynamic_cast<const kadrel::data::IZKList*>(value) != nullptr;
}

// WriteJSON of a tree the bridge built itself: no refusal is allowed.
const kadrel::data::IZKString* WriteParsed(const kadrel::IZKType* root) {
  try {
    return kadrel::util::WriteJSON(root);
  } catch (const ZKException& e) {
    Fail("WriteJSON refused a parsed tree: " + MessageOf(e));
  }
}

void ParseAndWrite(const kadrel::data::IZKString* text) {
  kadrel::IZKType* root = nullptr;
  try {
    root = kadrel::util::ParseJSON(text);
  } catch (const ZKException&) {
    return;  // refused: what bad text must give
  }
  if (root == nullptr) Fail("ParseJSON returned null");
  if (!IsContainer(root)) return;
  const char* written = WriteParsed(root)->UTF8String();
  if (!IsValidJSON(written)) Fail(std::string("WriteJSON wrote text that is not JSON: ") + written);
  // The written text may nest deeper than the bridge accepts (a string holding an array is
  // written as that array), so a second parse may refuse; when it accepts, writing works again.
  kadrel::IZKType* again = nullptr;
  try {
    again = kadrel::util::ParseJSON(kadrel::data::StringFromUTF8(written));
  } catch (const ZKException&) {
    return;
  }
  if (IsContainer(again)) WriteParsed(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  const char* bytes = reinterpret_cast<const char*>(data);
  const kadrel::data::IZKString* text = nullptr;
  try {
    text = kadrel::data::StringFromUTF8Bytes(size == 0 ? "" : bytes, static_cast<int32_t>(size));
  } catch (const ZKException&) {
    text = nullptr;  // undecodable: the caller would never have a string to parse
  }
  if (text != nullptr) ParseAndWrite(text);
  if (size % 2 == 0) {
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    ParseAndWrite(kadrel::data::StringFromChars(units.data(), static_cast<int32_t>(units.size())));
  }
  return 0;
}
