// Local and virtual memory.
#pragma once

#include "win32posix/types.h"

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

WIN32POSIX_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Grows or shrinks a block from LocalAlloc; with LMEM_ZEROINIT the added bytes are zero.
WIN32POSIX_API HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
// Returns null on success, the block on failure (as Windows does).
WIN32POSIX_API HLOCAL WINAPI LocalFree(HLOCAL memory);
WIN32POSIX_API SIZE_T WINAPI LocalSize(HLOCAL memory);

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04

// Whole pages, zero-filled. Only MEM_COMMIT | MEM_RESERVE of a new region is supported.
WIN32POSIX_API LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD allocationType, DWORD protect);
// MEM_RELEASE with size 0 frees a whole region from VirtualAlloc.
WIN32POSIX_API BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD freeType);
