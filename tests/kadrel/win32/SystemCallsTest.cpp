/*
 * Calls the wrappers around Win32 functions and checks how they turn failures into exceptions. A
 * failing call raises an error with the code and a message made of the function name, its argument
 * if it has one to show, and the code. Results that only look like failures, such as the end of a
 * search or an empty variable, are returned normally. Functions looked up at run time report a
 * missing name or module when they are called.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/ZKFileErrors.h"
#include "kadrel/win32/LazySystemCall.h"
#include "kadrel/win32/ShellFunctions.h"
#include "kadrel/win32/SystemCalls.h"

namespace {

using kadrel::base::AutoReleasePoolScope;

std::string MessageOf(const kadrel::base::ZKException& exception) { return exception.Message()->UTF8String(); }

TEST(SystemCalls, FailuresNameTheCallAndItsArgument) {
  AutoReleasePoolScope pool;
  std::string missing = zorbel::test::MakeTestFolder("calls") + "/missing";
  const char16_t* wide = kadrel::data::StringFromUTF8(missing.c_str())->WideCString();
  try {
    kadrel::win32::CreateFileW(wide, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Reached only if the call returned, in which case FAIL leaves the test.
    FAIL() << "no exception";
  } catch (const kadrel::io::ZKFileNotFound& error) {
    // rfind from position 0 tests for a prefix, so the system's own text after the code is left
    // open.
    EXPECT_EQ(MessageOf(error).rfind("CreateFile('" + missing + "') failed <2: ", 0), 0u) << MessageOf(error);
    EXPECT_EQ(error.Code(), 2);
    EXPECT_STREQ(error.Domain(), "Win32");
  }
  try {
    // The value stands for no handle the test has opened, which gives code 6, an invalid handle.
    // The message has empty parentheses, as no argument is shown.
    kadrel::win32::CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7FF0)));
    FAIL() << "no exception";
  } catch (const kadrel::system::ZKSysError& error) {
    EXPECT_EQ(MessageOf(error).rfind("CloseHandle() failed <6: ", 0), 0u) << MessageOf(error);
  }
}

TEST(SystemCalls, FindNextFileEndsWithFalse) {
  AutoReleasePoolScope pool;
  std::string folder = zorbel::test::MakeTestFolder("find");
  std::string pattern = folder + "/*";
  WIN32_FIND_DATAW entry;
  HANDLE find = kadrel::win32::FindFirstFileW(kadrel::data::StringFromUTF8(pattern.c_str())->WideCString(), &entry);
  // Starts at 1 because FindFirstFileW has already delivered an entry.
  int entries = 1;
  while (kadrel::win32::FindNextFileW(find, &entry)) ++entries;
  FindClose(find);
  EXPECT_EQ(entries, 2) << "\".\" and \"..\"";
}

TEST(SystemCalls, GetEnvironmentVariableReturnsZeroForAnEmptyValue) {
  AutoReleasePoolScope pool;
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_EMPTY", u""));
  char16_t buffer[4] = {u'x'};
  // Win32 returns 0 both for an empty value and for an unset variable. The wrapper has to tell
  // them apart: 0 here, an exception for the unset one below.
  EXPECT_EQ(kadrel::win32::GetEnvironmentVariableW(u"ZORBEL_EMPTY", buffer, 4), 0u);
  try {
    kadrel::win32::GetEnvironmentVariableW(u"ZORBEL_UNSET", buffer, 4);
    FAIL() << "no exception";
  } catch (const kadrel::system::ZKSysError& error) {
    EXPECT_EQ(error.Code(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(MessageOf(error).rfind("GetEnvironmentVariable('ZORBEL_UNSET') failed <203: ", 0), 0u);
  }
}

TEST(SystemCalls, LazyCallsResolveOnceAndMissingNamesRaise) {
  AutoReleasePoolScope pool;
  EXPECT_TRUE(kadrel::win32::PathIsDirectoryW(u"/"));
  char16_t joined[MAX_PATH] = {};
  EXPECT_NE(kadrel::win32::PathCombineW(joined, u"/a", u"b"), nullptr);
  EXPECT_EQ(std::u16string(joined), u"/a/b");
  static kadrel::win32::LazyModule shlwapi(u"shlwapi.dll");
  // Declared outside the try block: creating the object must not raise, as the name is looked up
  // only by the call.
  static kadrel::win32::LazySystemCall<BOOL(WINAPI*)(LPCWSTR)> missing(shlwapi, "PathIsNothingW");
  try {
    missing(u"/");
    FAIL() << "no exception";
  } catch (const kadrel::system::ZKSysError& error) {
    EXPECT_EQ(MessageOf(error).rfind("GetProcAddress('PathIsNothingW') failed <", 0), 0u) << MessageOf(error);
  }
  static kadrel::win32::LazyModule absent(u"zorbel-no-such-module.dll");
  static kadrel::win32::LazySystemCall<BOOL(WINAPI*)(LPCWSTR)> nowhere(absent, "Anything");
  // A module that cannot be loaded also raises only here, at the call, and not at the two
  // declarations above.
  EXPECT_THROW(nowhere(u"/"), kadrel::system::ZKSysError);
}

}  // namespace
