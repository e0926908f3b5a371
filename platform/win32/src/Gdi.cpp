// The memory-only GDI: a table of contexts and bitmaps under one mutex. Window and monitor
// calls are made without it held.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Internal.h"
#include "win32posix/gdi.h"
#include "win32posix/testing.h"

using win32posix::Fail;

namespace {

constexpr int kBitsPerPixel = 32;
// At four bytes a pixel this is 2^30 bytes, so byte counts and row widths still fit the 32-bit
// results of GetBitmapBits and GetObjectW.
constexpr int64_t kMaxPixels = int64_t{1} << 28;  // 1 GiB of pixels

// Pixels lie row by row from the top without padding, four bytes each, so `bits` holds exactly
// width * height * 4 bytes. `selectedInto` is 0 while no context holds the bitmap, and must change
// together with the context's `bitmap` field.
struct Bitmap {
  INT width = 0;
  INT height = 0;
  std::vector<uint8_t> bits;
  uintptr_t selectedInto = 0;  // the memory context holding it
  bool stock = false;          // a memory context's default bitmap
};

enum class ContextKind { Screen, Window, Memory };

struct Context {
  ContextKind kind = ContextKind::Screen;
  HWND window = nullptr;
  uintptr_t bitmap = 0;  // memory contexts: the selected bitmap
};

// `lock` guards every field. Functions whose names end in Locked expect the caller to hold it, and
// the plain pointers they return may be used only until it is released.
struct GdiState {
  std::mutex lock;
  uintptr_t nextHandle = 0x00470000;  // apart from kernel handles, which are small multiples of 4
  std::unordered_map<uintptr_t, std::shared_ptr<Context>> contexts;
  std::unordered_map<uintptr_t, std::shared_ptr<Bitmap>> bitmaps;
  std::unordered_map<uintptr_t, COLORREF> printColors;  // by window handle
  bool failGetDC = false;
};

GdiState& Gdi() {
  static GdiState* state = new GdiState;  // used until the process ends
  return *state;
}

// Contexts and bitmaps draw from one counter, so a value found in one table is not in the other.
// The step comes first: the first handle is 0x00470004.
uintptr_t NewHandleLocked(GdiState& state) {
  state.nextHandle += 4;
  return state.nextHandle;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Null for an unknown or already deleted handle; a null handle is never in the table, so it needs
// no test of its own.
Context* ContextLocked(GdiState& state, HDC handle) {
  auto found = state.contexts.find(Key(handle));
  return found == state.contexts.end() ? nullptr : found->second.get();
}

Bitmap* BitmapLocked(GdiState& state, uintptr_t handle) {
  auto found = state.bitmaps.find(handle);
  return found == state.bitmaps.end() ? nullptr : found->second.get();
}

// The bitmap a context draws into; null for the screen and windows.
Bitmap* TargetLocked(GdiState& state, Context* context) {
  return context->kind == ContextKind::Memory ? BitmapLocked(state, context->bitmap) : nullptr;
}

// Callers check the size with SizeAllowed first. `bits`, when given, must supply the full width *
// height * 4 bytes; null leaves the pixels zero.
HBITMAP NewBitmapLocked(GdiState& state, INT width, INT height, const void* bits, bool stock) {
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  if (bits != nullptr) std::memcpy(bitmap->bits.data(), bits, bitmap->bits.size());
  bitmap->stock = stock;
  uintptr_t handle = NewHandleLocked(state);
  state.bitmaps.emplace(handle, std::move(bitmap));
  return reinterpret_cast<HBITMAP>(handle);
}

// The product is formed in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. 16384 by
// 16384 is exactly the limit and is allowed.
bool SizeAllowed(INT width, INT height) { return width > 0 && height > 0 && int64_t{width} * height <= kMaxPixels; }

HDC NewContextLocked(GdiState& state, ContextKind kind, HWND window) {
  auto context = std::make_shared<Context>();
  context->kind = kind;
  context->window = window;
  // Taken before the stock bitmap is made, because that bitmap has to record the context holding
  // it. A new memory context thus uses two handles, for example 0x00470008 for itself and
  // 0x0047000C for its bitmap.
  uintptr_t handle = NewHandleLocked(state);
  if (kind == ContextKind::Memory) {
    // A memory context starts with a 1 by 1 bitmap, so drawing into it works and SelectObject has
    // a previous object to return.
    HBITMAP stock = NewBitmapLocked(state, 1, 1, nullptr, true);
    context->bitmap = Key(stock);
    BitmapLocked(state, Key(stock))->selectedInto = handle;
  }
  state.contexts.emplace(handle, std::move(context));
  return reinterpret_cast<HDC>(handle);
}

}  // namespace

HDC WINAPI GetDC(HWND window) {
  if (window != nullptr && !IsWindow(window)) return Fail<HDC>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  // The test switch is read after the window check, so a bad window still reports its own error.
  if (state.failGetDC) return Fail<HDC>(ERROR_DC_NOT_FOUND, nullptr);
  return NewContextLocked(state, window == nullptr ? ContextKind::Screen : ContextKind::Window, window);
}

INT WINAPI ReleaseDC(HWND, HDC context) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Context* found = ContextLocked(state, context);
  // Memory contexts are refused here and belong to DeleteDC, which in turn refuses screen and
  // window contexts. The window argument is not compared with the context's own.
  if (found == nullptr || found->kind == ContextKind::Memory) return 0;
  state.contexts.erase(Key(context));
  return 1;
}

INT WINAPI GetDeviceCaps(HDC context, INT index) {
  {
    // The inner block releases the lock before the switch, since the resolution cases ask the
    // monitor functions.
    GdiState& state = Gdi();
    std::lock_guard<std::mutex> guard(state.lock);
    if (ContextLocked(state, context) == nullptr) return Fail<INT>(ERROR_INVALID_HANDLE, 0);
  }
  switch (index) {
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case BITSPIXEL:
      return kBitsPerPixel;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case HORZRES:
    case VERTRES: {
      MONITORINFO info{};
      info.cbSize = sizeof info;
      if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return 0;
      // Monitor edges are coordinates, so the size is their difference. The primary monitor is
      // measured whatever the context belongs to.
      return index == HORZRES ? info.rcMonitor.right - info.rcMonitor.left : info.rcMonitor.bottom - info.rcMonitor.top;
    }
    default:
      return 0;
  }
}

HDC WINAPI CreateCompatibleDC(HDC context) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  // Null is allowed and stands for the screen; any other value must be a live context.
  // CreateCompatibleBitmap, in contrast, refuses null.
  if (context != nullptr && ContextLocked(state, context) == nullptr) return Fail<HDC>(ERROR_INVALID_HANDLE, nullptr);
  return NewContextLocked(state, ContextKind::Memory, nullptr);
}

BOOL WINAPI DeleteDC(HDC context) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Context* found = ContextLocked(state, context);
  if (found == nullptr || found->kind != ContextKind::Memory) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  // A bitmap made by the caller outlives the context: clearing `selectedInto` lets it be selected
  // elsewhere or deleted.
  if (Bitmap* bitmap = BitmapLocked(state, found->bitmap)) {
    if (bitmap->stock)
      state.bitmaps.erase(found->bitmap);
    else
      bitmap->selectedInto = 0;
  }
  state.contexts.erase(Key(context));
  return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC context, INT width, INT height) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  if (ContextLocked(state, context) == nullptr) return Fail<HBITMAP>(ERROR_INVALID_HANDLE, nullptr);
  if (!SizeAllowed(width, height)) return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, nullptr);
  return NewBitmapLocked(state, width, height, nullptr, false);
}

HBITMAP WINAPI CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const VOID* bits) {
  // Only the one pixel format stored here is accepted, so `bits` can be copied without conversion.
  if (planes != 1 || bitsPerPixel != kBitsPerPixel || !SizeAllowed(width, height))
    return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, nullptr);
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  return NewBitmapLocked(state, width, height, bits, false);
}

HGDIOBJ WINAPI SelectObject(HDC context, HGDIOBJ object) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Context* found = ContextLocked(state, context);
  Bitmap* bitmap = BitmapLocked(state, Key(object));
  if (found == nullptr || bitmap == nullptr) return Fail<HGDIOBJ>(ERROR_INVALID_HANDLE, nullptr);
  if (found->kind != ContextKind::Memory) return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
  uintptr_t previous = found->bitmap;
  // Has to come before the next check: a bitmap already in this context has `selectedInto` set and
  // would be refused there, although selecting it again is harmless.
  if (previous == Key(object)) return object;
  // A bitmap can be in one context at a time, because `selectedInto` has room for one owner.
  if (bitmap->selectedInto != 0) return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
  // Both sides of the link change under one lock: the old bitmap is released, the new one names
  // this context, and the context names the new one. The old handle is returned so that the caller
  // can put it back later.
  if (Bitmap* old = BitmapLocked(state, previous)) old->selectedInto = 0;
  bitmap->selectedInto = Key(context);
  found->bitmap = Key(object);
  return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Bitmap* bitmap = BitmapLocked(state, Key(object));
  if (bitmap == nullptr) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  // Reports success but keeps the bitmap, as a context may still be drawing into it.
  if (bitmap->stock) return TRUE;
  // The caller must first select another bitmap into that context or delete the context; otherwise
  // the context would name a bitmap that is gone.
  if (bitmap->selectedInto != 0) return FALSE;
  state.bitmaps.erase(Key(object));
  return TRUE;
}

LONG WINAPI GetBitmapBits(HBITMAP handle, LONG count, LPVOID bits) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Bitmap* bitmap = BitmapLocked(state, Key(handle));
  if (bitmap == nullptr) return Fail<LONG>(ERROR_INVALID_HANDLE, 0);
  if (bits == nullptr || count <= 0) return Fail<LONG>(ERROR_INVALID_PARAMETER, 0);
  // Copies the smaller of the two sizes: a 2 by 2 bitmap has 16 bytes, so a count of 10 copies 10
  // and a count of 100 copies 16. Negative counts are refused above, since the cast would make
  // them huge.
  size_t bytes = std::min(bitmap->bits.size(), static_cast<size_t>(count));
  std::memcpy(bits, bitmap->bits.data(), bytes);
  return static_cast<LONG>(bytes);
}

INT WINAPI GetObjectW(HGDIOBJ object, INT size, LPVOID out) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Bitmap* bitmap = BitmapLocked(state, Key(object));
  if (bitmap == nullptr) return Fail<INT>(ERROR_INVALID_HANDLE, 0);
  // A null buffer asks for the size needed, and is answered only for a live bitmap.
  if (out == nullptr) return static_cast<INT>(sizeof(BITMAP));
  if (size < static_cast<INT>(sizeof(BITMAP))) return Fail<INT>(ERROR_INVALID_PARAMETER, 0);
  BITMAP info{};
  info.bmWidth = bitmap->width;
  info.bmHeight = bitmap->height;
  info.bmWidthBytes = bitmap->width * 4;
  info.bmPlanes = 1;
  info.bmBitsPixel = kBitsPerPixel;
  // Written only when the whole record fits, so a failed call leaves the buffer untouched. Fields
  // not set above are zero.
  std::memcpy(out, &info, sizeof info);
  return static_cast<INT>(sizeof info);
}

BOOL WINAPI BitBlt(HDC destination, INT x, INT y, INT width, INT height, HDC source, INT x1, INT y1, DWORD rop) {
  if (rop != SRCCOPY) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Context* to = ContextLocked(state, destination);
  Context* from = ContextLocked(state, source);
  if (to == nullptr || from == nullptr) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  Bitmap* target = TargetLocked(state, to);
  if (target == nullptr) return TRUE;  // the screen keeps nothing
  Bitmap* pixels = TargetLocked(state, from);
  for (INT row = 0; row < height; ++row) {
    // 64-bit sums keep coordinates near the INT limits from overflowing. Clipping is done pixel by
    // pixel: with x = -1 and x1 = 0, column 0 is skipped and column 1 copies source pixel 1 to
    // target pixel 0.
    int64_t ty = int64_t{y} + row, sy = int64_t{y1} + row;
    if (ty < 0 || ty >= target->height) continue;
    for (INT column = 0; column < width; ++column) {
      int64_t tx = int64_t{x} + column, sx = int64_t{x1} + column;
      if (tx < 0 || tx >= target->width) continue;
      // The byte offset of the pixel: in a target 4 wide, tx = 1 and ty = 2 give (2 * 4 + 1) * 4 =
      // 36.
      uint8_t* out = &target->bits[static_cast<size_t>((ty * target->width + tx) * 4)];
      // Three outcomes: a source pixel inside its bitmap is copied, one outside leaves the target
      // pixel as it was, and a screen or window source, which has no bitmap, writes zeros.
      if (pixels != nullptr && sx >= 0 && sx < pixels->width && sy >= 0 && sy < pixels->height)
        std::memcpy(out, &pixels->bits[static_cast<size_t>((sy * pixels->width + sx) * 4)], 4);
      else if (pixels == nullptr)
        std::memset(out, 0, 4);
    }
  }
  return TRUE;
}

BOOL WINAPI PrintWindow(HWND window, HDC context, UINT flags) {
  RECT area{};
  // Asked before the lock is taken. Only the extent of the rectangle is used later, so the
  // window's position does not shift the drawing.
  BOOL known = (flags & PW_CLIENTONLY) ? GetClientRect(window, &area) : GetWindowRect(window, &area);
  if (!known) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  Context* found = ContextLocked(state, context);
  if (found == nullptr) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  Bitmap* target = TargetLocked(state, found);
  if (target == nullptr) return TRUE;
  auto color = state.printColors.find(Key(window));
  // A window without a colour set by Win32PosixTestSetPrintColor is painted white.
  COLORREF rgb = color == state.printColors.end() ? RGB(255, 255, 255) : color->second;
  // COLORREF keeps red in the low byte, while the bitmap stores blue first. RGB(255, 0, 0) is
  // 0x000000FF and becomes the bytes 0, 0, 255, 0.
  const uint8_t pixel[4] = {static_cast<uint8_t>((rgb >> 16) & 0xff), static_cast<uint8_t>((rgb >> 8) & 0xff),
                            static_cast<uint8_t>(rgb & 0xff), 0};
  // The fill starts at the top left and covers the part common to window and bitmap; pixels beyond
  // the window keep their contents.
  LONG width = std::min<LONG>(area.right - area.left, target->width);
  LONG height = std::min<LONG>(area.bottom - area.top, target->height);
  for (LONG row = 0; row < height; ++row)
    for (LONG column = 0; column < width; ++column)
      std::memcpy(&target->bits[static_cast<size_t>((row * target->width + column) * 4)], pixel, 4);
  return TRUE;
}

void WINAPI Win32PosixTestFailGetDC(BOOL fail) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  state.failGetDC = fail != FALSE;
}

void WINAPI Win32PosixTestSetPrintColor(HWND window, DWORD color) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  state.printColors[Key(window)] = color;
}

// Stock bitmaps are left out because callers did not create them: a memory context with one
// created bitmap counts as 2. Tests can compare counts before and after to find objects not
// released.
UINT WINAPI Win32PosixTestCountGdiObjects(void) {
  GdiState& state = Gdi();
  std::lock_guard<std::mutex> guard(state.lock);
  size_t bitmaps = 0;
  for (const auto& entry : state.bitmaps)
    if (!entry.second->stock) ++bitmaps;
  return static_cast<UINT>(state.contexts.size() + bitmaps);
}
