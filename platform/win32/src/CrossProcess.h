// Window messages between processes of one user.
//
// Each process that has a message queue serves its windows and threads on a Unix socket,
// "<pid>.windows" in the runtime folder (LocalSocket.h), from a receive thread of its own: a
// post is handed to the target with this process's own PostMessageW or PostThreadMessageW
// (so it never waits for the target thread) and answered at once with the outcome; a
// WM_COPYDATA send runs on a thread of its own through SendMessageTimeoutW, whose time-out
// and hung rule this process judges, and is answered when it ends. Frames: MessageFrame.h.
//
// The sending side keeps one connection per thread and target process, so what one thread
// sends to a process arrives in order, and asks the target for the outcome of each request.
// Peers are accepted on both sides only when they run as the same user.
#pragma once

#include <string>

#include "win32posix/user.h"

namespace win32posix::user {

// Starts serving this process (once; any thread). Without a usable runtime folder the process
// still works within itself and cannot be reached from outside.
void ServeThisProcess();

// Whether `handle` names a window of another process (by the process id in its high bits).
bool IsOtherProcessWindow(HWND handle);

// The process a thread id of another process belongs to, or 0 when it is no live thread or
// one of this process.
DWORD ProcessOfOtherThread(DWORD threadId);

// PostMessageW, PostThreadMessageW and SendMessageTimeoutW(WM_COPYDATA) to another process,
// with the errors of the in-process calls: ERROR_INVALID_WINDOW_HANDLE or
// ERROR_INVALID_THREAD_ID when the target or its process is gone.
BOOL PostToOtherProcess(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadToOtherProcess(DWORD processId, DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendCopyDataToOtherProcess(HWND handle, WPARAM wParam, const COPYDATASTRUCT* data, UINT flags, UINT timeout,
                                   bool timed, bool* ok);

// The first top-level window of another live process of the user with the class `className`
// (and the title `windowName` when not null), or null.
HWND FindWindowInOtherProcesses(const std::u16string& className, const std::u16string* windowName);

// In-process halves, which the receive thread uses so a request never travels on.
BOOL PostThreadMessageLocal(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
HWND FindWindowLocal(const std::u16string& className, const std::u16string* windowName);

}  // namespace win32posix::user
