/*
 * Reads whole manifest files through a fake context and checks both the resulting manifest object
 * and the lines written to the log. A test takes a fixture, or an edited copy of one, writes it
 * into a bundle folder, reads it back and keeps the result in a Read, whose Generic swaps
 * folder-dependent paths for fixed words so that expected lines can be plain text. Three outcomes
 * are told apart: an invalid manifest without ids, one that keeps its ids but does not fit the
 * host, locale or runtime, and a valid one whose failing extensions are dropped singly. Log and
 * context last for a whole test, so changes to the environment carry over to later reads in it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../CapturingLog.h"
#include "Extension/IExtension.h"
#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "Extension/InvalidExtensionManifest.h"
#include "ManifestTestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/util/Date.h"

namespace quaxo::extension {
namespace {

using kadrel::data::IZKString;
using zorbel::test::BundleOf;
using zorbel::test::FakeManifestContext;
using zorbel::test::Fixture;
using zorbel::test::LogCapture;
using zorbel::test::ReadManifestFile;
using zorbel::test::WriteBundle;

std::string Utf8(const IZKString* text) { return text == nullptr ? "(null)" : text->UTF8String(); }
// Turns versions, ranges and numbers into text, so one string comparison serves for all of them. A
// null object becomes "(null)" and shows up as a mismatch instead of a crash.
std::string Described(const kadrel::IZKType* object) {
  return object == nullptr ? "(null)" : kadrel::data::DescribeToString(object)->UTF8String();
}

// The manifest of one fixture, read from a bundle folder of its own.
struct Read {
  // The manifest file lies below the bundle folder, so this text begins with the one in bundle.
  // Generic depends on that.
  std::string path;
  std::string bundle;
  // A plain pointer that Read does not free. It must not be used after the fixture has reset its
  // pool.
  IExtensionManifest* manifest;

  // The list hands out untyped objects and the cast is unchecked, so the index must be below
  // Count(). That is why the tests assert the count before they ask for an extension.
  IExtension* Extension(int32_t index) const {
    return static_cast<IExtension*>(manifest->GetExtensions()->ObjectAt(index));
  }
  int32_t Count() const { return manifest->GetExtensions()->Count(); }
  // The text with the manifest's path and bundle folder written as PATH and BUNDLE.
  std::string Generic(std::string text) const {
    // The longer path is replaced first. The other way round, its leading folder would already
    // have become BUNDLE and PATH would never appear. Both texts must be non-empty, because an
    // empty one is found at position 0 again and again and the loop would not end.
    for (auto [from, to] : {std::pair{path, std::string("PATH")}, std::pair{bundle, std::string("BUNDLE")}}) {
      for (std::string::size_type at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return text;
  }
};

// The braces fill the members in order, and the file is already written when ReadManifestFile
// runs. A test that has to add more files to the bundle before reading must build its Read by
// hand, as the localization tests do.
Read ReadText(FakeManifestContext* context, const std::string& name, const std::string& text) {
  std::string path = WriteBundle(name, text);
  return {path, BundleOf(path), ReadManifestFile(context, path)};
}

// Cutting four characters drops ".xml", so "manifest-v2-valid.xml" is read from a bundle named
// "manifest-v2-valid". Fixture names therefore need an ending of that length.
Read ReadFixture(FakeManifestContext* context, const std::string& fixture) {
  return ReadText(context, fixture.substr(0, fixture.size() - 4), Fixture(fixture));
}

// Compares whole lines, including the leading level such as "INFO ". The tests do not clear the
// log between reads, so lines from earlier reads are searched too; a line expected with PATH or
// BUNDLE can match only where this read's own folder was named.
bool HasLine(const LogCapture& log, const Read& read, const std::string& line) {
  for (const std::string& kept : log->Lines())
    if (read.Generic(kept) == line) return true;
  return false;
}

// Lists the log for failure messages, one indented line each, with the same replacements that
// HasLine uses. What it prints can thus be compared directly with an expected line.
std::string Lines(const LogCapture& log, const Read& read) {
  std::string all;
  for (const std::string& kept : log->Lines()) all += "  " + read.Generic(kept) + "\n";
  return all;
}

// GoogleTest builds a new fixture object for each test, so pool, log and environment changes do
// not leak from one test into the next.
class ManifestTest : public ::testing::Test {
 protected:
  // The manifests hold the context's services: they go first.
  ~ManifestTest() override { pool.reset(); }

  // Declared first, so the pool is open before the log and the context are created. Members are
  // destroyed in reverse order, which would end the pool last; the optional lets the destructor
  // end it while the context is still alive.
  std::optional<kadrel::base::AutoReleasePoolScope> pool{std::in_place};
  LogCapture log;
  std::unique_ptr<FakeManifestContext> owner{new FakeManifestContext()};
  // Bound to what owner points at, so owner has to be declared, and thereby initialised, before
  // it.
  FakeManifestContext& context = *owner;
  FakeManifestContext* Context() { return owner.get(); }
};

// Runs one valid fixture for each version from 2 to 7 through the same expectations; only the type
// and the main file differ between the cases.
TEST_F(ManifestTest, ReadsAValidManifestOfEachFamily) {
  struct Case {
    const char* fixture;
    const char* type;
    const char* mainFile;  // below the bundle
  } cases[] = {
      {"manifest-v2-valid.xml", "Tooltip", "/panel.swf"},    {"manifest-v3-valid.xml", "Custom", "/panel.swf"},
      {"manifest-v4-valid.xml", "Panel", "/index.html"},     {"manifest-v5-valid.xml", "Custom", "/index.html"},
      {"manifest-v6-valid.xml", "Dashboard", "/index.html"}, {"manifest-v7-valid.xml", "Modeless", "/index.html"},
  };
  for (const Case& c : cases) {
    Read read = ReadFixture(Context(), c.fixture);
    // ASSERT rather than EXPECT, because the lines below take extension 0 from the list and would
    // have nothing to read if the manifest had been refused.
    ASSERT_TRUE(read.manifest->IsValid()) << c.fixture << "\n" << Lines(log, read);
    ASSERT_GE(read.Count(), 1) << c.fixture << "\n" << Lines(log, read);
    EXPECT_EQ(Utf8(read.manifest->GetExtensionBundleId()), "com.example.bundle");
    EXPECT_EQ(Described(read.manifest->GetExtensionBundleVersion()), "1.0.0");
    EXPECT_EQ(Utf8(read.manifest->GetExtensionManifestPath()), read.path);
    // The date comes from the file on disk. A manifest that does not exist reports 0 seconds, as
    // the test on bounded work checks.
    EXPECT_GT(read.manifest->GetModDate()->Seconds(), 0);
    IExtension* extension = read.Extension(0);
    EXPECT_EQ(Utf8(extension->GetId()), "com.example.panel") << c.fixture;
    EXPECT_EQ(Utf8(extension->GetType()), c.type) << c.fixture;
    EXPECT_EQ(read.Generic(Utf8(extension->GetMainPath())), std::string("BUNDLE") + c.mainFile) << c.fixture;
    EXPECT_EQ(read.Generic(Utf8(extension->GetBasePath())), "BUNDLE");
    EXPECT_EQ(Described(extension->GetVersion()), "1.0.0");
    // Guards the ObjectAt(0) call that follows. The runtime's range describes itself as a plain
    // "11.0.0", without brackets.
    ASSERT_NE(extension->GetRequiredRuntimeList(), nullptr);
    EXPECT_EQ(
        Described(
            static_cast<IExtension::IRuntime*>(extension->GetRequiredRuntimeList()->ObjectAt(0))->GetVersionRange()),
        "11.0.0");
    EXPECT_TRUE(HasLine(log, read, "INFO Adding extension with id 'com.example.panel'")) << Lines(log, read);
  }
}

TEST_F(ManifestTest, EachFamilyReadsOnlyWhatItKnows) {
  Read v2 = ReadFixture(Context(), "manifest-v2-valid.xml");
  EXPECT_EQ(v2.Generic(Utf8(v2.Extension(0)->GetIcon(0))), "BUNDLE/n.png");
  // Icon 3 is null in this family, while the 3.0 manifest read next supplies dark.png under the
  // same index.
  EXPECT_EQ(v2.Extension(0)->GetIcon(3), nullptr);
  EXPECT_EQ(Described(v2.Extension(0)->GetSize()->GetHeight()), "300");

  Read v3 = ReadFixture(Context(), "manifest-v3-valid.xml");
  EXPECT_EQ(v3.Generic(Utf8(v3.Extension(0)->GetIcon(3))), "BUNDLE/dark.png");

  Read v4 = ReadFixture(Context(), "manifest-v4-valid.xml");
  IExtension* four = v4.Extension(0);
  // Null, not an empty list: the 4.0 manifest gives no such parameters at all, while the 5.0 one
  // below yields a list of two.
  EXPECT_EQ(four->GetEngineCommandLineParameters(), nullptr);
  EXPECT_EQ(v4.Generic(Utf8(four->GetScriptPath())), "BUNDLE/host.jsx");
  EXPECT_EQ(Utf8(four->GetScriptEngineId()), "jsx");
  EXPECT_FALSE(four->GetAutoVisible()->Value());
  // Has to hold before index 1 is read. The order of the events is kept, so "second" comes at
  // index 1.
  ASSERT_EQ(four->GetStartOnEvents()->Count(), 2);
  EXPECT_EQ(Utf8(static_cast<IZKString*>(four->GetStartOnEvents()->ObjectAt(1))), "second");
  EXPECT_EQ(Utf8(four->GetMenu()), "Example");
  EXPECT_EQ(Utf8(four->GetMenuPlacement()), "bottom");

  Read v5 = ReadFixture(Context(), "manifest-v5-valid.xml");
  IExtension* five = v5.Extension(0);
  ASSERT_NE(five->GetEngineCommandLineParameters(), nullptr);
  EXPECT_EQ(five->GetEngineCommandLineParameters()->Count(), 2);
  // 5.0 does not read ScreenPercentage: the Size stays.
  EXPECT_EQ(Described(five->GetSize()->GetWidth()), "200");
  EXPECT_TRUE(five->GetAutoVisible()->Value());

  Read v6 = ReadFixture(Context(), "manifest-v6-valid.xml");
  IExtension* six = v6.Extension(0);
  // 50% and 25% of the 1920 x 1080 desktop.
  EXPECT_EQ(Described(six->GetSize()->GetHeight()), "540");
  EXPECT_EQ(Described(six->GetSize()->GetWidth()), "480");
  EXPECT_FALSE(six->GetHideOnClose()->Value());

  Read v7 = ReadFixture(Context(), "manifest-v7-valid.xml");
  ASSERT_EQ(v7.Count(), 2);
  // Only the first of the two extensions hides on close, which shows that the flag is worked out
  // for each extension and not for the manifest as a whole.
  EXPECT_TRUE(v7.Extension(0)->GetHideOnClose()->Value());
  EXPECT_FALSE(v7.Extension(1)->GetHideOnClose()->Value());  // "Embedded" does not hide
  // Extension data is handed out as XML text that includes the ExtensionData element itself. Index
  // 0 is the default data; index 1 is for host-specific data and stays null here.
  EXPECT_EQ(Utf8(v7.Extension(0)->GetExtensionData(0)), "<ExtensionData><Settings/></ExtensionData>");
  EXPECT_EQ(v7.Extension(0)->GetExtensionData(1), nullptr);
  // The panel's own host list takes the range from the global list.
  kadrel::data::IZKList* own = v7.Extension(0)->GetHostList();
  ASSERT_EQ(own->Count(), 1);
  // Each entry of a host list is itself a list, with the host name at 0 and the range text at 1.
  // In "[10.0,12.0)" the square bracket includes 10.0 and the round one leaves out 12.0.
  auto* pair = static_cast<kadrel::data::IZKList*>(own->ObjectAt(0));
  EXPECT_EQ(Utf8(static_cast<IZKString*>(pair->ObjectAt(0))), "PHXS");
  EXPECT_EQ(Utf8(static_cast<IZKString*>(pair->ObjectAt(1))), "[10.0,12.0)");
  // Compares list pointers: the second extension has no host list of its own and must not be given
  // the one that belongs to the first.
  EXPECT_NE(own, v7.Extension(1)->GetHostList());
  EXPECT_EQ(v7.Extension(1)->GetHostList()->Count(), 1);
  EXPECT_TRUE(HasLine(log, v7, "INFO The Extension with id = 'com.example.panel' has a specific HostList"));
  EXPECT_TRUE(HasLine(log, v7, "INFO The Extension with id = 'com.example.dialog' doesn't have a specific HostList"));
}

// Takes the 7.0 fixture as the reference and changes nothing but the version number, so a
// difference in the results could come only from how that number is handled.
TEST_F(ManifestTest, VersionsEightToElevenReadAsSeven) {
  std::string text = Fixture("manifest-v7-valid.xml");
  Read seven = ReadText(Context(), "seven", text);
  for (const char* version : {"8.0", "9.0", "10.0", "11.0"}) {
    std::string changed = text;
    // 13 is the length of Version="7.0" with its quotes. The fixture must contain that exact text,
    // since replace throws when find has no match. Only the first occurrence changes.
    changed.replace(changed.find("Version=\"7.0\""), 13, std::string("Version=\"") + version + "\"");
    Read read = ReadText(Context(), version, changed);
    ASSERT_TRUE(read.manifest->IsValid()) << version;
    // The concrete interface is checked too, because code that asks for the 7.0 manifest type must
    // accept these later versions as well.
    EXPECT_NE(dynamic_cast<IExtensionManifest7_0*>(read.manifest), nullptr) << version;
    ASSERT_EQ(read.Count(), seven.Count()) << version;
    for (int32_t i = 0; i < read.Count(); ++i) {
      EXPECT_EQ(Utf8(read.Extension(i)->GetId()), Utf8(seven.Extension(i)->GetId()));
      EXPECT_EQ(Utf8(read.Extension(i)->GetType()), Utf8(seven.Extension(i)->GetType()));
      // Compares pointers, which works because equal flags are the same shared object.
      EXPECT_EQ(read.Extension(i)->GetHideOnClose(), seven.Extension(i)->GetHideOnClose());
    }
  }
}

// Covers failures that spoil the whole manifest. Positions in the messages count from 0: in '1.x'
// the x is at 2, in '[11.0,]' the closing bracket is at 6, and in '[10.0, 12.0)' the space is at
// 6. Versions are matched as written, so '7' is refused although '7.0' is supported.
TEST_F(ManifestTest, ManifestsThatCannotBeReadAreInvalidWithTheirLine) {
  struct Case {
    const char* fixture;
    const char* line;  // "" when the XML layer writes its own lines
  } cases[] = {
      // Without the root element there is no root "Version" either.
      {"manifest-missing-root-tag.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Unsupported Manifest version '' in "
       "'PATH'"},
      {"manifest-missing-bundle-id.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: The ExtensionManifest in 'BUNDLE' "
       "does not contain an ExtensionBundleId"},
      {"manifest-missing-bundle-version.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: The ExtensionManifest in 'BUNDLE' "
       "does not contain an ExtensionBundleVersion"},
      {"manifest-malformed-bundle-version.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Wrong symbol at pos 2 ('x) for "
       "version declaration '1.x'"},
      {"manifest-unsupported-version-6.5.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Unsupported Manifest version '6.5' in "
       "'PATH'"},
      {"manifest-unsupported-version-7.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Unsupported Manifest version '7' in "
       "'PATH'"},
      {"manifest-without-version.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Unsupported Manifest version '' in "
       "'PATH'"},
      {"manifest-runtime-missing-name.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: The Name attribute of the "
       "RequiredRuntime element is missing"},
      {"manifest-runtime-missing-version.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: The Version attribute of the "
       "RequiredRuntime element is missing"},
      {"manifest-runtime-lowercase-name.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Illegal value for Name attribute of "
       "RequiredRuntime element: quaxo"},
      {"manifest-runtime-twice.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Found multiple RequiredRuntime "
       "elements with same Name: QUAXO"},
      {"manifest-runtime-malformed-range.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Wrong symbol at pos 6 (']) for "
       "ranged version declaration '[11.0,]'"},
      {"manifest-host-malformed-range.xml",
       "ERROR An illegal argument occurred while creating the ExtensionManifest: Wrong symbol at pos 6 (' ) for "
       "ranged version declaration '[10.0, 12.0)'"},
      {"manifest-not-well-formed.xml", ""},
      {"manifest-declares-entity.xml", ""},
      {"manifest-not-utf8.xml", ""},
  };
  for (const Case& c : cases) {
    Read read = ReadFixture(Context(), c.fixture);
    // IsValid() is false for manifests that merely do not fit as well, so the type is what tells
    // an unreadable manifest apart.
    EXPECT_NE(dynamic_cast<IInvalidExtensionManifest*>(read.manifest), nullptr) << c.fixture;
    EXPECT_FALSE(read.manifest->IsValid());
    EXPECT_EQ(read.manifest->GetExtensionBundleId(), nullptr);
    EXPECT_EQ(read.Count(), 0);
    // Path and date are still filled in for an unreadable manifest, so the caller can tell which
    // file failed; the bundle id is null and the extension list is empty but present.
    EXPECT_EQ(Utf8(read.manifest->GetExtensionManifestPath()), read.path);
    EXPECT_GT(read.manifest->GetModDate()->Seconds(), 0);
    // The three fixtures that are malformed at the XML level carry an empty line here and are
    // checked by their result alone.
    if (*c.line != '\0') {
      EXPECT_TRUE(HasLine(log, read, c.line)) << c.fixture << "\n" << Lines(log, read);
    }
  }
}

// A readable manifest that does not suit the environment keeps its bundle id but offers no
// extensions. For the range "[10.0,12.0)" host version 12.0 is already outside, because the upper
// end does not count.
TEST_F(ManifestTest, ManifestsThatDoNotFitKeepTheirIdsButNoExtensions) {
  struct Case {
    const char* fixture;
    const char* appVersion;
    const char* line;
  } cases[] = {
      {"manifest-v7-host-version-out-of-range.xml", "11.2", "INFO ExtensionManifest is not valid for this host (PATH)"},
      {"manifest-v7-valid.xml", "12.0", "INFO ExtensionManifest is not valid for this host (PATH)"},
      {"manifest-host-single-version.xml", "9.9.9", "INFO ExtensionManifest is not valid for this host (PATH)"},
      {"manifest-host-not-listed.xml", "11.2", "INFO ExtensionManifest is not valid for this host (PATH)"},
      {"manifest-host-without-version.xml", "11.2", "INFO ExtensionManifest is not valid for this host (PATH)"},
      {"manifest-without-locale-list.xml", "11.2", "INFO ExtensionManifest is not valid for this locale (PATH)"},
      {"manifest-locale-not-listed.xml", "11.2", "INFO ExtensionManifest is not valid for this locale (PATH)"},
      {"manifest-runtime-version-not-a-number.xml", "11.2",
       "INFO ExtensionManifest is not valid for this QUAXO runtime (PATH)"},
      {"manifest-runtime-out-of-range.xml", "11.2",
       "INFO ExtensionManifest is not valid for this QUAXO runtime (PATH)"},
  };
  for (const Case& c : cases) {
    // Must be set before the read, since the manifest is compared with the environment while it is
    // being read. The value stays for later rounds, so each case names its own version.
    context.environment.appVersion = c.appVersion;
    Read read = ReadFixture(Context(), c.fixture);
    // The reverse of the check for unreadable manifests: the object must not be of the invalid
    // type, even though IsValid() is false.
    EXPECT_EQ(dynamic_cast<IInvalidExtensionManifest*>(read.manifest), nullptr) << c.fixture;
    EXPECT_FALSE(read.manifest->IsValid()) << c.fixture;
    EXPECT_EQ(Utf8(read.manifest->GetExtensionBundleId()), "com.example.bundle");
    EXPECT_EQ(read.Count(), 0);
    EXPECT_TRUE(HasLine(log, read, c.line)) << c.fixture << "\n" << Lines(log, read);
  }
}

TEST_F(ManifestTest, ManifestsThatFit) {
  // Host version 10.0 is the lower end of "[10.0,12.0)" and is accepted. A host entry with a
  // single version acts as a minimum: the same fixture that refuses 9.9.9 in the test above
  // accepts 99.0 here.
  struct Case {
    const char* fixture;
    const char* appVersion;
    const char* locale;
    int32_t extensions;
  } cases[] = {
      {"manifest-without-runtimes.xml", "11.2", "en_US", 1},
      {"manifest-host-single-version.xml", "99.0", "en_US", 1},
      {"manifest-v7-valid.xml", "10.0", "de_DE", 2},
      {"manifest-locale-listed.xml", "11.2", "en_US", 1},
      // No bundle version: the manifest fits, yet no record can be built.
      {"manifest-bundle-version-not-a-number.xml", "11.2", "en_US", 0},
  };
  for (const Case& c : cases) {
    context.environment.appVersion = c.appVersion;
    context.environment.locale = c.locale;
    Read read = ReadFixture(Context(), c.fixture);
    // Validity and the number of extensions are separate results. The last case is valid and still
    // yields none, so a caller cannot conclude from IsValid() that there is an extension to load.
    EXPECT_TRUE(read.manifest->IsValid()) << c.fixture << "\n" << Lines(log, read);
    EXPECT_EQ(read.Count(), c.extensions) << c.fixture << "\n" << Lines(log, read);
  }
}

// Each fixture breaks one rule for its extension, and the extension is removed while the manifest
// stays valid. The rules differ by family: Custom is refused as a type for 4.0 but read from the
// valid 5.0 fixture, and a size given only as a percentage is refused for 5.0 but accepted for
// 6.0.
TEST_F(ManifestTest, EachFailedCheckDropsItsExtension) {
  // Paths are judged by depth below the bundle. "./html/../../index.html" goes down one level and
  // up two, ending one above; "./a\..\..\x.html" does the same with backslashes. ".//etc/passwd"
  // leaves a rooted path once its "./" is gone, and "index.html" is refused for lacking the "./".
  struct Case {
    const char* fixture;
    // Matched letter for letter, so a change to a logged text has to be made here as well.
    const char* line;
  } cases[] = {
      {"manifest-v7-missing-dispatch-info.xml", "DEBUG Missing DispatchInfo detected"},
      {"manifest-v7-extension-not-in-dispatch-list.xml", "DEBUG Missing DispatchInfo detected"},
      {"manifest-v7-missing-main-path.xml", "DEBUG Missing MainPath detected"},
      {"manifest-v2-missing-swf-path.xml", "DEBUG Missing SWFPath detected"},
      {"manifest-v7-missing-type.xml", "DEBUG Missing UI type detected"},
      {"manifest-v7-main-path-not-relative.xml", "DEBUG MainPath is not properly defined (index.html)"},
      {"manifest-v7-main-path-climbs-out.xml", "DEBUG MainPath is not properly defined (./html/../../index.html)"},
      {"manifest-v7-main-path-climbs-out-with-backslashes.xml",
       "DEBUG MainPath is not properly defined (./a\\..\\..\\x.html)"},
      {"manifest-v7-main-path-rooted.xml", "DEBUG MainPath is not properly defined (.//etc/passwd)"},
      {"manifest-v7-script-path-climbs-out.xml", "DEBUG ScriptPath is not properly defined (./../host.jsx)"},
      {"manifest-v7-icon-dark-roll-over-climbs-out.xml",
       "DEBUG IconPath (DarkRollOver) is not properly defined (./..\\x.png)"},
      {"manifest-v7-size-width-negative.xml", "DEBUG Width is not properly defined (-1)"},
      {"manifest-v7-size-height-not-a-number.xml", "DEBUG Height is not properly defined (tall)"},
      {"manifest-v7-size-height-huge.xml", "DEBUG Height is not properly defined (99999999999999999999)"},
      {"manifest-v7-size-missing.xml",
       "DEBUG Specifying Height and Width, either as absolute size or as <screenPercentage>, of the extension is "
       "mandatory"},
      {"manifest-v5-size-only-as-percentage.xml", "DEBUG Specifying Height and Width of the extension is mandatory"},
      {"manifest-v7-max-width-not-a-number.xml", "DEBUG MaxWidth is not properly defined (wide)"},
      {"manifest-v7-max-size-half.xml", "DEBUG MaxHeight and MaxWidth must be declared both or not at all"},
      {"manifest-v7-min-height-negative.xml", "DEBUG MinHeight is not properly defined (-5)"},
      {"manifest-v7-min-size-half.xml", "DEBUG MinHeight and MinWidth must be declared both or not at all"},
      {"manifest-v7-type-unknown.xml", "DEBUG Type is not properly defined (Sidebar)"},
      {"manifest-v7-type-tooltip.xml", "DEBUG Type is not properly defined (Tooltip)"},
      {"manifest-v7-type-custom-swf.xml", "DEBUG Type is not properly defined (Custom)"},
      {"manifest-v4-type-custom.xml", "DEBUG Type is not properly defined (Custom)"},
      {"manifest-v5-type-dashboard.xml", "DEBUG Type is not properly defined (Dashboard)"},
      {"manifest-v7-auto-visible-capitals.xml", "DEBUG Visible is not properly defined (TRUE)"},
      {"manifest-v6-auto-visible-capitals.xml", "DEBUG Visble is not properly defined (TRUE)"},
      {"manifest-v7-hide-on-close-not-boolean.xml", "DEBUG Visible is not properly defined (yes)"},
  };
  for (const Case& c : cases) {
    Read read = ReadFixture(Context(), c.fixture);
    EXPECT_TRUE(read.manifest->IsValid()) << c.fixture;
    EXPECT_EQ(read.Count(), 0) << c.fixture;
    EXPECT_TRUE(HasLine(log, read, c.line)) << c.fixture << "\n" << Lines(log, read);
    // Version 7 manifests log the removal as DEBUG, the older ones as INFO. The level is picked
    // from the fixture's name, so a new version 7 fixture needs "-v7-" in it.
    const bool seven = std::string(c.fixture).find("-v7-") != std::string::npos;
    EXPECT_TRUE(HasLine(log, read,
                        std::string(seven ? "DEBUG" : "INFO") +
                            " Removing extension with id 'com.example.panel' because it is incomplete"))
        << c.fixture << "\n"
        << Lines(log, read);
  }
}

// Here the extension fails while its record is being built, not in the checks before it, which
// gives an INFO line with the reason in brackets. The manifest stays valid.
TEST_F(ManifestTest, ARecordThatCannotBeBuiltDropsOnlyItsExtension) {
  // 1e999 is beyond the range of a double, whose largest value is about 1.8e308, and "nan" is a
  // text that number parsers accept; both must be refused as percentages. In '1..0' position 2,
  // counted from 0, is the second dot. The empty brackets of the last case mean that the error had
  // no message.
  struct Case {
    const char* fixture;
    const char* line;
  } cases[] = {
      {"manifest-v7-screen-percentage-not-a-number.xml",
       "INFO Extension with id 'com.example.panel' couldn't be created (ScreenPercentage 'half' is not a number from "
       "0 to 100)"},
      {"manifest-v7-screen-percentage-infinite.xml",
       "INFO Extension with id 'com.example.panel' couldn't be created (ScreenPercentage '1e999%' is not a number "
       "from 0 to 100)"},
      {"manifest-v7-screen-percentage-negative.xml",
       "INFO Extension with id 'com.example.panel' couldn't be created (ScreenPercentage '-5%' is not a number "
       "from 0 to 100)"},
      {"manifest-v7-screen-percentage-nan.xml",
       "INFO Extension with id 'com.example.panel' couldn't be created (ScreenPercentage 'nan%' is not a number from "
       "0 to 100)"},
      {"manifest-v7-extension-version-malformed.xml",
       "INFO Extension with id 'com.example.panel' couldn't be created (Wrong symbol at pos 2 ('.) for version "
       "declaration '1..0')"},
      {"manifest-bundle-version-not-a-number.xml", "INFO Extension with id 'com.example.panel' couldn't be created ()"},
  };
  for (const Case& c : cases) {
    Read read = ReadFixture(Context(), c.fixture);
    EXPECT_TRUE(read.manifest->IsValid()) << c.fixture;
    EXPECT_EQ(read.Count(), 0) << c.fixture;
    EXPECT_TRUE(HasLine(log, read, c.line)) << c.fixture << "\n" << Lines(log, read);
  }
}

// The accepted side of the rules tested above, so that tightening a check too far shows up as a
// lost extension.
TEST_F(ManifestTest, AcceptsWhatStaysWithinTheRules) {
  // A main path may contain parent steps as long as it ends inside the bundle; the record then
  // holds the resolved path without them.
  Read inside = ReadFixture(Context(), "manifest-v7-main-path-stays-inside.xml");
  ASSERT_EQ(inside.Count(), 1) << Lines(log, inside);
  EXPECT_EQ(inside.Generic(Utf8(inside.Extension(0)->GetMainPath())), "BUNDLE/index.html");

  // Zero is the smallest size allowed, in line with Size, which refuses only negative numbers. The
  // unit written after the number does not stop it from being read.
  Read zero = ReadFixture(Context(), "manifest-v7-size-zero-with-unit.xml");
  ASSERT_EQ(zero.Count(), 1) << Lines(log, zero);
  EXPECT_EQ(Described(zero.Extension(0)->GetSize()->GetHeight()), "0");
  EXPECT_EQ(Described(zero.Extension(0)->GetSize()->GetWidth()), "300");

  // The flag reads false for this Panel, whereas the Modeless extension of the valid 7.0 fixture
  // reads true.
  Read panel = ReadFixture(Context(), "manifest-v7-hide-on-close-panel.xml");
  ASSERT_EQ(panel.Count(), 1);
  EXPECT_FALSE(panel.Extension(0)->GetHideOnClose()->Value());

  // A share above the whole desktop is bounded to it; 25 without "%" reads as 25.
  Read above = ReadFixture(Context(), "manifest-v7-screen-percentage-above-100.xml");
  ASSERT_EQ(above.Count(), 1) << Lines(log, above);
  // The full desktop height is 1080, and 25 percent of its 1920 width is 480.
  EXPECT_EQ(Described(above.Extension(0)->GetSize()->GetHeight()), "1080");
  EXPECT_EQ(Described(above.Extension(0)->GetSize()->GetWidth()), "480");
}

// The height starts at 300, is cut to the maximum of 250 and is then raised to the minimum of 260.
// The minimum is applied last, so it wins when the two limits contradict each other. With the
// steps swapped the result would be 250.
TEST_F(ManifestTest, ClampsTheSizeToItsMaximumThenItsMinimum) {
  Read read = ReadFixture(Context(), "manifest-v7-size-clamped.xml");
  ASSERT_EQ(read.Count(), 1) << Lines(log, read);
  EXPECT_EQ(Described(read.Extension(0)->GetSize()->GetHeight()), "260");
  EXPECT_EQ(Described(read.Extension(0)->GetSize()->GetWidth()), "200");
  int errors = 0;
  // rfind with position 0 tests only the start of the line, so this counts lines of level ERROR.
  // It runs over the whole log, which is why the test reads a single manifest.
  for (const std::string& line : log->Lines()) errors += line.rfind("ERROR ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(errors, 2) << Lines(log, read);
  // The second message speaks of 250, not 300, which shows that the minimum is compared with the
  // height already cut down. Both errors concern the height; the width logs none.
  EXPECT_TRUE(HasLine(log, read, "ERROR Extension height: '300' should not be more than maximum height: '250'"));
  EXPECT_TRUE(HasLine(log, read, "ERROR Extension height: '250' should not be less than minimum height: '260'"));
}

// Runs the same expectations for a 4.0 and a 7.0 manifest, as both families must prefer the values
// given for the running host.
TEST_F(ManifestTest, HostSpecificValuesWinOverTheDefaultOnes) {
  for (const char* fixture :
       {"manifest-v4-host-specific-dispatch-info.xml", "manifest-v7-host-specific-dispatch-info.xml"}) {
    Read read = ReadFixture(Context(), fixture);
    ASSERT_EQ(read.Count(), 1) << fixture << "\n" << Lines(log, read);
    IExtension* extension = read.Extension(0);
    EXPECT_EQ(read.Generic(Utf8(extension->GetMainPath())), "BUNDLE/b.html") << fixture;
    EXPECT_EQ(Utf8(extension->GetType()), "Panel");
    // The host-specific event list replaces the default one and is not added to it, so a single
    // event remains.
    ASSERT_EQ(extension->GetStartOnEvents()->Count(), 1) << fixture;
    EXPECT_EQ(Utf8(static_cast<IZKString*>(extension->GetStartOnEvents()->ObjectAt(0))), "three");
    // Extension data is the exception to the replacing: the default text stays at index 0 and the
    // host-specific one is kept beside it at index 1.
    EXPECT_EQ(Utf8(extension->GetExtensionData(0)), "<ExtensionData><Default/></ExtensionData>") << fixture;
    EXPECT_EQ(Utf8(extension->GetExtensionData(1)), "<ExtensionData><Special/></ExtensionData>") << fixture;
  }
}

TEST_F(ManifestTest, AnExtensionWhoseOwnHostListLacksTheHostIsDropped) {
  Read read = ReadFixture(Context(), "manifest-v7-extension-not-for-this-host.xml");
  EXPECT_EQ(read.Count(), 0);
  // Two lines are expected for one cause. The host is refused first, and the extension is then
  // removed because it was left without dispatch info.
  EXPECT_TRUE(HasLine(log, read, "ERROR The extension 'com.example.panel' is not supported for this host"));
  EXPECT_TRUE(HasLine(log, read, "DEBUG Missing DispatchInfo detected"));

  // A host in the extension's own list takes its range from the global list. 'OTHER' has none
  // there, so that entry alone is skipped with a line in the log, and the extension survives with
  // the one host that remains.
  Read partly = ReadFixture(Context(), "manifest-v7-extension-host-not-in-global-list.xml");
  ASSERT_EQ(partly.Count(), 1);
  EXPECT_EQ(partly.Extension(0)->GetHostList()->Count(), 1);
  EXPECT_TRUE(HasLine(log, partly, "INFO Parsing Error: Version Range for the host 'OTHER' is not defined"));
}

TEST_F(ManifestTest, LocalizesValuesThroughTheBundlesMessagesFile) {
  // A value written as "%key" in the manifest is replaced by the text under that key, so "%type"
  // turns into Panel. The data entry is markup and must end up as an element, not as escaped text.
  const std::string messages = "type=Panel\nmenu=Localised menu\nevent=com.example.started\ndata=<Localised/>\n";
  // In the fallback case en_US has its own messages file with the type Modeless. Getting Panel
  // therefore proves that the en_GB file named by the fallback was used instead.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool localized;
  } cases[] = {
      {"plain", {{"locale/en_US/messages.properties", messages}}, true},
      {"fallback",
       {{"locale/en_US/fallback.properties", "fallback=en_GB\n"},
        {"locale/en_US/messages.properties", "type=Modeless\n"},
        {"locale/en_GB/messages.properties", messages}},
       true},
      {"generic", {{"locale/messages.properties", messages}}, true},
      {"none", {}, false},
  };
  for (const Case& c : cases) {
    // The messages files must be in place before the manifest is read, because the values are
    // replaced during the read. ReadFixture would read straight after writing, so the steps are
    // done by hand here and the Read is built last.
    std::string path = WriteBundle(c.name, Fixture("manifest-v7-localized.xml"));
    for (const auto& file : c.files) zorbel::test::WriteTextFile(BundleOf(path) + "/" + file.first, file.second);
    Read read{path, BundleOf(path), ReadManifestFile(Context(), path)};
    if (!c.localized) {
      // "%type" is no window type, so nothing passes.
      EXPECT_EQ(read.Count(), 0) << c.name;
      // There is no extension to look at in this case, so the checks below would have nothing to
      // read.
      continue;
    }
    ASSERT_EQ(read.Count(), 1) << c.name << "\n" << Lines(log, read);
    IExtension* extension = read.Extension(0);
    EXPECT_EQ(Utf8(extension->GetType()), "Panel") << c.name;
    EXPECT_EQ(Utf8(extension->GetMenu()), "Localised menu");
    // A value that begins with two percent signs is not looked up and keeps both of them.
    EXPECT_EQ(Utf8(static_cast<IZKString*>(extension->GetStartOnEvents()->ObjectAt(0))), "%%literal");
    EXPECT_EQ(Utf8(static_cast<IZKString*>(extension->GetStartOnEvents()->ObjectAt(1))), "com.example.started");
    // A key the file lacks keeps the value as written.
    EXPECT_EQ(Utf8(extension->GetScriptEngineId()), "%missing");
    // The surrounding ExtensionData element is kept, and the text from the messages file stands
    // inside it as a child element.
    EXPECT_EQ(Utf8(extension->GetExtensionData(0)), "<ExtensionData><Localised/></ExtensionData>");
  }
}

// The manifest itself is well formed; it is the text put in from the messages file that breaks the
// XML. That makes the whole manifest invalid and does not merely drop the extension.
TEST_F(ManifestTest, LocalizedExtensionDataMustBeWellFormed) {
  std::string path = WriteBundle("broken-data", Fixture("manifest-v7-localized-data-not-well-formed.xml"));
  zorbel::test::WriteTextFile(BundleOf(path) + "/locale/messages.properties", "broken=<unclosed>\n");
  Read read{path, BundleOf(path), ReadManifestFile(Context(), path)};
  EXPECT_NE(dynamic_cast<IInvalidExtensionManifest*>(read.manifest), nullptr);
  // The message quotes the text after the replacement, with the unclosed element already in it,
  // after a line break written as "\r\n".
  EXPECT_TRUE(HasLine(log, read,
                      "ERROR An illegal argument occurred while creating the ExtensionManifest: The xml value is not "
                      "well formed\r\n<ExtensionData><unclosed></ExtensionData>"))
      << Lines(log, read);
}

TEST_F(ManifestTest, IdsAreQuotedSafelyInExpressions) {
  Read read = ReadFixture(Context(), "manifest-v7-id-with-quotes.xml");
  ASSERT_TRUE(read.manifest->IsValid());
  // The first id must not select the dispatch info of "com.example.other"; the second, with
  // both kinds of quotes, finds its own.
  ASSERT_EQ(read.Count(), 1) << Lines(log, read);
  EXPECT_EQ(Utf8(read.Extension(0)->GetId()), "both \"and' quotes");
  EXPECT_EQ(read.Generic(Utf8(read.Extension(0)->GetMainPath())), "BUNDLE/both.html");

  // A host name with both kinds of quotes, so that neither kind alone could enclose it in an
  // expression. It is set after the first read, which still uses the usual name.
  context.environment.appName = "PH'X\"S";
  std::string quotedHost = Fixture("manifest-v7-valid.xml");
  // 11 is the length of Name="PHXS" with its quotes. The attribute stands in double quotes, so the
  // double quote within the name has to be written as &quot; to keep the XML well formed.
  quotedHost.replace(quotedHost.find("Name=\"PHXS\""), 11, "Name=\"PH'X&quot;S\"");
  Read host = ReadText(Context(), "quoted-host", quotedHost);
  // The manifest is valid only if the host is found under its name, so this shows that the quoted
  // name was matched and not merely read without an error.
  EXPECT_TRUE(host.manifest->IsValid()) << Lines(log, host);
}

// Gives the reader one unusual manifest after another: absent, a FIFO, a folder, too large, nested
// too deeply and with too many entries. Each read must return an invalid manifest rather than
// block or throw.
TEST_F(ManifestTest, ManifestFilesAreReadWithBoundedWork) {
  // No file.
  Read missing{"", "", ReadManifestFile(Context(), zorbel::test::MakeTestFolder("missing") + "/quaxo/manifest.xml")};
  EXPECT_NE(dynamic_cast<IInvalidExtensionManifest*>(missing.manifest), nullptr);
  EXPECT_EQ(missing.manifest->GetModDate()->Seconds(), 0);

  // A FIFO would block the reading thread if it were opened.
  std::string fifo = zorbel::test::MakeTestFolder("fifo");
  // Writing a placeholder creates the quaxo folder, which mkfifo needs because it does not create
  // parent folders.
  zorbel::test::WriteTextFile(fifo + "/quaxo/placeholder", "");
  // The single quotes keep the shell from splitting a path that contains spaces. The assertion
  // stops the test here if no FIFO could be made, since the next check would then only repeat the
  // one for an absent file.
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "/quaxo/manifest.xml'").c_str()), 0);
  // Opening a FIFO for reading waits until something opens it for writing, and nothing does here,
  // so a reader that opened it would hang the test instead of failing it.
  EXPECT_FALSE(ReadManifestFile(Context(), fifo + "/quaxo/manifest.xml")->IsValid());

  // A folder in the manifest's place.
  std::string folder = zorbel::test::MakeTestFolder("folder");
  // A file written below "manifest.xml" turns that name into a folder.
  zorbel::test::WriteTextFile(folder + "/quaxo/manifest.xml/inside", "");
  Read asFolder{folder + "/quaxo/manifest.xml", folder, ReadManifestFile(Context(), folder + "/quaxo/manifest.xml")};
  EXPECT_FALSE(asFolder.manifest->IsValid());
  EXPECT_TRUE(HasLine(log, asFolder,
                      "ERROR An error occurred while trying to access the extensions manifest 'PATH': 'PATH' is not a "
                      "regular file"))
      << Lines(log, asFolder);

  // Larger than the bound.
  std::string huge = Fixture("manifest-v7-valid.xml");
  // The padding alone is as large as the bound, and the fixture's own text takes the file beyond
  // it. Blanks between elements do not change what the XML says, so the size is the only reason to
  // refuse it. The bound of 1048576 in the message is 1024 times 1024.
  huge.insert(huge.find("<ExtensionList>"), std::string(kMaxManifestBytes, ' '));
  Read large = ReadText(Context(), "huge", huge);
  EXPECT_FALSE(large.manifest->IsValid());
  EXPECT_TRUE(HasLine(log, large,
                      "ERROR An error occurred while trying to access the extensions manifest 'PATH': 'PATH' is larger "
                      "than 1048576 bytes"))
      << Lines(log, large);

  // Nesting deeper than the parser allows.
  std::string deep = Fixture("manifest-v7-valid.xml");
  std::string open, close;
  // Opens and closes the same number of elements, so the text is well formed and only its depth
  // can be the reason for the refusal.
  for (int i = 0; i < 5000; ++i) {
    open += "<a>";
    close += "</a>";
  }
  deep.insert(deep.find("<ExtensionList>"), "<Deep>" + open + close + "</Deep>");
  EXPECT_NE(dynamic_cast<IInvalidExtensionManifest*>(ReadText(Context(), "deep", deep).manifest), nullptr);

  // More extensions than any bundle has.
  std::string many = Fixture("manifest-v7-valid.xml");
  std::string entries;
  // 300 entries join the two that the fixture already lists, giving 302 against the limit of 256.
  // The ids e0 to e299 differ, so repeated ids play no part.
  for (int i = 0; i < 300; ++i) entries += "<Extension Id=\"e" + std::to_string(i) + "\"/>";
  many.insert(many.find("</ExtensionList>"), entries);
  Read crowded = ReadText(Context(), "many", many);
  // Too many extensions make the whole manifest invalid; the list is not cut off at the limit.
  EXPECT_NE(dynamic_cast<IInvalidExtensionManifest*>(crowded.manifest), nullptr);
  EXPECT_TRUE(HasLine(log, crowded,
                      "ERROR An illegal argument occurred while creating the ExtensionManifest: The ExtensionManifest "
                      "in 'BUNDLE' lists more than 256 extensions"))
      << Lines(log, crowded);
}

}  // namespace
}  // namespace quaxo::extension
