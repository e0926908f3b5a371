/*
 * Checks the extension record, its size type and the lookup of a bundle's messages file, the last
 * against real folders written for each case. RequiredValues supplies values that Extension::New
 * accepts, and the record tests start from it and then add, replace or clear fields. The lookup
 * tests go through MakeBundle, which writes a folder, and MessagesFile, which turns the answer
 * into a path relative to that folder. Each test opens an AutoReleasePoolScope before it creates
 * an object, and new tests should keep that order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Extension/Extension.h"
#include "Extension/IExtensionRegistryVisitor.h"
#include "Extension/MessagesFilePath.h"
#include "Extension/Size.h"
#include "Extension/Version.h"
#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::extension {
namespace {

using kadrel::data::StringFromUTF8;

std::string Utf8(const kadrel::data::IZKString* text) { return text == nullptr ? "(null)" : text->UTF8String(); }

// Leaves the optional values unset (version, icons, host list, start events, script engine id),
// which is what lets the defaults test see how Extension::New treats them. Returned by value, so a
// test may clear or overwrite a field without touching another test's values.
ExtensionValues RequiredValues() {
  ExtensionValues values;
  values.basePath = StringFromUTF8("/bundles/panel");
  values.bundleId = StringFromUTF8("com.example.bundle");
  values.bundleVersion = Version::New(1, 0, 0, nullptr);
  values.id = StringFromUTF8("com.example.panel");
  values.mainPath = StringFromUTF8("/bundles/panel/index.html");
  values.type = StringFromUTF8("Panel");
  return values;
}

// Keeps the last extension it was handed; visited stays null until Accept calls Visit. Visit
// returns true, and the test expects the same result from Accept.
class CountingVisitor final : public IExtensionRegistryVisitor {
 public:
  bool Visit(IExtension* extension) override {
    visited = extension;
    return true;
  }
  IExtension* visited = nullptr;
};

TEST(ExtensionTest, FillsItsDefaults) {
  kadrel::base::AutoReleasePoolScope pool;
  Extension* extension = Extension::New(RequiredValues());
  // Without a scriptEngineId the record derives one from its id: "com.example.panel" plus
  // "_Engine_Id".
  EXPECT_EQ(Utf8(extension->GetScriptEngineId()), "com.example.panel_Engine_Id");
  // An unset event list reads as an empty list, so it can be counted without a null check. The
  // unset icon, version and host list further down stay null instead.
  ASSERT_NE(extension->GetStartOnEvents(), nullptr);
  EXPECT_EQ(extension->GetStartOnEvents()->Count(), 0);
  kadrel::data::IZKBool* hide = extension->GetHideOnClose();
  // Compares pointers, not values: an unset flag must yield the shared False object, and a second
  // call must yield the same one.
  EXPECT_EQ(hide, kadrel::data::Bool::False());
  EXPECT_EQ(extension->GetHideOnClose(), hide);
  EXPECT_EQ(extension->GetIcon(3), nullptr);
  EXPECT_EQ(extension->GetVersion(), nullptr);
  EXPECT_EQ(extension->GetHostList(), nullptr);

  ExtensionValues values = RequiredValues();
  values.scriptEngineId = StringFromUTF8("engine");
  EXPECT_EQ(Utf8(Extension::New(values)->GetScriptEngineId()), "engine");

  CountingVisitor visitor;
  EXPECT_TRUE(extension->Accept(&visitor));
  EXPECT_EQ(visitor.visited, extension);
}

TEST(ExtensionTest, KeepsCopiesOfWhatItWasGiven) {
  kadrel::base::AutoReleasePoolScope pool;
  ExtensionValues values = RequiredValues();
  kadrel::data::MutableList* events = kadrel::data::MutableList::New();
  // The const_cast is needed because Add takes a non-const pointer while StringFromUTF8 returns a
  // const one.
  events->Add(const_cast<kadrel::data::IZKString*>(StringFromUTF8("first")));
  values.startOnEvents = events;
  values.icons[4] = StringFromUTF8("/bundles/panel/dark.png");
  values.extensionData[1] = StringFromUTF8("<ExtensionData/>");
  Extension* extension = Extension::New(values);
  // Added after the record was built: the source list now holds two events, and the record must
  // still report one.
  events->Add(const_cast<kadrel::data::IZKString*>(StringFromUTF8("second")));
  EXPECT_EQ(extension->GetStartOnEvents()->Count(), 1);
  EXPECT_EQ(Utf8(extension->GetIcon(4)), "/bundles/panel/dark.png");
  EXPECT_EQ(Utf8(extension->GetExtensionData(1)), "<ExtensionData/>");
  // Index 0 is known but was not filled, so it reads null; an unknown index such as 2 throws
  // instead.
  EXPECT_EQ(extension->GetExtensionData(0), nullptr);
}

TEST(ExtensionTest, RefusesMissingRequiredValuesAndUnknownKinds) {
  kadrel::base::AutoReleasePoolScope pool;
  // Pointers to members let one loop clear each string field in turn. bundleVersion has a
  // different type and gets its own check after the loop.
  const kadrel::data::IZKString* ExtensionValues::*required[] = {&ExtensionValues::basePath, &ExtensionValues::bundleId,
                                                                 &ExtensionValues::id, &ExtensionValues::mainPath,
                                                                 &ExtensionValues::type};
  for (auto field : required) {
    // Built afresh in each round, so that exactly one value is absent when New is called.
    ExtensionValues values = RequiredValues();
    values.*field = nullptr;
    EXPECT_THROW(Extension::New(values), kadrel::base::ZKNullPtr);
  }
  ExtensionValues values = RequiredValues();
  values.bundleVersion = nullptr;
  EXPECT_THROW(Extension::New(values), kadrel::base::ZKNullPtr);

  Extension* extension = Extension::New(RequiredValues());
  try {
    extension->GetIcon(5);
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "GetIcon(5) did not throw";
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    EXPECT_EQ(Utf8(error.Message()), "Unrecognized icon type");
  }
  try {
    extension->GetExtensionData(2);
    ADD_FAILURE() << "GetExtensionData(2) did not throw";
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    EXPECT_EQ(Utf8(error.Message()), "Unknow ExtensionDataType: 2");
  }
}

TEST(ExtensionTest, SizesRefuseNegativeNumbers) {
  kadrel::base::AutoReleasePoolScope pool;
  Size* zero = Size::New(0, 0);
  EXPECT_EQ(zero->GetHeight()->Int(), 0);
  EXPECT_EQ(zero->GetWidth()->Int(), 0);
  // Returns the message of the refusal, or "" when the size was accepted. Other exception types
  // pass through and fail the test.
  auto failure = [](int32_t height, int32_t width) -> std::string {
    try {
      Size::New(height, width);
    } catch (const kadrel::base::ZKIllegalArgument& error) {
      return error.Message()->UTF8String();
    }
    return "";
  };
  // Both numbers are negative and the height is the one reported, so it is checked first. With a
  // height of 3 the check moves on to the width.
  EXPECT_EQ(failure(-1, -5), "height is -1 must be >= 0");
  EXPECT_EQ(failure(3, -5), "width is -5 must be >= 0");
}

// A bundle folder with the given files (paths relative to it) and their contents.
std::string MakeBundle(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> files) {
  std::string folder = zorbel::test::MakeTestFolder(name);
  for (const auto& file : files) zorbel::test::WriteTextFile(folder + "/" + file.first, file.second);
  return folder;
}

// Cuts the bundle folder off the front, so expectations do not depend on where test folders live.
// A path outside the bundle comes back whole and fails the comparison; a null path becomes
// "(none)".
std::string MessagesFile(const std::string& bundle, const char* locale) {
  const kadrel::data::IZKString* path = GetMessagesFilePath(StringFromUTF8(bundle.c_str()), StringFromUTF8(locale));
  if (path == nullptr) return "(none)";
  std::string text = path->UTF8String();
  return text.rfind(bundle, 0) == 0 ? text.substr(bundle.size()) : text;
}

TEST(ExtensionTest, FindsTheMessagesFileOfALocaleThroughItsFallback) {
  kadrel::base::AutoReleasePoolScope pool;
  std::string both = MakeBundle("both", {{"locale/de_DE/fallback.properties", "fallback=de_AT\n"},
                                         {"locale/de_AT/messages.properties", "a=1\n"},
                                         {"locale/de_DE/messages.properties", "a=2\n"},
                                         {"locale/messages.properties", "a=3\n"}});
  // de_DE names de_AT as its fallback, and the file found there wins over de_DE's own. fr_FR has
  // no folder, so it gets the generic file.
  EXPECT_EQ(MessagesFile(both, "de_DE"), "/locale/de_AT/messages.properties");
  EXPECT_EQ(MessagesFile(both, "fr_FR"), "/locale/messages.properties");

  std::string missingFallback = MakeBundle("missing", {{"locale/de_DE/fallback.properties", "fallback=de_CH\n"},
                                                       {"locale/de_DE/messages.properties", "a=2\n"}});
  // The fallback de_CH has no messages file, so the lookup returns to the locale's own.
  EXPECT_EQ(MessagesFile(missingFallback, "de_DE"), "/locale/de_DE/messages.properties");

  std::string generic = MakeBundle("generic", {{"locale/messages.properties", "a=3\n"}});
  EXPECT_EQ(MessagesFile(generic, "de_DE"), "/locale/messages.properties");
  std::string none = MakeBundle("none", {{"index.html", ""}});
  EXPECT_EQ(MessagesFile(none, "de_DE"), "(none)");

  std::string broken = MakeBundle("broken", {{"locale/de_DE/fallback.properties", "[unclosed\nfallback\n"},
                                             {"locale/de_DE/messages.properties", "a=2\n"}});
  EXPECT_EQ(MessagesFile(broken, "de_DE"), "/locale/de_DE/messages.properties");
}

TEST(ExtensionTest, IgnoresAFallbackThatIsNoPlainLocaleName) {
  kadrel::base::AutoReleasePoolScope pool;
  // A messages file outside the bundle that an unchecked fallback would reach.
  std::string outside = MakeBundle("outside", {{"messages.properties", "a=outside\n"}});
  // Parent steps with either separator, bare dots, an empty name, separators inside a name and a
  // colon: each must be ignored as a fallback.
  const char* fallbacks[] = {"../../../outside", "..\\..\\..\\outside", "..", ".", "", "de/AT", "de\\AT", "C:x"};
  for (const char* fallback : fallbacks) {
    // The bundle also holds a generic file and one under de/AT, so following "." or "de/AT" would
    // give a path other than the expected one.
    std::string bundle =
        MakeBundle("escape", {{"locale/de_DE/fallback.properties", std::string("fallback=") + fallback},
                              {"locale/de_DE/messages.properties", "a=2\n"},
                              {"locale/messages.properties", "a=2\n"},
                              {"locale/de/AT/messages.properties", "a=2\n"}});
    EXPECT_EQ(MessagesFile(bundle, "de_DE"), "/locale/de_DE/messages.properties") << fallback;
  }
  EXPECT_TRUE(IsPlainLocaleName(StringFromUTF8("de_AT")));
  EXPECT_TRUE(IsPlainLocaleName(StringFromUTF8("sr-Latn-RS")));
  EXPECT_FALSE(IsPlainLocaleName(nullptr));
}

}  // namespace
}  // namespace quaxo::extension
