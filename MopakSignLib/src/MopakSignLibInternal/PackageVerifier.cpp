/*
 * Checks a signed package, given either as an installed folder or as an archive, and reports one
 * result code. verify takes in the paths, unpacks an archive from a private copy, reads
 * META-INF/signatures.xml and hands its text to runChecks, which does the cryptographic part. A
 * Verification object owns the two temporary folders and the user certificates, so it must outlive
 * every use of the unpacked files. OpenSSL is initialised just before runChecks, and the caller
 * later gives the signer texts back through freeSignerInfo.
 */
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <vector>

#include "MopakSignLib/MopakSignLib.h"
#include "MopakSignLibInternal/PackageContents.h"
#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/SignatureDocument.h"
#include "MopakSignLibInternal/SignerCertificates.h"
#include "MopakSignLibInternal/TextRules.h"
#include "MopakSignLibInternal/Timestamp.h"

namespace fs = boost::filesystem;

namespace mopaksign {

namespace {

// Everything a verification owns from the intake on, released on every way out.
struct Verification {
  std::u16string unpackFolder;
  std::u16string copyFolder;
  CertificateList userCertificates;

  // Both folder names are still empty when an installed folder was verified or the intake stopped
  // early. The OpenSSL calls reset the process-wide trust table and this thread's error queue, so
  // nothing from one verification shows up in the next.
  ~Verification() {
    removeTempDirectory(copyFolder);
    removeTempDirectory(unpackFolder);
    X509_TRUST_cleanup();
    ERR_clear_error();
  }
};

// A path made absolute against the current folder; false when there is none.
bool absoluteAgainstCurrent(const fs::path& path, fs::path& result) {
  if (path.is_absolute()) {
    result = path;
    return true;
  }
  fs::path current;
  if (!currentFolder(current)) return false;
  result = current / path;
  return true;
}

// The signatures text: the file up to its first zero byte; empty when it cannot be opened.
// False when reading fails.
bool readSignaturesText(const fs::path& path, std::string& text) {
  // A file that cannot be opened gives an empty text and true, so verify reports it as
  // signaturesRootMissing rather than signaturesFileUnreadable.
  std::ifstream in(path.string(), std::ios::binary);
  if (!in) {
    text.clear();
    return true;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0) return false;
  in.seekg(0, std::ios::beg);
  // The extra zero byte ends the text for the assign below, which takes a C string. An empty file
  // gives a one-byte buffer and an empty text.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  if (!in.read(buffer.data(), length)) return false;
  text.assign(buffer.data());
  return true;
}

// Stands in for the caller's structure when none was given, so that runChecks can read the
// validity dates either way. The texts must come from new[], because freeSignerInfo releases them
// with delete[].
struct ScopedSignerInfo {
  PackageSignerInfo info{};
  ScopedSignerInfo() {
    replaceSignerString(info.subject, "");
    replaceSignerString(info.commonName, "");
    replaceSignerString(info.organizationalUnit, "");
  }
  ~ScopedSignerInfo() { freeSignerInfo(&info); }
};

// The timestamp goes first because it supplies signingTime, which verifySigner needs. Without one,
// status and time stay 0. The signature over SignedInfo must hold before the signer's details are
// looked at, and the chain to the user's certificates comes last, so an earlier failure decides
// the result.
int runChecks(const std::string& text, const fs::path& packageFolder, bool unpacked, PackageSignerInfo* callerInfo,
              const CertificateList& userCertificates, bool skipRevocation) {
  const bool legacy = isLegacySignatureMethod(text);
  const std::u16string folder = fromPath(packageFolder);
  std::int32_t timestampStatus = 0;
  std::int64_t signingTime = 0;
  if (hasTimestamp(text))
    timestampStatus = verifyTimestamp(text, legacy, userCertificates,
                                      fromPath(packageFolder / "META-INF" / "signatures.xml"), signingTime);
  // Only the verifier's own unpack folder may be written; an installed folder is read only.
  if (unpacked) replicateSymlinkedFiles(text, folder);
  if (!verifySignedInfo(text, folder, folder, legacy)) return PackageVerifyResult_signatureInvalid;
  int result = PackageVerifyResult_ok;
  {
    ScopedSignerInfo temporary;
    PackageSignerInfo& info = callerInfo != nullptr ? *callerInfo : temporary.info;
    bool revocationComplete = true;
    verifySigner(text, info, revocationComplete, signingTime, skipRevocation);
    // With a timestamp status of 1 the present time does not matter. Otherwise the certificate
    // must be valid now, both bounds excluded: with notBefore 1000 and notAfter 2000, 1999 passes
    // and 2000 does not.
    if (timestampStatus != 1) {
      const std::int64_t now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      if (!(now > info.notBefore && now < info.notAfter)) result = PackageVerifyResult_certificateNotValid;
    }
    info.timestampStatus = timestampStatus;
    // Replaces certificateNotValid when both apply, so the incomplete revocation check is what the
    // caller sees.
    if (!revocationComplete) result = PackageVerifyResult_revocationCheckFailed;
  }
  if (result != PackageVerifyResult_ok) return result;
  // Without user certificates there is nothing to anchor the chain to, and the step is left out.
  if (!userCertificates.empty() && !validateKeyInfoChain(text, userCertificates))
    return PackageVerifyResult_chainNotVerified;
  return PackageVerifyResult_ok;
}

int verify(const char* packagePathText, const char* const* userCertificatePaths, int userCertificateCount,
           PackageSignerInfo* signerInfo, bool skipRevocation) {
  fs::path packagePath = toPath(pathFromUtf8(packagePathText != nullptr ? packagePathText : ""));
  // The old pointers are dropped, not freed, since the caller's structure may be uninitialised;
  // one that was filled before must go through freeSignerInfo first or its texts leak. Done before
  // the first return, so freeSignerInfo can follow any result code.
  if (signerInfo != nullptr) {
    signerInfo->subject = nullptr;
    signerInfo->commonName = nullptr;
    signerInfo->organizationalUnit = nullptr;
    replaceSignerString(signerInfo->subject, "");
    replaceSignerString(signerInfo->commonName, "");
    replaceSignerString(signerInfo->organizationalUnit, "");
  }
  if (packagePath.empty() || !fs::exists(packagePath)) return PackageVerifyResult_invalidLocation;

  Verification verification;
  if (userCertificatePaths != nullptr) {
    std::vector<std::u16string> paths;
    // A null entry is treated like an empty text, which keeps the list as long as the count passed
    // on.
    for (int i = 0; i < userCertificateCount; ++i)
      paths.push_back(pathFromUtf8(userCertificatePaths[i] != nullptr ? userCertificatePaths[i] : ""));
    if (!loadUserCertificates(paths, userCertificateCount, verification.userCertificates))
      return PackageVerifyResult_userCertificatesUnreadable;
  }
  if (!absoluteAgainstCurrent(fs::path(packagePath), packagePath)) return PackageVerifyResult_currentFolderUnknown;

  fs::path packageFolder;
  // Whatever exists and is not a folder is taken for an archive.
  const bool unpacked = !fs::is_directory(packagePath);
  if (!unpacked) {
    packageFolder = packagePath;
  } else {
    verification.unpackFolder = utf8ToWideString(makeTempDirectory());
    if (verification.unpackFolder.empty()) return PackageVerifyResult_tempDirectoryFailed;
    verification.copyFolder = utf8ToWideString(makeTempDirectory());
    // Without its own folder the copy would land beside whatever the empty path names.
    if (verification.copyFolder.empty())
      throw fs::filesystem_error("no folder for the archive's copy", packagePath,
                                 boost::system::errc::make_error_code(boost::system::errc::io_error));
    // Unpacking reads this copy, so a later change to the original file has no effect on the
    // verification.
    const fs::path copy = toPath(verification.copyFolder) / "toVerify.mopak";
    fs::copy_file(packagePath, copy);
    // copy_file carries the source's permissions over, so a read-only package would otherwise
    // leave a read-only copy.
    fs::permissions(copy, fs::add_perms | fs::owner_write);
    fs::path unpackFolder;
    if (!absoluteAgainstCurrent(toPath(verification.unpackFolder), unpackFolder))
      return PackageVerifyResult_currentFolderUnknown;
    unpackFolder = unpackFolder.generic_path();
    if (!unzipPackage(fromPath(copy), fromPath(unpackFolder))) return PackageVerifyResult_unzipFailed;
    packageFolder = unpackFolder;
  }
  std::string folderText = packageFolder.generic_string();
  // Drops one trailing separator, so "/opt/pkg/" becomes "/opt/pkg"; the size test keeps the root
  // "/" from becoming empty.
  if (folderText.size() > 1 && (folderText.back() == '/' || folderText.back() == '\\')) folderText.pop_back();
  packageFolder = fs::path(folderText);

  fs::path signaturesPath = packageFolder / "META-INF" / "signatures.xml";
  if (!fs::exists(signaturesPath)) return PackageVerifyResult_signaturesFileMissing;
  fs::path current;
  if (!currentFolder(current)) return PackageVerifyResult_currentFolderUnknown;
  signaturesPath = fs::canonical(signaturesPath, current);

  std::string text;
  if (!readSignaturesText(signaturesPath, text)) return PackageVerifyResult_signaturesFileUnreadable;
  // The root element must be the very first 12 characters: an XML declaration, a byte order mark
  // or leading white space is rejected.
  if (text.compare(0, 12, "<signatures>") != 0) return PackageVerifyResult_signaturesRootMissing;

  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  // The search is case-sensitive, so the root "<signatures>" does not satisfy it.
  if (text.find("<Signature") == std::string::npos) return PackageVerifyResult_signatureNodeMissing;

  // An exception from the checks becomes a result code here; the intake above lies outside this
  // block.
  try {
    return runChecks(text, packageFolder, unpacked, signerInfo, verification.userCertificates, skipRevocation);
  } catch (const std::exception&) {
    return PackageVerifyResult_verifyException;
  }
}

}  // namespace

}  // namespace mopaksign

int verifyPackage(const char* packagePath, const char* const* userCertificatePaths, int userCertificateCount,
                  PackageSignerInfo* signerInfo, bool skipRevocation) {
  return mopaksign::verify(packagePath, userCertificatePaths, userCertificateCount, signerInfo, skipRevocation);
}

// Releases the three texts but not the structure itself. Nulling the pointers makes a second call
// harmless, and the remaining fields keep their values.
int freeSignerInfo(PackageSignerInfo* signerInfo) {
  if (signerInfo == nullptr) return 0;
  delete[] signerInfo->subject;
  delete[] signerInfo->commonName;
  delete[] signerInfo->organizationalUnit;
  signerInfo->subject = nullptr;
  signerInfo->commonName = nullptr;
  signerInfo->organizationalUnit = nullptr;
  return 0;
}
