// The layer's test interface: settings that tests change so that no test has to wait for
// long. Not for production code.
#pragma once

#include "win32posix/timing.h"
#include "win32posix/types.h"
#include "win32posix/user.h"

// Scales every time-out the layer applies: the time-outs given to waits (WaitForSingleObject,
// WaitForMultipleObjects and, as they come, the message waits and SendMessageTimeoutW) and
// the layer's own fixed ones (a thread counts as hung after 5 s without looking at its queue).
// 1.0 (the default) keeps them as they are, 0.01 makes 5 s into 50 ms. A finite time-out that
// is not zero stays at least 1 ms; INFINITE stays infinite. Any thread, any time; waits that
// already started keep the scale they started with. A factor that is not above 0 is ignored.
WIN32POSIX_API void WINAPI Win32PosixTestSetTimeoutScale(double factor);
WIN32POSIX_API double WINAPI Win32PosixTestGetTimeoutScale(void);

// A waitable handle that is signalled, for good, once `descriptor` polls readable, as a
// process handle (a pidfd) is once the process ended; the handle owns the descriptor and
// closes it with its last handle. Lets tests check waits that mix descriptors and events.
WIN32POSIX_API HANDLE WINAPI Win32PosixTestCreateDescriptorWaitable(int descriptor);

// Called at the steps of every registry write of this process, so a test helper can stop (or
// kill itself) inside a write at a chosen step. Null removes it.
#define WIN32POSIX_REGISTRY_WRITE_LOCKED 1         // the lock is held, nothing written yet
#define WIN32POSIX_REGISTRY_WRITE_BEFORE_RENAME 2  // the new hive is in its temporary file
typedef void (*WIN32POSIX_REGISTRY_WRITE_HOOK)(int step);
WIN32POSIX_API void WINAPI Win32PosixTestSetRegistryWriteHook(WIN32POSIX_REGISTRY_WRITE_HOOK hook);

// The folder in which the per-user temporary folder (win32posix-<uid>) is made instead of
// /tmp, so a test can check how it is made without touching the real /tmp; null restores /tmp.
WIN32POSIX_API void WINAPI Win32PosixTestSetTempRoot(LPCSTR root);

// While `status` is not 0 (STATUS_SUCCESS), BCryptOpenAlgorithmProvider (when `failOpen`) or
// BCryptGenRandom (otherwise) fails with it.
WIN32POSIX_API void WINAPI Win32PosixTestFailBCrypt(BOOL failOpen, NTSTATUS status);

// Sets the colour (0x00BBGGRR) that GetSysColor gives for `index` (0 to 30), for example the
// highlight colour COLOR_HIGHLIGHT.
WIN32POSIX_API void WINAPI Win32PosixTestSetSysColor(int index, DWORD color);

// While `error` is not 0 (ERROR_SUCCESS), CreateThread and _beginthreadex start no thread and
// fail with it (_beginthreadex sets errno to EAGAIN), so a test can see a failed start handled.
WIN32POSIX_API void WINAPI Win32PosixTestFailThreadStart(DWORD error);

// While `result` is a failure, CoInitializeEx returns it on every thread; S_OK ends that.
WIN32POSIX_API void WINAPI Win32PosixTestFailCoInitialize(HRESULT result);

// While `time` is not null, GetLocalTime gives exactly that time, so a test can compare log
// lines to the letter; null restores the clock. Any thread.
WIN32POSIX_API void WINAPI Win32PosixTestSetLocalTime(const SYSTEMTIME* time);

// Replaces the monitor layout; the first monitor is the primary one. A count of 0 restores the
// default single monitor of 1920 x 1080 at 96 DPI. Monitor handles taken before are stale.
typedef struct Win32PosixTestMonitor {
  RECT rect;  // full monitor rectangle in screen coordinates
  RECT work;  // work area
  UINT dpi;
} Win32PosixTestMonitor;
WIN32POSIX_API BOOL WINAPI Win32PosixTestSetMonitors(const Win32PosixTestMonitor* monitors, UINT count);

// While `enable` is true, GetProcAddress of the layer's modules ("user32.dll", "shcore.dll")
// finds the per-monitor DPI functions ("SetThreadDpiAwarenessContext", "EnableNonClientDpiScaling",
// "GetProcessDpiAwareness", "GetDpiForMonitor"; types in win32posix/dpi.h), which otherwise are
// absent: the process then reports per-monitor awareness and each monitor the DPI of the
// layout (Win32PosixTestSetMonitors). Pointers taken stay callable after it is switched off.
WIN32POSIX_API void WINAPI Win32PosixTestEnablePerMonitorDpi(BOOL enable);
// How often EnableNonClientDpiScaling succeeded in this process.
WIN32POSIX_API UINT WINAPI Win32PosixTestCountNonClientDpiScaling(void);

// While `fail` is true, GetDC fails (null, ERROR_DC_NOT_FOUND) on every thread.
WIN32POSIX_API void WINAPI Win32PosixTestFailGetDC(BOOL fail);
// The colour (0x00BBGGRR) with which PrintWindow fills `window`'s area; white unless set.
WIN32POSIX_API void WINAPI Win32PosixTestSetPrintColor(HWND window, DWORD color);
// Live device contexts and bitmaps (a memory context's default bitmap not counted), so a test
// can see that code gave back every object it made.
WIN32POSIX_API UINT WINAPI Win32PosixTestCountGdiObjects(void);
// While `user` is not null or empty, RpcServerInqCallAttributesW reports it as the client
// principal name of every call from the process `clientProcessId` (which may be this one), as
// if that process ran under another account; null or empty reports the real user again.
WIN32POSIX_API void WINAPI Win32PosixTestSetRpcClientUser(DWORD clientProcessId, LPCWSTR user);
