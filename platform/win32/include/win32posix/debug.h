// Diagnostics.
#pragma once

#include "win32posix/types.h"

// Up to `framesToCapture` return addresses of the caller's stack, skipping `framesToSkip`
// frames above the caller. Returns the number captured.
WIN32POSIX_API WORD WINAPI RtlCaptureStackBackTrace(DWORD framesToSkip, DWORD framesToCapture, PVOID* backTrace,
                                                    PDWORD backTraceHash);
