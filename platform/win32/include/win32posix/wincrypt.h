// The current user's certificate stores "ROOT", "CA" and "MY", read only: each is a folder of
// PEM or DER certificate files under $XDG_CONFIG_HOME/win32posix/certificates/<STORE>/, and
// "ROOT" also holds the system's trust anchors (OpenSSL's default certificate file). A store
// is read when it is opened. There is no chain engine. Any thread may call these functions;
// one store handle may be enumerated by one thread at a time, as on Windows.
#pragma once

#include "win32posix/types.h"

typedef void* HCERTSTORE;
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTPROV_LEGACY;

#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

// Store providers (CertOpenStore's first argument): only the system-store ones.
#define CERT_STORE_PROV_SYSTEM_A (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(9)))
#define CERT_STORE_PROV_SYSTEM_W (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(10)))
#define CERT_STORE_PROV_SYSTEM CERT_STORE_PROV_SYSTEM_W

// Store locations: only the current user's.
#define CERT_SYSTEM_STORE_LOCATION_MASK 0x00FF0000
#define CERT_SYSTEM_STORE_CURRENT_USER 0x00010000
#define CERT_SYSTEM_STORE_LOCAL_MACHINE 0x00020000
// Accepted; the stores are read only whatever the flags.
#define CERT_STORE_NO_CRYPT_RELEASE_FLAG 0x00000001
#define CERT_STORE_OPEN_EXISTING_FLAG 0x00004000
#define CERT_STORE_READONLY_FLAG 0x00008000

#define CERT_CLOSE_STORE_FORCE_FLAG 0x00000001
#define CERT_CLOSE_STORE_CHECK_FLAG 0x00000002

// Last-error codes of the certificate functions.
#define CRYPT_E_NOT_FOUND static_cast<DWORD>(0x80092004)
#define CRYPT_E_PENDING_CLOSE static_cast<DWORD>(0x8009200F)

// Not filled here (null): the code reads only the encoded certificate.
typedef struct _CERT_INFO CERT_INFO, *PCERT_INFO;

typedef struct _CERT_CONTEXT {
  DWORD dwCertEncodingType;  // X509_ASN_ENCODING
  BYTE* pbCertEncoded;       // the certificate's DER encoding
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

// Opens a store by name ("ROOT", "CA" or "MY", in any letter case); the provider handle is
// ignored. A store whose folder is missing or empty opens as an empty store; a folder that
// exists but cannot be read fails the open (null, ERROR_ACCESS_DENIED, or ERROR_DIRECTORY
// when it is not a folder); another name fails with ERROR_FILE_NOT_FOUND.
WIN32POSIX_API HCERTSTORE WINAPI CertOpenSystemStoreW(HCRYPTPROV_LEGACY provider, LPCWSTR storeName);
WIN32POSIX_API HCERTSTORE WINAPI CertOpenSystemStoreA(HCRYPTPROV_LEGACY provider, LPCSTR storeName);
// CERT_STORE_PROV_SYSTEM_W/_A with CERT_SYSTEM_STORE_CURRENT_USER and the store's name as
// `parameter`; other providers and locations fail with ERROR_NOT_SUPPORTED.
WIN32POSIX_API HCERTSTORE WINAPI CertOpenStore(LPCSTR provider, DWORD encodingType, HCRYPTPROV_LEGACY cryptProvider,
                                               DWORD flags, const void* parameter);
// The certificate after `previous` (null: the first), in file-name order with the system
// anchors last; `previous` is freed. Null with CRYPT_E_NOT_FOUND after the last one. The
// context stays valid, store closed or not, until CertFreeCertificateContext.
WIN32POSIX_API PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
WIN32POSIX_API PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT context);
WIN32POSIX_API BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT context);
// With CERT_CLOSE_STORE_CHECK_FLAG, FALSE with CRYPT_E_PENDING_CLOSE when contexts of the
// store are still held (the store is closed all the same, as on Windows).
WIN32POSIX_API BOOL WINAPI CertCloseStore(HCERTSTORE store, DWORD flags);
