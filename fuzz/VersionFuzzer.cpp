// The version and range parser of the extension model (ParseVersion, ParseVersionRange), over
// any text: manifests give bundle, extension, host and runtime versions and ranges.
//
// Input: one text, or two texts separated by a line feed (each UTF-8). Properties: the parser
// refuses only with ZKIllegalArgument; a version's numbers lie in 0 to 999999999; Describe
// reads back as the same version or range; IsLessThan, IsEqualTo and IsGreaterThan are a total
// order (exactly one holds, and they agree with their mirror); Contains agrees with that order
// and the bounds' inclusiveness, for the range's own bounds and for the other text's version.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Extension/IBound.h"
#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "Extension/VersionParser.h"
#include "FuzzSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;

using kadrel::data::IZKString;
using quaxo::extension::IBound;
using quaxo::extension::IVersion;
using quaxo::extension::IVersionRange;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;

std::string Text(const kadrel::IZKType* object) { return kadrel::data::DescribeToString(object)->UTF8String(); }

template <typename Parse>
auto Refusable(Parse parse) -> decltype(parse()) {
  try {
    return parse();
  } catch (const kadrel::base::ZKIllegalArgument&) {
    return nullptr;
  }
}

void CheckOrder(const IVersion* a, const IVersion* b) {
  const bool less = a->IsLessThan(b), equal = a->IsEqualTo(b), greater = a->IsGreaterThan(b);
  if (int{less} + int{equal} + int{greater} != 1) Fail("not exactly one order of " + Text(a) + " and " + Text(b));
  Check(b->IsLessThan(a) == greater && b->IsGreaterThan(a) == less && b->IsEqualTo(a) == equal,
        "an order does not agree with its mirror");
}

void CheckVersion(const IVersion* version) {
  for (int32_t number : {version->GetMajor(), version->GetMinor(), version->GetMicro()})
    Check(number >= 0 && number <= 999999999, "a version number outside 0 to 999999999");
  CheckOrder(version, version);
  // The described string itself, not its UTF-8 C string: a special text may hold zero units.
  const IZKString* described = kadrel::data::DescribeToString(version);
  IVersion* again = Refusable([&] { return quaxo::extension::ParseVersion(described); });
  if (again == nullptr || !again->IsEqualTo(version)) Fail("version " + Text(version) + " does not read back");
}

// What Contains must answer: within both bounds, each inclusive or not; no upper bound means
// the lower version or any later one.
bool ContainsByOrder(const IVersionRange* range, const IVersion* version) {
  const IBound* lower = range->GetLowerBound();
  const IBound* upper = range->GetUpperBound();
  const bool aboveLower =
      lower->IsInclusive() ? !version->IsLessThan(lower->GetVersion()) : version->IsGreaterThan(lower->GetVersion());
  if (upper == nullptr) return aboveLower;
  const bool belowUpper =
      upper->IsInclusive() ? !version->IsGreaterThan(upper->GetVersion()) : version->IsLessThan(upper->GetVersion());
  return aboveLower && belowUpper;
}

void CheckRange(const IVersionRange* range) {
  const IBound* lower = range->GetLowerBound();
  Check(lower != nullptr && lower->GetVersion() != nullptr, "a range without its lower bound");
  const IBound* upper = range->GetUpperBound();
  for (const IBound* bound : {lower, upper}) {
    if (bound == nullptr) continue;
    CheckVersion(bound->GetVersion());
    if (range->Contains(bound->GetVersion()) != ContainsByOrder(range, bound->GetVersion()))
      Fail("range " + Text(range) + " answers Contains of its own bound against the order");
  }
  const IZKString* described = kadrel::data::DescribeToString(range);
  IVersionRange* again = Refusable([&] { return quaxo::extension::ParseVersionRange(described); });
  if (again == nullptr || !kadrel::data::DescribeToString(again)->Equals(described))
    Fail("range " + Text(range) + " does not read back");
}

const IZKString* FromUTF8(const char* bytes, size_t size) {
  try {
    return kadrel::data::StringFromUTF8Bytes(size == 0 ? "" : bytes, static_cast<int32_t>(size));
  } catch (const kadrel::base::ZKException&) {
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string parts[2] = {input.substr(0, split),
                                split == std::string::npos ? std::string() : input.substr(split + 1)};
  const int count = split == std::string::npos ? 1 : 2;

  IVersion* versions[2] = {nullptr, nullptr};
  IVersionRange* ranges[2] = {nullptr, nullptr};
  for (int i = 0; i < count; ++i) {
    const IZKString* text = FromUTF8(parts[i].data(), parts[i].size());
    if (text == nullptr) continue;
    versions[i] = Refusable([&] { return quaxo::extension::ParseVersion(text); });
    if (versions[i] != nullptr) CheckVersion(versions[i]);
    ranges[i] = Refusable([&] { return quaxo::extension::ParseVersionRange(text); });
    if (ranges[i] != nullptr) CheckRange(ranges[i]);
  }
  if (versions[0] != nullptr && versions[1] != nullptr) CheckOrder(versions[0], versions[1]);
  // Each range against every version, with the order as the oracle.
  for (const IVersionRange* range : ranges) {
    if (range == nullptr) continue;
    for (const IVersion* version : versions)
      if (version != nullptr && range->Contains(version) != ContainsByOrder(range, version))
        Fail("range " + Text(range) + " answers Contains(" + Text(version) + ") against the order");
  }
  return 0;
}
