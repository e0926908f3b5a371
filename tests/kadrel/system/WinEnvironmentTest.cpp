/*
 * Compares what WinEnvironment reports with the real process: variables, arguments, well-known
 * folders, the current directory and the standard streams. Expected values come from getenv, the
 * file system or the platform call wherever they depend on the machine. The tests share one
 * instance and change process-wide state without restoring it, so variables, the current directory
 * and the redirected stderr stay changed for whatever runs later in the same process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKMutableMap.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MapIter.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/system/WinEnvironment.h"
#include "kadrel/system/ZKSysError.h"
#include "win32posix/win32.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::data::IZKString;
using kadrel::system::WinEnvironment;

const IZKString* S(const std::string& text) { return kadrel::data::StringFromUTF8(text.c_str()); }
// A null string becomes visible text, so a missing value shows up as a failed comparison rather
// than a crash.
std::string U(const IZKString* string) { return string == nullptr ? "(null)" : string->UTF8String(); }
// Gives "" both for an unset and for an empty variable.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

WinEnvironment* Environment() { return WinEnvironment::Instance(); }

TEST(WinEnvironment, GetEnvGivesTheDefaultExactlyWhenUnset) {
  AutoReleasePoolScope pool;
  const IZKString* fallback = S("fallback");
  // Compares pointers: the default comes back as the same object, and a null default as null.
  EXPECT_EQ(Environment()->GetEnv(S("ZORBEL_NOT_SET"), fallback), fallback);
  EXPECT_EQ(Environment()->GetEnv(S("ZORBEL_NOT_SET"), nullptr), nullptr);
  Environment()->SetEnv(S("ZORBEL_SET"), S("value"));
  EXPECT_EQ(U(Environment()->GetEnv(S("ZORBEL_SET"), nullptr)), "value");
  // The default stands in for a missing variable only, so an empty value must win over it.
  Environment()->SetEnv(S("ZORBEL_EMPTY"), S(""));
  EXPECT_EQ(U(Environment()->GetEnv(S("ZORBEL_EMPTY"), fallback)), "") << "set but empty is not unset";
  // Setting null removes the variable, after which the default applies again.
  Environment()->SetEnv(S("ZORBEL_SET"), nullptr);
  EXPECT_EQ(Environment()->GetEnv(S("ZORBEL_SET"), fallback), fallback);
  EXPECT_THROW(Environment()->GetEnv(nullptr, nullptr), kadrel::base::ZKNullPtr);
  // An empty name gets as far as a system error, whereas a null name is refused as a null pointer.
  EXPECT_THROW(Environment()->SetEnv(S(""), S("x")), kadrel::system::ZKSysError);
}

TEST(WinEnvironment, HomeDirectoryIsUserProfileOrTheNullDevice) {
  AutoReleasePoolScope pool;
  // The test runner removes USERPROFILE, so the layer's default ($HOME) is what is read.
  EXPECT_EQ(U(Environment()->HomeDirectory()), Env("HOME"));
  // Removing the variable through SetEnv also takes away the layer's default, which leaves the
  // null device as the answer.
  Environment()->SetEnv(S("USERPROFILE"), nullptr);
  EXPECT_EQ(U(Environment()->HomeDirectory()), "/dev/null");
  EXPECT_EQ(U(Environment()->NullDevice()), "/dev/null");
}

TEST(WinEnvironment, EnvironmentMapHoldsEveryVariableAndNoEmptyName) {
  AutoReleasePoolScope pool;
  // The value has an '=' of its own. Splitting "ZORBEL_MAPPED=a=b" at the last one would give the
  // name "ZORBEL_MAPPED=a".
  Environment()->SetEnv(S("ZORBEL_MAPPED"), S("a=b"));
  kadrel::data::IZKMutableMap* map = Environment()->EnvironmentMap();
  EXPECT_EQ(U(static_cast<const IZKString*>(map->Get(S("ZORBEL_MAPPED")))), "a=b") << "split at the first '='";
  EXPECT_EQ(U(static_cast<const IZKString*>(map->Get(S("HOME")))), Env("HOME"));
  // A Windows environment block can hold entries that start with '=', such as the current folder
  // of a drive. Split at the first '=', they would have an empty name, so they must not appear.
  EXPECT_EQ(map->Get(S("")), nullptr);
}

TEST(WinEnvironment, ArgumentsAreComputedOnce) {
  AutoReleasePoolScope pool;
  const kadrel::data::IZKList* arguments = Environment()->Arguments();
  ASSERT_NE(arguments, nullptr);
  // Asserted, not just expected, because ObjectAt(0) below needs an element.
  ASSERT_GE(arguments->Count(), 1);
  // Pointer equality: the second call must hand out the same list.
  EXPECT_EQ(Environment()->Arguments(), arguments);
  std::string program = U(static_cast<const IZKString*>(arguments->ObjectAt(0)));
  EXPECT_NE(program.find("kadrel_system_tests"), std::string::npos) << program;
}

TEST(WinEnvironment, Folders) {
  AutoReleasePoolScope pool;
  std::string temp = U(Environment()->TempDirectory());
  // Needs TMPDIR to be set without a trailing separator, as one is added here. The file name below
  // is then joined with a single '/'.
  EXPECT_EQ(temp, Env("TMPDIR") + "/") << "with its trailing separator";
  EXPECT_EQ(U(Environment()->GetTempDirectory(nullptr)), temp);
  EXPECT_EQ(U(Environment()->GetTempDirectory(S("x.log"))), Env("TMPDIR") + "/x.log");
  EXPECT_EQ(U(Environment()->GetAppDataDirectory(nullptr)), Env("XDG_DATA_HOME"));
  EXPECT_EQ(U(Environment()->GetAppDataDirectory(S("Norvane/Lumaro"))), Env("XDG_DATA_HOME") + "/Norvane/Lumaro");
  // Backslashes in the given part become '/', and the trailing one is kept as a separator.
  EXPECT_EQ(U(Environment()->GetAppDataDirectory(S("Norvane\\Lumaro\\"))), Env("XDG_DATA_HOME") + "/Norvane/Lumaro/");
  std::string module = U(Environment()->ModuleFileName());
  EXPECT_TRUE(std::filesystem::exists(module)) << module;
  EXPECT_FALSE(U(Environment()->UserName()).empty());
  EXPECT_EQ(Environment()->ProcessId(), GetCurrentProcessId());
}

TEST(WinEnvironment, CurrentDirectoryFollowsSetCurrentDirectory) {
  AutoReleasePoolScope pool;
  std::string folder = zorbel::test::MakeTestFolder("current");
  Environment()->SetCurrentDirectory(S(folder));
  EXPECT_EQ(U(Environment()->CurrentDirectory()), folder);
  EXPECT_THROW(Environment()->SetCurrentDirectory(S(folder + "/missing")), kadrel::system::ZKSysError);
}

TEST(WinEnvironment, ReopenStderrWritesToTheFile) {
  AutoReleasePoolScope pool;
  std::string path = zorbel::test::MakeTestFolder("reopen") + "/err.txt";
  FILE* stream = Environment()->ReopenStderr(S(path), S("w"));
  ASSERT_NE(stream, nullptr);
  std::fputs("to the file", stream);
  // The text may still sit in the stream's buffer; without the flush the file could read as empty.
  std::fflush(stream);
  EXPECT_EQ(zorbel::test::ReadTextFile(path), "to the file");
  try {
    // The path treats the text file just written as a folder, so the open is bound to fail. The
    // error is in the Posix domain because the C runtime's reopen reports through errno.
    Environment()->ReopenStdin(S(path + "/missing/file"), S("r"));
    FAIL() << "no exception";
  } catch (const kadrel::system::ZKSysError& error) {
    EXPECT_NE(U(error.Message()).find("_wfreopen('"), std::string::npos);
    EXPECT_STREQ(error.Domain(), "Posix");
  }
}

TEST(WinEnvironment, PlatformNames) {
  EXPECT_EQ(U(kadrel::system::PlatformName()), "win32");
  EXPECT_EQ(U(kadrel::system::MacPlatformName()), "macosx");
}

}  // namespace
