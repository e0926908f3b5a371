/*
 * Checks how Environment answers questions about the host from a ZorbelHostData record, the
 * process environment and the shell folders. Record() fills the later fields whatever version it
 * is given, so a null or default answer shows that the version check held the field back. Held
 * creates the object and releases it at the end of the scope. The last test changes a process
 * variable between two rounds of the same questions.
 */
#include "Services/Host/Environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "win32posix/win32.h"

namespace {

using quaxo::services::host::Environment;

// Gives null a text of its own, so a missing value can be told from an empty one: the Kyro path
// below version 6 is "<null>", while an unset frax version is "".
std::string Text(const kadrel::data::IZKString* string) { return string != nullptr ? string->UTF8String() : "<null>"; }

ZorbelHostData Record(int32_t version) {
  ZorbelHostData data;
  // Fields not named below stay null or zero, among them userInterfaceLocale and fraxVersion,
  // which one test fills in later.
  std::memset(&data, 0, sizeof data);
  data.version = version;
  // The fields are plain char pointers, so the literals need a cast; nothing may write through
  // them.
  data.appName = const_cast<char*>("Fjordo");
  data.appVersion = const_cast<char*>("12.3.1");
  data.locale = const_cast<char*>("de_DE");
  data.hostLumaroHtmlEngineDirectory = const_cast<char*>("/engine");
  data.hostExtensionDirectory = const_cast<char*>("/host/extensions");
  data.hostStageManagerDirectory = const_cast<char*>("/stage");
  data.kyroLibPath = const_cast<char*>("/kyro.so");
  data.initialScaleFactor = 2.0f;
  data.verificationDelegatedToEngine = true;
  data.hasSystemHighlightColor = true;
  data.traceEnabled = true;
  return data;
}

// Owns the environment for the test's scope.
struct Held {
  // The record is often a temporary that is gone after this call, so the environment may not hold
  // on to its address. If Create() throws, the destructor does not run and nothing is released.
  explicit Held(const ZorbelHostData& data) { Environment::Create(&environment, &data); }
  ~Held() { kadrel::IZKType::Release(environment); }
  Environment* operator->() const { return environment; }
  Environment* environment = nullptr;
};

TEST(EnvironmentTest, FieldsAppearAtTheirRecordVersion) {
  kadrel::base::AutoReleasePoolScope pool;
  // Each row adds to the one above it: the engine folder at 4, two host folders at 5, the Kyro
  // path at 6, the scale at 10, delegation at 13, the highlight flag at 15 and tracing at 20.
  struct Row {
    int32_t version;
    const char* engine;
    const char* extensions;
    const char* stage;
    const char* kyro;
    float scale;
    // A number although the record holds a bool: true comes back as 1.
    int32_t delegated;
    bool highlight;
    bool trace;
  } rows[] = {
      {3, "<null>", "<null>", "<null>", "<null>", 1.0f, 0, false, false},
      {4, "/engine", "<null>", "<null>", "<null>", 1.0f, 0, false, false},
      {5, "/engine", "/host/extensions", "/stage", "<null>", 1.0f, 0, false, false},
      {6, "/engine", "/host/extensions", "/stage", "/kyro.so", 1.0f, 0, false, false},
      {10, "/engine", "/host/extensions", "/stage", "/kyro.so", 2.0f, 0, false, false},
      {13, "/engine", "/host/extensions", "/stage", "/kyro.so", 2.0f, 1, false, false},
      {15, "/engine", "/host/extensions", "/stage", "/kyro.so", 2.0f, 1, true, false},
      {20, "/engine", "/host/extensions", "/stage", "/kyro.so", 2.0f, 1, true, true},
  };
  for (const Row& row : rows) {
    // Adds the version to every failure message in this pass.
    SCOPED_TRACE(row.version);
    Held environment(Record(row.version));
    EXPECT_EQ(environment->GetRecordVersion(), row.version);
    EXPECT_EQ(Text(environment->GetHtmlEngineFolder()), row.engine);
    EXPECT_EQ(Text(environment->GetHostExtensionFolder()), row.extensions);
    EXPECT_EQ(Text(environment->GetStageManagerFolder()), row.stage);
    EXPECT_EQ(Text(environment->GetKyroLibPath()), row.kyro);
    EXPECT_EQ(environment->GetScaleFactor(), row.scale);
    EXPECT_EQ(environment->IsVerificationDelegatedToEngine(), row.delegated);
    EXPECT_EQ(environment->HasSystemHighlightColor(), row.highlight);
    EXPECT_EQ(environment->IsTraceEnabled(), row.trace);
    // Record() sets nothing for this, so it stays false at each version.
    EXPECT_FALSE(environment->IsVerificationDisabled());
  }
}

TEST(EnvironmentTest, TextsAndFixedVersions) {
  kadrel::base::AutoReleasePoolScope pool;
  ZorbelHostData data = Record(20);
  // Without the optional texts, the UI locale falls back to the locale and the frax version is
  // empty rather than null; the app id repeats the name.
  Held plain(data);
  EXPECT_EQ(Text(plain->GetAppName()), "Fjordo");
  EXPECT_EQ(Text(plain->GetAppId()), "Fjordo");
  EXPECT_EQ(Text(plain->GetAppVersion()), "12.3.1");
  EXPECT_EQ(Text(plain->GetLocale()), "de_DE");
  EXPECT_EQ(Text(plain->GetUILocale()), "de_DE");
  EXPECT_EQ(Text(plain->GetFraxVersion()), "");
  // This text and the platform version are fixed and do not come from the record.
  EXPECT_EQ(Text(plain->GetBuildVersion()), "11.5.3.133");
  EXPECT_EQ(Text(plain->GetPlatformVersion()), "11.0.0");

  data.userInterfaceLocale = const_cast<char*>("fr_FR");
  data.fraxVersion = const_cast<char*>("32.0");
  Held full(data);
  EXPECT_EQ(Text(full->GetUILocale()), "fr_FR");
  EXPECT_EQ(Text(full->GetFraxVersion()), "32.0");
}

TEST(EnvironmentTest, MissingRequiredTextsAreRefused) {
  kadrel::base::AutoReleasePoolScope pool;
  Environment* environment = nullptr;
  EXPECT_THROW(Environment::Create(&environment, nullptr), kadrel::base::ZKNullPtr);
  // Each pass starts from a complete record and clears one text: 0 the name, 1 the version, 2 the
  // locale.
  for (int field = 0; field < 3; ++field) {
    ZorbelHostData data = Record(20);
    (field == 0 ? data.appName : field == 1 ? data.appVersion : data.locale) = nullptr;
    EXPECT_THROW(Environment::Create(&environment, &data), kadrel::base::ZKNullPtr);
    // A failed Create() leaves the output null, so there is nothing to release.
    EXPECT_EQ(environment, nullptr);
  }
}

TEST(EnvironmentTest, ScaleFactorRules) {
  kadrel::base::AutoReleasePoolScope pool;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Initial values: only a positive finite number is taken, and it is not clamped.
  struct {
    float initial;
    float expected;
  } initialRows[] = {{0.0f, 1.0f}, {-2.0f, 1.0f}, {0.5f, 0.5f}, {3.0f, 3.0f}, {nan, 1.0f}, {infinity, 1.0f}};
  for (const auto& row : initialRows) {
    // The scale field counts at this version, so the fallback to 1 comes from the value itself.
    ZorbelHostData data = Record(10);
    data.initialScaleFactor = row.initial;
    Held environment(data);
    EXPECT_EQ(environment->GetScaleFactor(), row.expected) << row.initial;
  }
  // Later changes follow a stricter rule than the initial value: 0.5 is kept when it comes from
  // the record but raised to 1 when set here.
  struct {
    float set;
    float expected;
  } setRows[] = {{0.5f, 1.0f}, {2.0f, 2.0f}, {1.0f, 1.0f}, {nan, 1.0f}, {infinity, 1.0f}, {-infinity, 1.0f}};
  // Starts at 2, so the first row shows that 0.5 is replaced by 1 and not just ignored.
  Held environment(Record(10));
  for (const auto& row : setRows) {
    // Success is reported even when the value was replaced, so a caller has to read the factor
    // back to learn what is in force.
    EXPECT_EQ(environment->SetScaleFactor(row.set), ZorbelErrorCode_success);
    EXPECT_EQ(environment->GetScaleFactor(), row.expected) << row.set;
  }
}

TEST(EnvironmentTest, UnknownSystemPathKindIsRefused) {
  kadrel::base::AutoReleasePoolScope pool;
  Held environment(Record(20));
  try {
    // The kinds 0 to 3 are known, as the next test shows, so 4 is the first one past the end.
    environment->GetSystemPath(4);
    FAIL() << "no exception";
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    EXPECT_EQ(Text(error.Message()), "SystemPathID '4' is not known");
  }
}

TEST(EnvironmentTest, FoldersComeFromTheEnvironmentBlockAndTheShell) {
  kadrel::base::AutoReleasePoolScope pool;
  Held environment(Record(20));
  // These variables must be set before the test starts, because building a std::string from a null
  // pointer is undefined.
  const std::string common = std::getenv("CommonProgramFiles");
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(Text(environment->GetSystemExtensionFolder()), common + "/Norvane/Lumaro/");
  // Without the x86 variable there is just one common folder, so nothing is left to be an
  // additional one.
  EXPECT_EQ(Text(environment->GetAdditionalExtensionFolder()), "<null>");
  EXPECT_EQ(Text(environment->GetUserExtensionFolder()), data + "/Norvane/Lumaro");
  EXPECT_EQ(Text(environment->GetSystemPath(0)), common);
  // Kind 1 falls back to the same folder as kind 0 until the x86 variable exists.
  EXPECT_EQ(Text(environment->GetSystemPath(1)), common);
  EXPECT_EQ(Text(environment->GetSystemPath(2)), std::getenv("XDG_DOCUMENTS_DIR"));
  EXPECT_EQ(Text(environment->GetSystemPath(3)), data);

  const std::string x86 = std::string(std::getenv("ZORBEL_TEST_DIR")) + "/common-x86";
  // Widens byte by byte, which is right only for ASCII paths.
  std::u16string wide(x86.begin(), x86.end());
  // Set only after the checks above, because the variable stays for the rest of the process.
  ASSERT_TRUE(SetEnvironmentVariableW(u"CommonProgramFiles(x86)", wide.c_str()));
  // The same object now answers differently, so the folders are looked up at each call and not
  // stored at creation. The x86 folder becomes the system one, and the former system folder moves
  // to the additional place.
  EXPECT_EQ(Text(environment->GetSystemExtensionFolder()), x86 + "/Norvane/Lumaro/");
  EXPECT_EQ(Text(environment->GetAdditionalExtensionFolder()), common + "/Norvane/Lumaro/");
  EXPECT_EQ(Text(environment->GetSystemPath(1)), x86);
}

}  // namespace
