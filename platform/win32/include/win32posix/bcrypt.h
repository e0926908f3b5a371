// Cryptographic random numbers: the "RNG" provider over getrandom(2). The functions return
// NTSTATUS values and leave the last error alone, as Windows does. Any thread may call.
#pragma once

#include "win32posix/types.h"

typedef void* BCRYPT_HANDLE;
typedef void* BCRYPT_ALG_HANDLE;

#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000)
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001u)
#define STATUS_INVALID_HANDLE static_cast<NTSTATUS>(0xC0000008u)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000Du)
#define STATUS_NO_MEMORY static_cast<NTSTATUS>(0xC0000017u)
#define STATUS_NOT_FOUND static_cast<NTSTATUS>(0xC0000225u)
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

#define BCRYPT_RNG_ALGORITHM u"RNG"
#define MS_PRIMITIVE_PROVIDER u"Microsoft Primitive Provider"
#define BCRYPT_RNG_USE_ENTROPY_IN_BUFFER 0x00000001
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002

// Only BCRYPT_RNG_ALGORITHM (else STATUS_NOT_FOUND), by the default or the primitive
// provider, with no flags.
WIN32POSIX_API NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId,
                                                           LPCWSTR implementation, ULONG flags);
// `count` random bytes; `algorithm` may be null with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
WIN32POSIX_API NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG count, ULONG flags);
WIN32POSIX_API NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
