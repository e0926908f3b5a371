/*
 * Looks up elements of the signature document by plain text search, rebuilds the byte sequences
 * that were digested and verifies the RSA signature over SignedInfo. verifySignedInfo recovers the
 * signed digest with the signer's key, compares it with digestSignedInfo and then passes on to
 * verifyManifest for the package contents. The canonical forms must match the signer's byte for
 * byte, so the order of the text rules matters. No state is kept between calls.
 */
#include "MopakSignLibInternal/SignatureDocument.h"

#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstring>

#include "MopakSignLibInternal/PackageContents.h"
#include "MopakSignLibInternal/TextRules.h"

namespace mopaksign {

const unsigned char kSha1DigestInfoPrefix[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                                 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

namespace {

const char kLegacySignatureMethod[] = "<SignatureMethod Algorithm=\"http://www.w3.org/TR/xmldsig-core#rsa-sha1\"/>";
const char kNamespace[] = "http://www.w3.org/2000/09/xmldsig#";

// "a\r\nb" becomes "a\nb"; a carriage return without a following line feed stays.
std::string withoutCrBeforeLf(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

std::string digestOf(const EVP_MD* type, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The empty text on failure cannot equal a 20-byte digest, so verifySignedInfo then rejects.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

bool isLegacySignatureMethod(const std::string& text) { return text.find(kLegacySignatureMethod) != std::string::npos; }

std::string getSignatureValue(const std::string& text) {
  return stripLineBreaks(textBetween(text, "<SignatureValue Id=\"PackageSignatureValue\">", "</SignatureValue>"));
}

std::string getSignedInfoDigestValue(const std::string& text) {
  return stripLineBreaks(
      textBetween(textBetween(text, "<SignedInfo>", "</SignedInfo>"), "<DigestValue>", "</DigestValue>"));
}

std::string getSignerCertificateText(const std::string& text) {
  return textBetween(textBetween(text, "<KeyInfo>", "</KeyInfo>"), "<X509Certificate>", "</X509Certificate>");
}

PublicKey getSignerPublicKey(const std::string& text) {
  const std::string der = base64Decode(getSignerCertificateText(text));
  // d2i_X509 advances the pointer it is given, so it gets one of its own.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
  X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  if (certificate == nullptr) return nullptr;
  // X509_get_pubkey hands out its own reference, which is why the certificate can be freed before
  // the key is used.
  PublicKey key(X509_get_pubkey(certificate));
  X509_free(certificate);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  return key;
}

std::string canonicalSignedInfo(const std::string& text, bool legacy) {
  // The namespace is written into the start tag because canonical XML shows it on the top element
  // of the signed part, while the document's own tag is searched for without it.
  std::string form = std::string("<SignedInfo xmlns=\"") + kNamespace + "\">" +
                     textBetween(text, "<SignedInfo>", "</SignedInfo>") + "</SignedInfo>";
  // The legacy form loses its line breaks before the other rules run, which leaves no CR LF pairs
  // to fold at the end.
  if (legacy) form = stripLineBreaks(form);
  form = expandEmptyElements(removeInterTagText(form));
  return legacy ? form : withoutCrBeforeLf(form);
}

std::string canonicalManifest(const std::string& text) {
  const std::string inner =
      expandEmptyElements(removeInterTagText(textBetween(text, "<Manifest Id=\"PackageContents\">", "</Manifest>")));
  // Canonical XML puts the namespace declaration ahead of the attributes, so swapping it with Id
  // would change the digest.
  return withoutCrBeforeLf(std::string("<Manifest xmlns=\"") + kNamespace + "\" Id=\"PackageContents\">" + inner +
                           "</Manifest>");
}

std::string canonicalSignatureValue(const std::string& text) {
  return std::string("<SignatureValue xmlns=\"") + kNamespace + "\" Id=\"PackageSignatureValue\">" +
         getSignatureValue(text) + "</SignatureValue>";
}

std::string digestSignedInfo(const std::string& text, bool legacy) {
  return digestOf(EVP_sha1(), canonicalSignedInfo(text, legacy));
}

std::string digestManifest(const std::string& text) { return digestOf(EVP_sha256(), canonicalManifest(text)); }

// Each failure on the way, from a missing key to a differing digest, returns false. The manifest
// comes last because its digest inside SignedInfo means something only once SignedInfo itself is
// proven.
bool verifySignedInfo(const std::string& text, const std::u16string& packageFolder, const std::u16string& baseFolder,
                      bool legacy) {
  std::string block;
  {
    const PublicKey key = getSignerPublicKey(text);
    if (!key) return false;
    const std::string signature = base64Decode(getSignatureValue(text));
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                        &EVP_PKEY_CTX_free);
    // No digest type is set on the context, so the recovered block is the whole DigestInfo, prefix
    // included.
    if (!context || EVP_PKEY_verify_recover_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
      return false;
    std::size_t length = 0;
    const unsigned char* signatureBytes = reinterpret_cast<const unsigned char*>(signature.data());
    // With a null output this reports the largest possible size; the second call writes the data
    // and the true length, to which the block is then cut.
    if (EVP_PKEY_verify_recover(context.get(), nullptr, &length, signatureBytes, signature.size()) != 1) return false;
    block.resize(length);
    if (EVP_PKEY_verify_recover(context.get(), reinterpret_cast<unsigned char*>(block.data()), &length, signatureBytes,
                                signature.size()) != 1)
      return false;
    block.resize(length);
  }
  // The block must be exactly 15 + 20 = 35 bytes, so nothing may follow the digest. Bytes 15 to 34
  // are then compared with the computed one.
  if (block.size() != sizeof kSha1DigestInfoPrefix + 20 ||
      std::memcmp(block.data(), kSha1DigestInfoPrefix, sizeof kSha1DigestInfoPrefix) != 0)
    return false;
  if (block.compare(sizeof kSha1DigestInfoPrefix, 20, digestSignedInfo(text, legacy)) != 0) return false;
  return verifyManifest(text, packageFolder, baseFolder, legacy);
}

}  // namespace mopaksign
