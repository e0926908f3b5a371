/*
 * Checks some independent base services of win32posix: local and virtual memory, system error
 * texts and stack capture. The tests share no data, and memory obtained in a test is freed in it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32posix/win32.h"

namespace {

TEST(LocalMemory, ReAllocZeroesTheGrownPart) {
  auto* bytes = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, 8));
  ASSERT_NE(bytes, nullptr);
  std::memset(bytes, 0xAB, 8);
  // The block may move, so the returned pointer replaces the old one. Bytes 0 to 7 keep 0xAB, and
  // 8 to 63 must read as zero.
  bytes = static_cast<unsigned char*>(LocalReAlloc(bytes, 64, LMEM_ZEROINIT));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(LocalSize(bytes), 64u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0xAB);
  for (int i = 8; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
  EXPECT_EQ(LocalFree(bytes), nullptr);
}

TEST(VirtualMemory, CommitsZeroedPagesAndReleases) {
  auto* bytes = static_cast<unsigned char*>(VirtualAlloc(nullptr, 10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(bytes[i], 0);
  // The last byte asked for must be writable too. The release below passes size 0, because
  // MEM_RELEASE gives back the whole reservation.
  bytes[9999] = 1;
  EXPECT_TRUE(VirtualFree(bytes, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(nullptr, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ErrorTexts, FormatMessageGivesTheEnglishTextWithCrLf) {
  WCHAR buffer[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                ERROR_FILE_NOT_FOUND, 0, buffer, 256, nullptr);
  EXPECT_EQ(std::u16string(buffer, length), u"The system cannot find the file specified.\r\n");
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer, hence the
  // cast. The caller owns the block and frees it with LocalFree.
  LPWSTR allocated = nullptr;
  length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_ACCESS_DENIED, 0,
                          reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, length), u"Access is denied.\r\n");
  LocalFree(allocated);
}

TEST(StackTrace, CapturesTheCallersFrames) {
  PVOID frames[16] = {};
  WORD count = RtlCaptureStackBackTrace(0, 16, frames, nullptr);
  EXPECT_GT(count, 1);
  EXPECT_NE(frames[0], nullptr);
}

}  // namespace
