// The signature document: the elements the verifier looks up, the canonical forms of SignedInfo,
// Manifest and SignatureValue rebuilt by text rules, and the check of the signature over
// SignedInfo. Pure functions of their arguments (verifySignedInfo also reads the package folder).
// OpenSSL must be initialised first.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace mopaksign {

struct PublicKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, PublicKeyFree>;

// The 73-byte SignatureMethod element of the legacy form occurs.
bool isLegacySignatureMethod(const std::string& text);

// The Base64 signature value, line breaks removed.
std::string getSignatureValue(const std::string& text);

// The Base64 Manifest digest inside SignedInfo, line breaks removed.
std::string getSignedInfoDigestValue(const std::string& text);

// The Base64 text of the signer certificate: the first X509Certificate inside KeyInfo, the one
// whose chain is checked.
std::string getSignerCertificateText(const std::string& text);

// The RSA key of the signer certificate; none when it is missing, does not parse or is not RSA.
PublicKey getSignerPublicKey(const std::string& text);

std::string canonicalSignedInfo(const std::string& text, bool legacy);
std::string canonicalManifest(const std::string& text);
std::string canonicalSignatureValue(const std::string& text);

// Raw digests: 20 bytes of SHA-1, 32 of SHA-256.
std::string digestSignedInfo(const std::string& text, bool legacy);
std::string digestManifest(const std::string& text);

// The signature over SignedInfo (RSA, PKCS #1 v1.5, SHA-1), then verifyManifest.
bool verifySignedInfo(const std::string& text, const std::u16string& packageFolder, const std::u16string& baseFolder,
                      bool legacy);

// The 15-byte DigestInfo prefix of a SHA-1 digest.
extern const unsigned char kSha1DigestInfoPrefix[15];

}  // namespace mopaksign
