// The localisation service's reading of a messages file (the properties reader with its
// states, escapes and continuation lines, over the bounded file channel and the text reader).
//
// Input: the file's bytes, written as messages.properties in the isolated folder and read by
// a fresh LocalizationService. Properties: the only refusal is ZKOutOfRange for a cut \u
// escape; every key of the map answers GetLocalizedString with its own value (or the default
// for a key without value) and GetLocalizedInt with a number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Services/Zorbel/LocalizationService.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/StringFactories.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;

using kadrel::data::IZKMap;
using kadrel::data::IZKString;
using quaxo::services::zorbel::LocalizationService;
using zorbel::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  static const std::string path = zorbel::fuzz::IsolatedFolder() + "/locale/messages.properties";
  zorbel::fuzz::WriteFile(path, reinterpret_cast<const char*>(data), size);

  kadrel::ZKRef<LocalizationService> service(kadrel::IZKType::Retain(LocalizationService::Create()));
  service->Activate(nullptr);
  const IZKString* file = kadrel::data::StringFromUTF8(path.c_str());
  IZKMap* map = nullptr;
  try {
    map = service->GetLocalizedMap(file);
  } catch (const kadrel::base::ZKOutOfRange&) {
    service->Deactivate(nullptr);
    return 0;  // a \u escape cut off by the end of its line
  }
  Check(map != nullptr, "GetLocalizedMap returned null");
  const IZKString* absent = kadrel::data::StringFromUTF8("(absent)");
  kadrel::data::IZKNumber* noNumber = kadrel::data::Int::FromInt32(-12345);
  IZKMap::PairIterator* pairs = map->Iterator();
  IZKMap::Pair pair{};
  while (pairs->HasNext()) {
    pairs->Next(&pair);
    const auto* key = dynamic_cast<const IZKString*>(pair.key);
    Check(key != nullptr, "a key that is not a string");
    const IZKString* value = service->GetLocalizedString(file, key, absent);
    if (pair.value == nullptr) {
      Check(value == absent, "a key without value did not give the default");
    } else {
      Check(dynamic_cast<const IZKString*>(pair.value) != nullptr, "a value that is not a string");
      Check(value == pair.value, "GetLocalizedString gave another value than the map");
      value->UTF8String();
    }
    Check(service->GetLocalizedInt(file, key, noNumber) != nullptr, "GetLocalizedInt returned null");
  }
  service->Deactivate(nullptr);
  return 0;
}
