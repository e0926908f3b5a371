/*
 * Exercises the GDI calls of win32posix on in-memory bitmaps. The first test carries a window's
 * pixels through a print, a raw copy, a second bitmap and a transfer into another context,
 * checking them at chosen coordinates; the second gathers refused calls and handles used after
 * deletion. Both lean on selection state: a bitmap held by a context can be neither deleted nor
 * selected elsewhere, so the order of selecting, unselecting and deleting matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "WindowTestSupport.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

// Copies out the raw pixels and expects the full byte count back. The caller passes width * height
// * 4, since rows of 32-bit pixels need no padding: 8 x 5 gives 160.
std::vector<uint8_t> Bits(HBITMAP bitmap, LONG bytes) {
  std::vector<uint8_t> bits(static_cast<size_t>(bytes));
  EXPECT_EQ(GetBitmapBits(bitmap, bytes, bits.data()), bytes);
  return bits;
}

// B, G, R, 0 of the pixel at (x, y) of a bitmap `width` wide.
std::vector<uint8_t> Pixel(const std::vector<uint8_t>& bits, int width, int x, int y) {
  // Rows follow each other from the top: with width 8, pixel (5, 3) starts at byte (3 * 8 + 5) * 4
  // = 116. Neither x nor y is checked against the size.
  auto at = bits.begin() + (y * width + x) * 4;
  return {at, at + 4};
}

// The way a window is rendered into a caller's context: screen context, memory copy, bits,
// a copy bitmap, and a transfer into the destination.
TEST(Gdi, AWindowPrintedIntoAMemoryBitmapReachesAnotherContextByBitBlt) {
  // Taken before anything is made here, so an equal count at the end shows that no object was left
  // behind.
  UINT baseline = Win32PosixTestCountGdiObjects();
  HWND window = CreateWindowExW(0, zorbel::test::RecordingClass(), u"", WS_POPUP, 0, 0, 6, 4, nullptr, nullptr,
                                zorbel::test::TestInstance(), nullptr);
  ASSERT_NE(window, nullptr);
  // Three different components, so that swapped red and blue would show.
  Win32PosixTestSetPrintColor(window, RGB(0x11, 0x22, 0x33));

  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
  HDC memory = CreateCompatibleDC(screen);
  // Two columns and one row larger than the window, which leaves pixels the print must not touch.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 5);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(bitmap, nullptr);
  // The previous bitmap is kept because selecting it again is what frees `bitmap` for deletion.
  HGDIOBJ original = SelectObject(memory, bitmap);
  ASSERT_NE(original, nullptr);
  ASSERT_TRUE(PrintWindow(window, memory, 0));
  std::vector<uint8_t> bits = Bits(bitmap, 8 * 5 * 4);
  EXPECT_EQ(Pixel(bits, 8, 0, 0), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
  // The window's last pixel; column 6 and row 4 just beyond it must still be zero.
  EXPECT_EQ(Pixel(bits, 8, 5, 3), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
  EXPECT_EQ(Pixel(bits, 8, 6, 0), (std::vector<uint8_t>{0, 0, 0, 0})) << "outside the 6 x 4 window";
  EXPECT_EQ(Pixel(bits, 8, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));

  // Filled from `bits`, so the picture outlives the first bitmap and its context.
  HBITMAP copy = CreateBitmap(8, 5, 1, 32, bits.data());
  ASSERT_NE(copy, nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(copy, sizeof info, &info), static_cast<INT>(sizeof info));
  EXPECT_EQ(info.bmWidth, 8);
  EXPECT_EQ(info.bmHeight, 5);
  EXPECT_EQ(info.bmBitsPixel, 32);
  EXPECT_FALSE(DeleteObject(bitmap)) << "still selected";
  SelectObject(memory, original);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  // The caller's context: a memory context with a bitmap of its own.
  HDC target = CreateCompatibleDC(nullptr);
  HBITMAP targetBitmap = CreateCompatibleBitmap(target, 10, 10);
  SelectObject(target, targetBitmap);
  HDC source = CreateCompatibleDC(target);
  HGDIOBJ sourceOriginal = SelectObject(source, copy);
  // From (3, 7) the 10 x 10 target has room for 7 of the 8 columns and 3 of the 5 rows; the rest
  // is dropped and the call still succeeds.
  EXPECT_TRUE(BitBlt(target, 3, 7, 8, 5, source, 0, 0, SRCCOPY)) << "cut at the target's edges";
  std::vector<uint8_t> drawn = Bits(targetBitmap, 10 * 10 * 4);
  EXPECT_EQ(Pixel(drawn, 10, 3, 7), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
  // Target (8, 9) is source (5, 2), in the window's last column.
  EXPECT_EQ(Pixel(drawn, 10, 8, 9), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
  EXPECT_EQ(Pixel(drawn, 10, 9, 9), (std::vector<uint8_t>{0, 0, 0, 0})) << "column 6 of the copy is black";
  EXPECT_EQ(Pixel(drawn, 10, 2, 7), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(drawn, 10, 3, 6), (std::vector<uint8_t>{0, 0, 0, 0}));

  SelectObject(source, sourceOriginal);
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_TRUE(DeleteDC(source));
  EXPECT_TRUE(DeleteDC(target));  // its bitmap stays, unselected
  EXPECT_TRUE(DeleteObject(targetBitmap));
  EXPECT_EQ(Win32PosixTestCountGdiObjects(), baseline);
  DestroyWindow(window);
}

TEST(Gdi, RefusalsAndStaleHandles) {
  Win32PosixTestFailGetDC(TRUE);
  SetLastError(0);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DC_NOT_FOUND));
  // Switched off before the rest, or the null from GetDC(window) below would prove nothing about
  // the destroyed window.
  Win32PosixTestFailGetDC(FALSE);

  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 2, 2);
  ASSERT_NE(SelectObject(first, bitmap), nullptr);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "a bitmap is selected into one context at a time";
  EXPECT_FALSE(BitBlt(second, 0, 0, 2, 2, first, 0, 0, 0x00EE0086u)) << "SRCCOPY only";
  // Refused in turn: 8 bits per pixel, a zero width and a negative height.
  EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(0, 2, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(first, 2, -1), nullptr);

  HWND window = zorbel::test::MakeWindow();
  DestroyWindow(window);
  SetLastError(0);
  EXPECT_FALSE(PrintWindow(window, first, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetDC(window), nullptr);

  // Deleting the context releases its bitmap; the other way round, DeleteObject would be refused.
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(second));
  // Both handles are stale from here on, and each call must report that through its failure value.
  uint8_t byte = 0;
  EXPECT_EQ(GetBitmapBits(bitmap, 1, &byte), 0);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteDC(first));
  EXPECT_EQ(GetDeviceCaps(first, TECHNOLOGY), 0);
  EXPECT_EQ(SelectObject(first, bitmap), nullptr);
}

}  // namespace
