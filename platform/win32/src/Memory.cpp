/*
 * Provides the local heap on top of malloc and page-granular regions on top of mmap. Both keep the
 * block's size in a header in front of the address they return, and the later calls step back from
 * that address to find it. Each address must therefore go back to its own family of calls, exactly
 * as it was returned.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Internal.h"
#include "win32posix/memory.h"

namespace {

// A local block carries its size in front, so LocalReAlloc can zero what it adds and
// LocalSize can answer.
struct alignas(16) LocalHeader {
  // The 16-byte alignment also makes the header 16 bytes long, so the memory after it stays as
  // aligned as the block itself, up to 16.
  SIZE_T bytes;
};

LocalHeader* HeaderOf(HLOCAL memory) { return static_cast<LocalHeader*>(memory) - 1; }

SIZE_T PageSize() {
  static const SIZE_T size = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~static_cast<UINT>(LMEM_ZEROINIT | LMEM_MOVEABLE))
    return win32posix::Fail<HLOCAL>(ERROR_INVALID_PARAMETER, nullptr);
  // Without this test the sum with the header could wrap and yield a block far too small.
  if (bytes > SIZE_MAX - sizeof(LocalHeader)) return win32posix::Fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  void* raw =
      (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(LocalHeader) + bytes) : std::malloc(sizeof(LocalHeader) + bytes);
  if (raw == nullptr) return win32posix::Fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  auto* header = static_cast<LocalHeader*>(raw);
  header->bytes = bytes;
  return header + 1;
}

HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
  if (memory == nullptr) return win32posix::Fail<HLOCAL>(ERROR_INVALID_HANDLE, nullptr);
  if (bytes > SIZE_MAX - sizeof(LocalHeader)) return win32posix::Fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  LocalHeader* header = HeaderOf(memory);
  SIZE_T old = header->bytes;
  // When realloc fails the old block is untouched, so the caller still owns `memory`.
  void* raw = std::realloc(header, sizeof(LocalHeader) + bytes);
  if (raw == nullptr) return win32posix::Fail<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  header = static_cast<LocalHeader*>(raw);
  // Growing from 10 to 25 bytes clears the 15 bytes from offset 10 on; the old contents stay.
  if ((flags & LMEM_ZEROINIT) && bytes > old) std::memset(reinterpret_cast<char*>(header + 1) + old, 0, bytes - old);
  header->bytes = bytes;
  return header + 1;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
  if (memory != nullptr) std::free(HeaderOf(memory));
  return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL memory) {
  if (memory == nullptr) return win32posix::Fail<SIZE_T>(ERROR_INVALID_HANDLE, 0);
  return HeaderOf(memory)->bytes;
}

namespace {

// A virtual region records its length in its first page's front guard, which lies before the
// returned address: munmap needs the length and VirtualFree is given none.
struct alignas(16) RegionHeader {
  SIZE_T length;
};

}  // namespace

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD allocationType, DWORD protect) {
  if (address != nullptr || bytes == 0 || (allocationType & MEM_COMMIT) == 0)
    return win32posix::Fail<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
  int prot = PROT_NONE;
  if (protect == PAGE_READWRITE)
    prot = PROT_READ | PROT_WRITE;
  else if (protect == PAGE_READONLY)
    prot = PROT_READ;
  else if (protect != PAGE_NOACCESS)
    return win32posix::Fail<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
  SIZE_T page = PageSize();
  if (bytes > SIZE_MAX - 2 * page) return win32posix::Fail<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  // One page for the header plus the size rounded up to whole pages: 5000 bytes with 4096-byte
  // pages give 4096 + 8192 = 12288.
  SIZE_T length = page + ((bytes + page - 1) / page) * page;
  // Mapped writable at first whatever `protect` says, because the length must be written into the
  // front page.
  void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return win32posix::Fail<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  static_cast<RegionHeader*>(raw)->length = length;
  char* user = static_cast<char*>(raw) + page;
  // Only the caller's pages change protection; the front page must stay readable for VirtualFree.
  if (prot != (PROT_READ | PROT_WRITE)) mprotect(user, length - page, prot);
  return user;
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD freeType) {
  if (address == nullptr || freeType != MEM_RELEASE || bytes != 0)
    return win32posix::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // The header lies exactly one page below the address VirtualAlloc returned, so an address inside
  // the region would find no valid length.
  char* raw = static_cast<char*>(address) - PageSize();
  SIZE_T length = reinterpret_cast<RegionHeader*>(raw)->length;
  if (munmap(raw, length) != 0) return win32posix::FailWithErrno<BOOL>(FALSE);
  return TRUE;
}
