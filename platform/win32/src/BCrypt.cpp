/*
 * Serves random bytes through the BCrypt provider calls, taking them from the kernel with
 * getrandom; the random-number algorithm is the only one that opens. Opening puts a fresh pointer
 * into a process-wide set, generating checks its handle against that set unless the caller asks
 * for the system-preferred generator, and closing takes the pointer out again. A test hook stores
 * a status that makes later opens or generations fail, but only once their arguments have passed
 * the checks.
 */
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "Internal.h"
#include "win32posix/bcrypt.h"
#include "win32posix/testing.h"

namespace win32posix {
namespace {

// Algorithm handles are pointers on Windows; here each is a distinct allocation, and only
// the ones handed out and not yet closed are accepted.
struct Providers {
  std::mutex mutex;
  std::set<void*> open;
};

Providers& OpenProviders() {
  static Providers* providers = new Providers;  // never destroyed: handles may be closed during exit
  return *providers;
}

std::atomic<NTSTATUS> g_failOpen{STATUS_SUCCESS};
std::atomic<NTSTATUS> g_failGenerate{STATUS_SUCCESS};

bool IsOpen(void* handle) {
  Providers& providers = OpenProviders();
  std::lock_guard<std::mutex> lock(providers.mutex);
  return providers.open.count(handle) != 0;
}

bool SameText(LPCWSTR a, LPCWSTR b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                            ULONG flags) {
  if (algorithm == nullptr || algorithmId == nullptr || flags != 0) return STATUS_INVALID_PARAMETER;
  if (!SameText(algorithmId, BCRYPT_RNG_ALGORITHM)) return STATUS_NOT_FOUND;
  if (implementation != nullptr && !SameText(implementation, MS_PRIMITIVE_PROVIDER)) return STATUS_NOT_FOUND;
  NTSTATUS injected = g_failOpen.load();
  if (injected != STATUS_SUCCESS) return injected;
  // The address of this one byte is the handle and its content is never read; after a close the
  // same address may serve a later open.
  void* handle = new char;
  Providers& providers = OpenProviders();
  std::lock_guard<std::mutex> lock(providers.mutex);
  providers.open.insert(handle);
  *algorithm = handle;
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags) {
  if ((flags & ~(BCRYPT_RNG_USE_ENTROPY_IN_BUFFER | BCRYPT_USE_SYSTEM_PREFERRED_RNG)) != 0)
    return STATUS_INVALID_PARAMETER;
  // The system-preferred flag needs a null handle; without the flag the handle must be open.
  if (flags & BCRYPT_USE_SYSTEM_PREFERRED_RNG) {
    if (algorithm != nullptr) return STATUS_INVALID_PARAMETER;
  } else if (!IsOpen(algorithm)) {
    return STATUS_INVALID_HANDLE;
  }
  if (buffer == nullptr && count != 0) return STATUS_INVALID_PARAMETER;
  NTSTATUS injected = g_failGenerate.load();
  if (injected != STATUS_SUCCESS) return injected;
  // getrandom may deliver less than asked: if a request for 1000 bytes first yields 256, the next
  // call asks for 744 at offset 256.
  size_t done = 0;
  while (done < count) {
    ssize_t got = getrandom(buffer + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return STATUS_UNSUCCESSFUL;
    }
    done += static_cast<size_t>(got);
  }
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
  if (flags != 0) return STATUS_INVALID_PARAMETER;
  Providers& providers = OpenProviders();
  std::lock_guard<std::mutex> lock(providers.mutex);
  // Erasing comes before the delete, so a second close of the same handle finds nothing and frees
  // nothing.
  if (providers.open.erase(algorithm) == 0) return STATUS_INVALID_HANDLE;
  delete static_cast<char*>(algorithm);
  return STATUS_SUCCESS;
}

void WINAPI Win32PosixTestFailBCrypt(BOOL failOpen, NTSTATUS status) {
  (failOpen ? g_failOpen : g_failGenerate).store(status);
}
