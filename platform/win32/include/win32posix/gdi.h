// A memory-only GDI: device contexts and bitmaps, enough to render a window into a bitmap and
// copy bitmaps between contexts (PrintWindow, GetBitmapBits, CreateBitmap, BitBlt).
//
// Nothing is drawn on a screen. The screen (GetDC of null) and window contexts are raster
// displays of 32 bits per pixel; what is drawn into them goes nowhere. A memory context
// (CreateCompatibleDC) draws into the bitmap selected into it. Every bitmap is 32 bits per pixel,
// one plane, rows of width x 4 bytes, each pixel B, G, R, 0 (as a 32-bit display's bits are):
// CreateCompatibleBitmap always makes one, also for a memory context (where Windows would make
// a monochrome bitmap while the context holds its default one), and CreateBitmap accepts no
// other format. PrintWindow does not send WM_PRINT: it fills the window's area with the colour a
// test set for that window (Win32PosixTestSetPrintColor in win32posix/testing.h, white unless
// set). GDI handles are their own small table, checked at every call; any thread may use them,
// as on Windows an object is not tied to the thread that made it.
#pragma once

#include "win32posix/system.h"
#include "win32posix/types.h"
#include "win32posix/user.h"

WIN32POSIX_DECLARE_HANDLE(HBITMAP);
typedef void* HGDIOBJ;

// GetDeviceCaps indexes and the TECHNOLOGY values.
#define TECHNOLOGY 2
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1

// Raster operations: BitBlt copies (SRCCOPY) only.
#define SRCCOPY 0x00CC0020u

// PrintWindow flags.
#define PW_CLIENTONLY 0x00000001u

typedef struct tagBITMAP {
  LONG bmType;  // 0
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // null: the bits are reached through GetBitmapBits
} BITMAP, *PBITMAP, *LPBITMAP;

// The screen's context for null, a window's for a window; ReleaseDC gives it back (1 when it
// did). Null when a test made GetDC fail (Win32PosixTestFailGetDC) or for a gone window
// (ERROR_INVALID_WINDOW_HANDLE).
WIN32POSIX_API HDC WINAPI GetDC(HWND window);
WIN32POSIX_API INT WINAPI ReleaseDC(HWND window, HDC context);
// TECHNOLOGY: DT_RASDISPLAY; BITSPIXEL 32; PLANES 1; HORZRES, VERTRES: the primary monitor's
// size; LOGPIXELSX, LOGPIXELSY: 96. Other indexes 0.
WIN32POSIX_API INT WINAPI GetDeviceCaps(HDC context, INT index);

// A memory context (null: compatible with the screen), holding a 1 x 1 default bitmap until
// another is selected. DeleteDC frees it; the bitmap selected then stays, unselected.
WIN32POSIX_API HDC WINAPI CreateCompatibleDC(HDC context);
WIN32POSIX_API BOOL WINAPI DeleteDC(HDC context);

// A zero-filled bitmap; null with ERROR_INVALID_PARAMETER for a size not above 0 or too large.
WIN32POSIX_API HBITMAP WINAPI CreateCompatibleBitmap(HDC context, INT width, INT height);
// `bits` (may be null: zeros) holds height rows of width x 4 bytes. Only one plane of 32 bits per
// pixel; anything else fails with ERROR_INVALID_PARAMETER.
WIN32POSIX_API HBITMAP WINAPI CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const VOID* bits);
// Selects a bitmap into a memory context and returns the one it held; null when either handle is
// not one or the bitmap is selected into another context (as on Windows).
WIN32POSIX_API HGDIOBJ WINAPI SelectObject(HDC context, HGDIOBJ object);
// A bitmap still selected into a context is not deleted (FALSE), as on Windows; stock objects
// (a memory context's default bitmap) are left alone and succeed.
WIN32POSIX_API BOOL WINAPI DeleteObject(HGDIOBJ object);
// Copies up to `count` bytes of the bitmap's rows; returns the bytes copied, 0 on failure.
WIN32POSIX_API LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG count, LPVOID bits);
// A BITMAP for a bitmap; the bytes written, 0 on failure.
WIN32POSIX_API INT WINAPI GetObjectW(HGDIOBJ object, INT size, LPVOID out);

// Copies the source context's pixels (from x1, y1) into the destination's rectangle, cut to
// both bitmaps. SRCCOPY only (ERROR_INVALID_PARAMETER otherwise). Into a screen or window
// context it succeeds and draws nothing; from one it copies black.
WIN32POSIX_API BOOL WINAPI BitBlt(HDC destination, INT x, INT y, INT width, INT height, HDC source, INT x1, INT y1,
                                  DWORD rop);
// Fills the window's rectangle (PW_CLIENTONLY: its client area) at (0, 0) of the context's
// bitmap with the window's test colour. ERROR_INVALID_WINDOW_HANDLE for a gone window.
WIN32POSIX_API BOOL WINAPI PrintWindow(HWND window, HDC context, UINT flags);
