// Timestamp tokens over the signature value: the current form (an RFC 3161 response) and the
// legacy form (a bare PKCS #7 token read through OpenSSL's ASN.1 dump). OpenSSL must be
// initialised first. Any thread, one verification at a time (the accepted authorities are
// process-wide).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MopakSignLibInternal/SignerCertificates.h"

namespace mopaksign {

bool hasTimestamp(const std::string& text);

// The Base64 token, line breaks removed.
std::string getEncapsulatedTimeStamp(const std::string& text);

// 40 lowercase hexadecimal characters of the element's SHA-1.
std::string signatureValueDigestHex(const std::string& element);

// The SignatureValue element as the legacy form stored it: the file read as text (CR LF as LF)
// up to a byte 0xFF, with the namespace added to the start tag; empty when it is missing.
std::string readSignatureValueElement(const std::u16string& path);

// The hexadecimal TSTInfo of a legacy token's dump; empty when absent.
std::string extractTstInfo(const std::string& dump);

// True at the first certificate whose subject and RSA key are both accepted ones.
bool isAcceptedTimestampAuthority(const CertificateList& certificates);

// timestampStatus 1 to 4; `signingTime` is written only for 1 and 2.
std::int32_t verifyTimestamp(const std::string& text, bool legacy, const CertificateList& userCertificates,
                             const std::u16string& signaturesPath, std::int64_t& signingTime);

// The accepted authorities: subjects in one-line form, keys as hexadecimal DER of the PKCS #1
// RSA public key. Empty in the shipped library; tests set their own.
struct TimestampAuthorities {
  std::vector<std::string> subjects;
  std::vector<std::string> keys;
};
const TimestampAuthorities& acceptedTimestampAuthorities();
void setAcceptedTimestampAuthoritiesForTests(TimestampAuthorities authorities);

}  // namespace mopaksign
