// The package signature library: checks that an extension package (a folder or a ".mopak"
// archive) is intact and signed, and tells who signed it. It only verifies; it keeps no log and
// no state between calls. Calls are made from one thread at a time: a call reads the current
// folder and initialises OpenSSL's process-wide state.
#pragma once

#include <cstdint>

// What verifyPackage learned about the signer. The caller passes it zeroed and owns it; the three
// strings belong to the record (allocated by the library as character arrays) and are released
// with freeSignerInfo. Fields the verification did not reach keep the caller's values.
struct PackageSignerInfo {
  char* subject;             // one-line subject name of the signer certificate, "/C=../CN=.."
  char* commonName;          // the subject's CN values joined by one space
  char* organizationalUnit;  // the subject's OU values joined by one space
  int32_t rootTrusted;       // 1 chain reaches a store certificate, 0 it does not, -1 stores unreadable
  int32_t revocationStatus;  // -1 not checked, 0 not revoked, 1 revoked
  int32_t timestampStatus;   // 0 none, 1 valid and inside the signer validity, 2 valid outside it,
                             // 3 token unreadable, 4 token not verified
  int64_t notBefore;         // signer validity start, seconds since 1970, cut to the hour
  int64_t notAfter;          // signer validity end, seconds since 1970, cut to the hour
};

// Result of verifyPackage: one value per reason.
enum PackageVerifyResult : int {
  PackageVerifyResult_ok = 0,                           // every check passed
  PackageVerifyResult_invalidLocation = 3,              // the package path does not exist
  PackageVerifyResult_tempDirectoryFailed = 13,         // no unpack folder could be made for an archive
  PackageVerifyResult_unzipFailed = 20,                 // the archive could not be unpacked safely
  PackageVerifyResult_certificateNotValid = 24,         // the signer certificate is not valid now
  PackageVerifyResult_userCertificatesUnreadable = 26,  // a user certificate file could not be loaded
  PackageVerifyResult_signaturesFileMissing = 30,       // no "META-INF/signatures.xml"
  PackageVerifyResult_signaturesFileUnreadable = 31,    // reading the signature document failed
  PackageVerifyResult_signaturesRootMissing = 32,       // the document does not begin with "<signatures>"
  PackageVerifyResult_signatureNodeMissing = 33,        // the document holds no "<Signature"
  PackageVerifyResult_verifyException = 42,             // an error was raised inside the checks
  PackageVerifyResult_signatureInvalid = 50,            // signature, Manifest digest or a file digest differs
  PackageVerifyResult_chainNotVerified = 51,            // the chain does not reach the user certificates
  PackageVerifyResult_revocationCheckFailed = 52,       // the revocation check could not complete
  PackageVerifyResult_currentFolderUnknown = 67,        // no current folder to make a path absolute
};

// Verifies the package at `packagePath` (UTF-8). `userCertificatePaths` (UTF-8 paths of DER
// certificate files, `userCertificateCount` of them, or null) must hold a certificate of the
// signer's chain when given. `signerInfo` may be null. File-system errors outside the checks
// (a failed copy or status query) leave as boost::filesystem::filesystem_error after every
// temporary folder is removed.
int verifyPackage(const char* packagePath, const char* const* userCertificatePaths, int userCertificateCount,
                  PackageSignerInfo* signerInfo, bool skipRevocation);

// Frees the three strings of the record (not the record) and sets them to null. Returns 0.
int freeSignerInfo(PackageSignerInfo* signerInfo);
