/*
 * Verifies the timestamp embedded in a signature document and compares its time with the signer
 * certificate's validity. verifyTimestamp decodes the token, reads it as a bare PKCS #7 token or
 * as a timestamp response, and works out the SignatureValue digest the token has to carry. It then
 * requires an accepted authority, lets OpenSSL verify signature and imprint, and finally reads the
 * stated time. The helpers mostly answer null, empty or 0 on failure, which verifyTimestamp turns
 * into its result codes. The only lasting state is the configured list of authorities.
 */
#include "MopakSignLibInternal/Timestamp.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/SignatureDocument.h"
#include "MopakSignLibInternal/TextRules.h"

namespace mopaksign {

namespace {

constexpr const char* kTimestampStart = "<xades:EncapsulatedTimeStamp>";
constexpr const char* kTimestampEnd = "</xades:EncapsulatedTimeStamp>";

// The function-local static is built on first use, and both the reader and the setter go through
// this reference. The setter replaces it without a lock, so it must not run beside a verification.
TimestampAuthorities& authorities() {
  // No authority is built in: the deployment's are accepted only through the chain rule.
  static TimestampAuthorities configured;
  return configured;
}

struct Pkcs7Free {
  void operator()(PKCS7* token) const { PKCS7_free(token); }
};
struct ResponseFree {
  void operator()(TS_RESP* response) const { TS_RESP_free(response); }
};
struct ContextFree {
  void operator()(TS_VERIFY_CTX* context) const { TS_VERIFY_CTX_free(context); }
};
struct TstInfoFree {
  void operator()(TS_TST_INFO* info) const { TS_TST_INFO_free(info); }
};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// OpenSSL's parse dump without indentation and without dump mode, its last character dropped.
std::string asn1Dump(const std::string& token) {
  std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), &BIO_free);
  if (!memory) return {};
  ASN1_parse_dump(memory.get(), reinterpret_cast<const unsigned char*>(token.data()), static_cast<long>(token.size()),
                  0, 0);
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &data);
  if (length <= 0 || data == nullptr) return {};
  // The data still belongs to the BIO, so it is copied out before the BIO is released.
  return std::string(data, static_cast<std::size_t>(length) - 1);
}

// 0 stands for a time that is missing or malformed.
std::int64_t tstInfoTime(const TS_TST_INFO* info) {
  if (info == nullptr) return 0;
  const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info);
  return time != nullptr ? asn1TimeToTime(time) : 0;
}

// Recovers the TSTInfo from the parse dump: its hexadecimal text is turned back into bytes, "3082"
// into 0x30 and 0x82, and parsed as DER. An empty dump ends in 0.
std::int64_t legacySigningTime(const std::string& dump) {
  const std::string hex = extractTstInfo(dump);
  std::string bytes;
  for (std::size_t at = 0; at + 2 <= hex.size(); at += 2) bytes.push_back(static_cast<char>(hexByteValue(hex.substr(at, 2))));
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::unique_ptr<TS_TST_INFO, TstInfoFree> info(d2i_TS_TST_INFO(nullptr, &data, static_cast<long>(hex.size() / 2)));
  return tstInfoTime(info.get());
}

// The signed data's certificates, when the token is signed data.
const STACK_OF(X509) * embeddedCertificates(PKCS7* token) {
  if (token == nullptr) return nullptr;
  // The returned stack is borrowed from the token, which must outlive its use.
  if (PKCS7_type_is_signed(token) && token->d.sign != nullptr) return token->d.sign->cert;
  if (PKCS7_type_is_signedAndEnveloped(token) && token->d.signed_and_enveloped != nullptr)
    return token->d.signed_and_enveloped->cert;
  return nullptr;
}

// Adds a reference to the same certificate instead of duplicating it, so the result can outlive
// the token it came from.
Certificate copyOf(X509* certificate) {
  if (certificate == nullptr || X509_up_ref(certificate) != 1) return nullptr;
  return Certificate(certificate);
}

// The certificate the verification took as the token's signer: its signer info's issuer and
// serial among the token's certificates.
Certificate tokenSigner(PKCS7* token) {
  if (token == nullptr || !PKCS7_type_is_signed(token)) return nullptr;
  // The stack is new but its certificates are borrowed. The first one therefore gets its own
  // reference, and afterwards only the stack is freed.
  STACK_OF(X509)* signers = PKCS7_get0_signers(token, nullptr, 0);
  if (signers == nullptr) return nullptr;
  Certificate signer = sk_X509_num(signers) > 0 ? copyOf(sk_X509_value(signers, 0)) : nullptr;
  sk_X509_free(signers);
  return signer;
}

// Both ends are inclusive, and all three times are cut to the hour. A missing certificate is never
// valid.
bool validAt(X509* certificate, std::int64_t time) {
  return certificate != nullptr && asn1TimeToTime(X509_get0_notBefore(certificate)) <= time &&
         time <= asn1TimeToTime(X509_get0_notAfter(certificate));
}

// Issuers are needed as well as subjects, because the anchor of the topmost certificate may be
// missing from the token.
std::set<std::string> namesOf(const CertificateList& certificates) {
  std::set<std::string> names;
  for (const Certificate& certificate : certificates) {
    if (!certificate) continue;
    names.insert(oneLineName(X509_get_subject_name(certificate.get())));
    names.insert(oneLineName(X509_get_issuer_name(certificate.get())));
  }
  return names;
}

}  // namespace

const TimestampAuthorities& acceptedTimestampAuthorities() { return authorities(); }

void setAcceptedTimestampAuthoritiesForTests(TimestampAuthorities configured) { authorities() = std::move(configured); }

bool hasTimestamp(const std::string& text) { return text.find(kTimestampStart) != std::string::npos; }

// Without a start tag textBetween takes the text from its beginning, so hasTimestamp and not this
// result tells whether there is a timestamp.
std::string getEncapsulatedTimeStamp(const std::string& text) {
  return stripLineBreaks(textBetween(text, kTimestampStart, kTimestampEnd));
}

// SHA-1 gives 20 bytes and so 40 digits, well within the limit of toHex. An empty result means the
// digest failed.
std::string signatureValueDigestHex(const std::string& element) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(element.data(), element.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  return toHex(digest, length);
}

std::string readSignatureValueElement(const std::u16string& path) {
  std::ifstream in(toPath(path).string(), std::ios::binary);
  if (!in) return {};
  std::string text;
  char c = 0;
  // Reading stops at the end of the file or at the first 0xFF byte, which is not stored.
  while (in.get(c) && static_cast<unsigned char>(c) != 0xFF) {
    // Read as text: a CR LF pair is one LF.
    if (c == '\n' && !text.empty() && text.back() == '\r') text.back() = '\n';
    else text.push_back(c);
  }
  static const std::string kStart = "<SignatureValue Id=\"PackageSignatureValue\">";
  static const std::string kEnd = "</SignatureValue>";
  // The tag must match byte for byte, attribute included; any other spelling counts as no element.
  const std::size_t start = text.find(kStart);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(kEnd, start + kStart.size());
  if (end == std::string::npos) return {};
  // The start tag is written anew with its namespace, because the digest covers the element on its
  // own, outside the document that declares it. The end tag is kept, and any change to this string
  // changes the imprint.
  return "<SignatureValue xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"PackageSignatureValue\">" +
         text.substr(start + kStart.size(), end + kEnd.size() - start - kStart.size());
}

// Finds the hexadecimal octets that follow the TSTInfo content type in the dump. A line ending in
// "[HEX DUMP]:3082" gives "3082".
std::string extractTstInfo(const std::string& dump) {
  static const std::string kContentType = "id-smime-ct-TSTInfo";
  const std::size_t found = dump.find(kContentType);
  if (found == std::string::npos) return {};
  std::string rest = dump.substr(found + kContentType.size());
  const std::size_t hexDump = rest.find("[HEX DUMP]");
  if (hexDump != std::string::npos) {
    // 10 is the length of "[HEX DUMP]"; the digits begin after the colon that follows it.
    rest = rest.substr(hexDump + 10);
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) rest = rest.substr(colon + 1);
  }
  // The dump puts the octets on one line, so the next line feed ends them.
  const std::size_t lineEnd = rest.find('\n');
  if (lineEnd != std::string::npos) rest.resize(lineEnd);
  return rest;
}

// One and the same certificate must have a listed subject and a listed RSA key. The two lists are
// searched separately, not as pairs.
bool isAcceptedTimestampAuthority(const CertificateList& certificates) {
  const TimestampAuthorities& accepted = authorities();
  for (const Certificate& certificate : certificates) {
    if (!certificate) continue;
    const std::string subject = oneLineName(X509_get_subject_name(certificate.get()));
    if (std::find(accepted.subjects.begin(), accepted.subjects.end(), subject) == accepted.subjects.end()) continue;
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) continue;
    // For an RSA key this is the PKCS #1 RSAPublicKey form.
    unsigned char* der = nullptr;
    // With a null pointer OpenSSL allocates the output, which is freed once the digits are made.
    const int length = i2d_PublicKey(key, &der);
    if (length <= 0) continue;
    // Hexadecimal of the whole key: toHex would stop at 510 bytes, more than a 2048-bit key.
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
      hex.push_back(kDigits[der[i] >> 4]);
      hex.push_back(kDigits[der[i] & 0x0F]);
    }
    OPENSSL_free(der);
    for (const std::string& key : accepted.keys)
      if (!key.empty() && lowerCase(key) == hex) return true;
  }
  return false;
}

// Returns 1 when the stated time lies within the signer's validity and 2 when it lies outside. 3
// means that the token could not be read or an OpenSSL object could not be made, and 4 that a
// check refused it or needed data was absent. signingTime is written only with 1 or 2.
std::int32_t verifyTimestamp(const std::string& text, bool legacy, const CertificateList& userCertificates,
                             const std::u16string& signaturesPath, std::int64_t& signingTime) {
  const std::string token = base64Decode(getEncapsulatedTimeStamp(text));
  const std::string dump = legacy ? asn1Dump(token) : std::string();
  // This value serves the response form; for a bare token it is replaced below by the digest of
  // the element in the signature file.
  std::string imprint = signatureValueDigestHex(canonicalSignatureValue(text));

  // The signer is the certificate whose key and chain were checked: the first inside KeyInfo.
  const std::vector<std::string> keyInfo = getKeyInfoCertificates(text);
  if (keyInfo.empty()) return 4;
  std::int64_t notBefore = 0;
  std::int64_t notAfter = 0;
  // A signer that does not parse leaves both limits at 0, so a later time gives 2.
  if (Certificate signer = parseBase64Certificate(keyInfo.front())) {
    notBefore = asn1TimeToTime(X509_get0_notBefore(signer.get()));
    notAfter = asn1TimeToTime(X509_get0_notAfter(signer.get()));
  }

  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(token.data());
  // The bare token is tried first and the response only if that fails, so exactly one of the two
  // is set from here on.
  std::unique_ptr<PKCS7, Pkcs7Free> pkcs7(d2i_PKCS7(nullptr, &bytes, static_cast<long>(token.size())));
  std::unique_ptr<TS_RESP, ResponseFree> response;
  if (!pkcs7) {
    bytes = reinterpret_cast<const unsigned char*>(token.data());
    response.reset(d2i_TS_RESP(nullptr, &bytes, static_cast<long>(token.size())));
    if (!response) return 3;
  }

  std::unique_ptr<TS_VERIFY_CTX, ContextFree> context(TS_VERIFY_CTX_new());
  if (!context) return 3;
  TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_VERSION | TS_VFY_SIGNER | TS_VFY_IMPRINT);

  if (pkcs7) {
    const std::string element = readSignatureValueElement(signaturesPath);
    if (element.empty()) return 4;
    imprint = signatureValueDigestHex(element);
  }
  long imprintLength = 0;
  unsigned char* imprintBytes = OPENSSL_hexstr2buf(imprint.c_str(), &imprintLength);
  if (imprintBytes == nullptr) return 3;
  // The context owns the imprint from here on.
  TS_VERIFY_CTX_set_imprint(context.get(), imprintBytes, imprintLength);
  TS_VERIFY_CTX_add_flags(context.get(), TS_VFY_SIGNATURE);

  // Borrowed from whichever object was parsed, so it is not freed separately.
  PKCS7* signedToken = pkcs7 ? pkcs7.get() : TS_RESP_get_token(response.get());
  CertificateList embedded;
  if (const STACK_OF(X509)* certificates = embeddedCertificates(signedToken)) {
    for (int i = 0; i < sk_X509_num(certificates); ++i)
      embedded.push_back(copyOf(sk_X509_value(certificates, i)));
  }

  // Store entries that could anchor the token's certificates: parsing every system anchor would
  // cost more than the check itself.
  const std::set<std::string> names = namesOf(embedded);
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return 3;
  // The context owns the store from here on.
  TS_VERIFY_CTX_set_store(context.get(), store);
  CertificateList system;
  loadSystemStoreCertificates(system, &names);
  // The store takes its own references, so the lists keep theirs. Embedded and user certificates
  // go in to help build the chain; whether the authority is accepted is decided separately below.
  for (const CertificateList* list : {static_cast<const CertificateList*>(&system), &userCertificates,
                                     static_cast<const CertificateList*>(&embedded)})
    for (const Certificate& certificate : *list)
      if (certificate) X509_STORE_add_cert(store, certificate.get());

  CertificateList trusted;
  // Only system entries count as trusted here. A store that cannot be opened just leaves fewer of
  // them, which can turn an acceptance into a refusal but not the reverse.
  loadSystemStoreCertificates(trusted, &names);
  CertificateList chain;
  // validateCertificateChain consumes its input, so it gets references of its own and embedded
  // stays usable.
  for (const Certificate& certificate : embedded) chain.push_back(copyOf(certificate.get()));
  // An empty trusted list anchors nothing: a self-made authority could otherwise date a package.
  if (!isAcceptedTimestampAuthority(embedded) && !validateCertificateChain(std::move(chain), trusted)) return 4;

  bool verified = response && TS_RESP_verify_response(context.get(), response.get()) == 1;
  if (!verified && pkcs7) verified = TS_RESP_verify_token(context.get(), pkcs7.get()) == 1;
  if (!verified) return 4;

  // A response carries its TSTInfo directly. A bare token gets its time from the parse dump, which
  // is filled only when legacy is set.
  const std::int64_t time = response ? tstInfoTime(TS_RESP_get_tst_info(response.get())) : legacySigningTime(dump);
  // The authority must have been valid at the time it states.
  if (time != 0 && !validAt(tokenSigner(signedToken).get(), time)) return 4;
  // Assigned after the last refusal, so a result of 3 or 4 leaves the caller's value untouched.
  signingTime = time;
  // The limits are inclusive: with notAfter at 7200, a time of 7200 gives 1 and 10800 gives 2.
  return time > notAfter || time < notBefore ? 2 : 1;
}

}  // namespace mopaksign
