/*
 * Throws errors from Win32 codes and from Posix numbers and checks what arrives: the exception
 * class, the message, the domain and the code. Both families build the message as a description
 * followed by the number and its text in angle brackets, with "N/A" when there is no text.
 * Expected system texts are mostly fetched from the library at run time, because their wording
 * belongs to the platform.
 */
#include <gtest/gtest.h>

#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/io/ZKFileErrors.h"
#include "kadrel/system/ZKSysError.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::system::ZKSysError;

std::string Message(const kadrel::base::ZKException& error) { return error.Message()->UTF8String(); }

// Keeps the low byte of each unit, so the result equals the UTF-8 message only for ASCII texts.
// The loop relies on a terminating zero within the 512 units.
std::string Win32Text(int32_t code) {
  char16_t text[512];
  kadrel::system::Win32ErrorText(code, text, 512);
  std::string narrow;
  for (char16_t* unit = text; *unit != 0; ++unit) narrow += static_cast<char>(*unit);
  return narrow;
}

TEST(SysError, Win32CodesChooseTheClass) {
  AutoReleasePoolScope pool;
  try {
    kadrel::system::ThrowWin32Error("CreateFileW", 2);
  } catch (const kadrel::io::ZKFileNotFound& error) {
    EXPECT_EQ(Message(error), "CreateFileW() failed <2: " + Win32Text(2) + ">");
    // Win32 system messages normally end in a line break, which would otherwise land inside the
    // angle brackets.
    EXPECT_EQ(Win32Text(2).find_first_of("\r\n"), std::string::npos);
    EXPECT_STREQ(error.Domain(), "Win32");
    EXPECT_EQ(error.Code(), 2);
  }
  EXPECT_THROW(kadrel::system::ThrowWin32Error("x", 5), kadrel::system::ZKAccessDenied);
  EXPECT_THROW(kadrel::system::ThrowWin32Error("x", 183), kadrel::io::ZKFileExists);
  EXPECT_THROW(kadrel::system::ThrowWin32Error("x", 112), kadrel::io::ZKDiskFull);
  EXPECT_THROW(kadrel::system::ThrowWin32Error("x", 10060), kadrel::io::ZKTimeOut);
  try {
    kadrel::system::ThrowWin32Error("x", 1);
  } catch (const ZKSysError& error) {
    // The handler would also accept a derived class, so the dynamic type is compared: code 1 has
    // no class of its own.
    EXPECT_EQ(typeid(error), typeid(ZKSysError));
    EXPECT_STREQ(error.Domain(), "Win32");
    EXPECT_EQ(error.Code(), 1);
  }
}

TEST(SysError, CodeWithoutTextReadsNA) {
  AutoReleasePoolScope pool;
  EXPECT_EQ(Win32Text(987654), "N/A");
  try {
    // The Format variant uses the caller's own text in place of "name() failed"; the code and its
    // text are still appended.
    kadrel::system::ThrowWin32ErrorFormat(987654, "Opening '%s'", "f");
  } catch (const ZKSysError& error) {
    EXPECT_EQ(Message(error), "Opening 'f' <987654: N/A>");
  }
}

TEST(SysError, PosixNumbersChooseTheClass) {
  AutoReleasePoolScope pool;
  try {
    // Number 0 reads "N/A" too, and still throws.
    kadrel::system::ThrowPosixError("strtol", 0);
  } catch (const ZKSysError& error) {
    EXPECT_EQ(Message(error), "strtol() failed <0: N/A>");
    EXPECT_STREQ(error.Domain(), "Posix");
  }
  // The numbering is separate from Win32: access denied is 13 here and 5 there, an existing file
  // 17 against 183, a full disk 28 against 112. Only 2 gives the same class in both.
  EXPECT_THROW(kadrel::system::ThrowPosixError("open", 2), kadrel::io::ZKFileNotFound);
  EXPECT_THROW(kadrel::system::ThrowPosixError("open", 13), kadrel::system::ZKAccessDenied);
  EXPECT_THROW(kadrel::system::ThrowPosixError("open", 17), kadrel::io::ZKFileExists);
  EXPECT_THROW(kadrel::system::ThrowPosixError("write", 28), kadrel::io::ZKDiskFull);
  try {
    kadrel::system::ThrowPosixErrorFormat(2, "reading %d", 3);
  } catch (const ZKSysError& error) {
    EXPECT_EQ(Message(error), std::string("reading 3 <2: ") + kadrel::system::PosixErrorText(2) + ">");
  }
  EXPECT_STREQ(kadrel::system::PosixErrorText(100000), "N/A");
}

}  // namespace
