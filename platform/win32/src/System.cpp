/*
 * Answers system questions from values held in the process: display colours, COM initialization
 * and the Windows version. Colours and the forced COM failure are atomics shared by all threads,
 * while the COM count and model belong to each thread. For version checks, VerSetConditionMask
 * packs a 3-bit condition per type bit into a mask, and VerifyVersionInfoW unpacks it with
 * ConditionOf and judges each comparison with Holds.
 */
#include <atomic>

#include "Internal.h"
#include "win32posix/system.h"
#include "win32posix/testing.h"

namespace win32posix {
namespace {

constexpr int kColorCount = 31;

// Windows 10's default colour scheme.
std::atomic<COLORREF> g_colors[kColorCount] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
    RGB(240, 240, 240)};

// `model` has meaning only while `count` is above 0; the next first initialization overwrites it.
struct ComState {
  int count = 0;
  DWORD model = 0;
};
thread_local ComState t_com;
std::atomic<HRESULT> g_comFailure{S_OK};

constexpr DWORD kMajor = 10, kMinor = 0, kBuild = 19045;

// The condition sits at three times the type's bit number: VER_MAJORVERSION is 2, bit 1, so its
// condition is in mask bits 3 to 5.
BYTE ConditionOf(ULONGLONG mask, DWORD type) {
  int index = 0;
  while (index < 8 && (type & (1u << index)) == 0) ++index;
  return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

// A condition of 0, one never set in the mask, holds for nothing.
bool Holds(BYTE condition, DWORD actual, DWORD wanted) {
  switch (condition) {
    case VER_EQUAL:
      return actual == wanted;
    case VER_GREATER:
      return actual > wanted;
    case VER_GREATER_EQUAL:
      return actual >= wanted;
    case VER_LESS:
      return actual < wanted;
    case VER_LESS_EQUAL:
      return actual <= wanted;
    case VER_AND:
      return (actual & wanted) == wanted;
    case VER_OR:
      return (actual & wanted) != 0;
    default:
      return false;
  }
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

DWORD WINAPI GetSysColor(int index) {
  // The 0 for an unknown index is also black, so callers cannot tell the two apart.
  if (index < 0 || index >= kColorCount) return 0;
  return g_colors[index].load();
}

void WINAPI Win32PosixTestSetSysColor(int index, COLORREF color) {
  if (index >= 0 && index < kColorCount) g_colors[index].store(color);
}

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved != nullptr) return E_INVALIDARG;
  // Tested before the count, so a forced failure also hits nested calls and leaves the count as it
  // was.
  HRESULT failure = g_comFailure.load();
  if (FAILED(failure)) return failure;
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_com.count > 0) {
    // A refused call is not counted, so it must not be paired with CoUninitialize.
    if (t_com.model != model) return RPC_E_CHANGED_MODE;
    ++t_com.count;
    // S_FALSE is still a success, and needs its own CoUninitialize.
    return S_FALSE;
  }
  t_com.count = 1;
  t_com.model = model;
  return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize(void) {
  // Surplus calls are ignored. Once the count is 0 the thread may initialize again with the other
  // model.
  if (t_com.count > 0) --t_com.count;
}

void WINAPI Win32PosixTestFailCoInitialize(HRESULT result) { g_comFailure.store(result); }

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  if (typeMask == 0) return conditionMask;
  // Windows records the condition for the highest type bit given.
  int index = 7;
  while (index > 0 && (typeMask & (1u << index)) == 0) --index;
  // The condition is OR-ed in, so setting one type twice mixes both: VER_EQUAL (1) and then
  // VER_GREATER (2) leave 3, VER_GREATER_EQUAL.
  return conditionMask | (static_cast<ULONGLONG>(condition & 7) << (index * 3));
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  if (info == nullptr || typeMask == 0 || conditionMask == 0) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  bool holds = true;
  // Major, minor and service-pack numbers compare as one version, the first that differs
  // deciding by its own condition: 10.0 is at least 6.3.
  struct Part {
    DWORD type;
    DWORD actual;
    DWORD wanted;
  } parts[] = {{VER_MAJORVERSION, kMajor, info->dwMajorVersion},
               {VER_MINORVERSION, kMinor, info->dwMinorVersion},
               {VER_SERVICEPACKMAJOR, 0, info->wServicePackMajor},
               {VER_SERVICEPACKMINOR, 0, info->wServicePackMinor}};
  BYTE lastCondition = 0;
  bool decided = false;
  for (const Part& part : parts) {
    if ((typeMask & part.type) == 0) continue;
    lastCondition = ConditionOf(conditionMask, part.type);
    if (part.actual != part.wanted) {
      holds = Holds(lastCondition, part.actual, part.wanted);
      decided = true;
      break;
    }
  }
  // All the parts asked for are equal, so the last one's condition decides on equal numbers: for
  // 10.0, VER_GREATER fails and VER_GREATER_EQUAL holds.
  if (!decided && lastCondition != 0) holds = Holds(lastCondition, 0, 0);
  // The build is compared apart from the version: with VER_GREATER_EQUAL throughout, 6.3 build
  // 20000 fails on 19045 although 10.0 is the higher version.
  if (holds && (typeMask & VER_BUILDNUMBER))
    holds = Holds(ConditionOf(conditionMask, VER_BUILDNUMBER), kBuild, info->dwBuildNumber);
  if (holds && (typeMask & VER_PLATFORMID))
    holds = Holds(ConditionOf(conditionMask, VER_PLATFORMID), VER_PLATFORM_WIN32_NT, info->dwPlatformId);
  // The suite mask here is 0, so VER_AND holds only when no suite is wanted and VER_OR never does.
  if (holds && (typeMask & VER_SUITENAME))
    holds = Holds(ConditionOf(conditionMask, VER_SUITENAME), 0, info->wSuiteMask);
  if (holds && (typeMask & VER_PRODUCT_TYPE))
    holds = Holds(ConditionOf(conditionMask, VER_PRODUCT_TYPE), VER_NT_WORKSTATION, info->wProductType);
  if (!holds) return Fail<BOOL>(ERROR_OLD_WIN_VERSION, FALSE);
  return TRUE;
}
