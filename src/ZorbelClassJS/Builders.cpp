/*
 * Turns commands, extension records and colour structures into trees of foundation maps and lists.
 * The builders nest: an extension holds a list of runtimes, a runtime holds a version range, a
 * range holds two bounds, and the map made at one level becomes a value in the next. Maps are made
 * by ObjectOf, which drops a member whose value is null, so a builder that returns null for absent
 * input removes its member from the parent with no check there. Lists differ: null input gives an
 * empty list. Nothing is kept between calls.
 */
#include "ZorbelClassJS/Builders.h"

#include <initializer_list>
#include <utility>

#include "Commands/HostInfoCommands.h"
#include "Extension/IBound.h"
#include "Extension/IExtension.h"
#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/Map.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/StringOperations.h"

namespace ZorbelClassJS {
namespace {

using kadrel::IZKType;
using kadrel::data::IZKMap;

using Member = std::pair<const char*, const IZKType*>;

// An object of the members whose value is present.
IZKMap* ObjectOf(std::initializer_list<Member> members) {
  // The two arrays run in step and fill without gaps, because count moves on only for a present
  // member. Nothing checks the bound, so a call may bring at most 24 present members; the longest
  // list here, in ExtensionsToList, has 16.
  IZKType* keys[24];
  IZKType* values[24];
  int32_t count = 0;
  for (const Member& member : members) {
    if (member.second == nullptr) continue;
    keys[count] = kadrel::data::StringFromUTF8(member.first);
    // Several getters hand out const objects while the map's factory takes plain pointers; the
    // cast bridges the two, and the object is not changed here.
    values[count] = const_cast<IZKType*>(member.second);
    ++count;
  }
  return kadrel::data::Map::NewWithArrays(keys, values, count);
}

IZKType* IntValue(int32_t value) { return kadrel::data::Int::FromInt32(value); }
// Widening keeps the float's exact value, so 0.1f is stored as about 0.100000001, not as the
// double 0.1.
IZKType* Number(float value) { return kadrel::data::Double::FromDouble(static_cast<double>(value)); }
IZKType* BoolValue(bool value) { return kadrel::data::Bool::FromBool(value); }

IZKMap* RgbaOf(float red, float green, float blue, float alpha) {
  return ObjectOf({{"red", Number(red)}, {"green", Number(green)}, {"blue", Number(blue)}, {"alpha", Number(alpha)}});
}

// A range with neither bound still yields a map, only without members; versionRange disappears
// from the runtime only when the range itself is null.
IZKMap* VersionRangeToObject(const quaxo::extension::IVersionRange* range) {
  if (range == nullptr) return nullptr;
  return ObjectOf({{"lowerBound", VersionToObject(range->GetLowerBound())},
                   {"upperBound", VersionToObject(range->GetUpperBound())}});
}

kadrel::data::IZKList* RuntimesToList(const kadrel::data::IZKList* runtimes) {
  kadrel::data::MutableList* list = kadrel::data::MutableList::New();
  // A null list counts as zero runtimes, so requiredRuntimeList is present and empty rather than
  // left out of the extension.
  int32_t count = runtimes == nullptr ? 0 : runtimes->Count();
  for (int32_t index = 0; index < count; ++index) {
    auto* runtime = kadrel::base::CheckedCast<quaxo::extension::IExtension::IRuntime>(runtimes->ObjectAt(index));
    list->Add(
        ObjectOf({{"name", runtime->GetName()}, {"versionRange", VersionRangeToObject(runtime->GetVersionRange())}}));
  }
  return list;
}

}  // namespace

IZKMap* VersionToObject(const quaxo::extension::IBound* bound) {
  if (bound == nullptr) return nullptr;
  const quaxo::extension::IVersion* version = bound->GetVersion();
  // Stays null when the bound has no version. The result then holds "inclusive" alone, since
  // ObjectOf drops the null "version".
  IZKMap* versionObject = nullptr;
  if (version != nullptr) {
    const kadrel::data::IZKString* special = version->GetSpecial();
    // An empty qualifier is treated like a missing one. A bound at 5.1.0 with an empty special
    // gives major 5, minor 1 and micro 0, with no "special" member.
    if (special != nullptr && kadrel::data::IsEmpty(special)) special = nullptr;
    versionObject = ObjectOf({{"major", IntValue(version->GetMajor())},
                              {"minor", IntValue(version->GetMinor())},
                              {"micro", IntValue(version->GetMicro())},
                              {"special", special}});
  }
  return ObjectOf({{"version", versionObject}, {"inclusive", BoolValue(bound->IsInclusive())}});
}

IZKMap* ColorToObject(const ZorbelColor* color) {
  if (color == nullptr) return nullptr;
  // The colour's type decides which part of its value is read. For a type that is neither RGB nor
  // gradient this stays null, and the result carries "type" and "antialiasLevel" without "color".
  IZKMap* value = nullptr;
  if (color->type == ZorbelColorType_RGB) {
    const auto& rgb = color->value.rgb;
    value = RgbaOf(rgb.red, rgb.green, rgb.blue, rgb.alpha);
  } else if (color->type == ZorbelColorType_Gradient) {
    const auto& gradient = color->value.gradient;
    // The first stop only, as one object, whatever the stop count says.
    IZKMap* firstStop = nullptr;
    // Both the pointer and the count must allow it before the first element is read; otherwise
    // "arrGradientStop" is left out.
    if (gradient.arrGradientStop != nullptr && gradient.numStops > 0) {
      const ZorbelGradientStop& stop = gradient.arrGradientStop[0];
      firstStop =
          ObjectOf({{"offset", Number(stop.offset)}, {"color", RgbaOf(stop.red, stop.green, stop.blue, stop.alpha)}});
    }
    // numStops is passed on as the record gives it, so a gradient of three stops reports 3 beside
    // a single stop object. Readers must not use it as the length of arrGradientStop.
    value = ObjectOf({{"type", IntValue(gradient.type)},
                      {"direction", ObjectOf({{"x", Number(gradient.x)}, {"y", Number(gradient.y)}})},
                      {"numStops", IntValue(gradient.numStops)},
                      {"arrGradientStop", firstStop}});
  }
  return ObjectOf(
      {{"type", IntValue(color->type)}, {"antialiasLevel", IntValue(color->antialiasLevel)}, {"color", value}});
}

IZKMap* HostEnvironmentToObject(const quaxo::commands::CmdGetHostEnvironment* command) {
  const ZorbelSkinInfo* skin = command->GetSkinInfo();
  // Without skin information this stays null and "appSkinInfo" is missing as a whole, including
  // the font family, although that comes from the command and not from the skin record.
  IZKMap* skinObject = nullptr;
  if (skin != nullptr) {
    const ZorbelColor* highlight = skin->systemHighlightColor;
    IZKMap* highlightObject = nullptr;
    // Taken directly: the four channels, whatever the record's colour type.
    if (highlight != nullptr)
      highlightObject = RgbaOf(highlight->value.rgb.red, highlight->value.rgb.green, highlight->value.rgb.blue,
                               highlight->value.rgb.alpha);
    skinObject = ObjectOf({{"baseFontFamily", command->GetBaseFontFamily()},
                           {"baseFontSize", IntValue(skin->baseFontSize)},
                           {"appBarBackgroundColor", ColorToObject(skin->appBarBackgroundColor)},
                           {"panelBackgroundColor", ColorToObject(skin->panelBackgroundColor)},
                           {"appBarBackgroundColorSRGB", ColorToObject(skin->appBarBackgroundColorSRGB)},
                           {"panelBackgroundColorSRGB", ColorToObject(skin->panelBackgroundColorSRGB)},
                           {"systemHighlightColor", highlightObject}});
  }
  // The values here are objects from the command, not plain C++ values, so each one that is null
  // drops out by itself. That includes isAppOnline, which can therefore be absent, unlike in
  // NetworkPreferencesToObject, where a plain bool is wrapped.
  return ObjectOf({{"appId", command->GetAppId()},
                   {"appLocale", command->GetLocale()},
                   {"appName", command->GetAppName()},
                   {"appUILocale", command->GetUILocale()},
                   {"isAppOnline", command->IsAppOnline()},
                   {"appVersion", command->GetAppVersion()},
                   {"appSkinInfo", skinObject}});
}

kadrel::data::IZKList* ExtensionsToList(const kadrel::data::IZKList* results) {
  kadrel::data::MutableList* list = kadrel::data::MutableList::New();
  int32_t count = results == nullptr ? 0 : results->Count();
  for (int32_t index = 0; index < count; ++index) {
    auto* extension = kadrel::base::CheckedCast<quaxo::commands::IExtensionResult>(results->ObjectAt(index));
    // The sizes, like the strings, are passed as the objects the result holds, so an extension
    // without a minimum width has no "minWidth" member instead of a zero. Only the two flags are
    // wrapped here.
    list->Add(ObjectOf({{"id", extension->GetId()},
                        {"name", extension->GetName()},
                        {"mainPath", extension->GetMainPath()},
                        {"basePath", extension->GetBasePath()},
                        {"windowType", extension->GetWindowType()},
                        {"width", extension->GetWidth()},
                        {"height", extension->GetHeight()},
                        {"minWidth", extension->GetMinWidth()},
                        {"minHeight", extension->GetMinHeight()},
                        {"maxWidth", extension->GetMaxWidth()},
                        {"maxHeight", extension->GetMaxHeight()},
                        {"defaultExtensionDataXML", extension->GetDefaultExtensionDataXML()},
                        {"specialExtensionDataXML", extension->GetSpecialExtensionDataXML()},
                        {"requiredRuntimeList", RuntimesToList(extension->GetRequiredRuntimeList())},
                        {"isAutoVisible", BoolValue(extension->IsAutoVisible())},
                        {"isPluginExtension", BoolValue(extension->IsPluginExtension())}}));
  }
  return list;
}

IZKMap* NetworkPreferencesToObject(const quaxo::commands::CmdGetNetworkPreferences* command) {
  return ObjectOf({{"isAppOnline", BoolValue(command->IsAppOnline())},
                   {"isUserOnline", BoolValue(command->IsUserOnline())},
                   {"isAdminOnline", BoolValue(command->IsAdminOnline())}});
}

}  // namespace ZorbelClassJS
