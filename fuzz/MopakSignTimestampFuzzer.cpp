// Timestamp tokens and revocation lists over arbitrary bytes: the input as the encapsulated token
// of a fixed document (both forms), as a legacy dump text, and as a DER revocation list. The
// status stays 3 or 4 (no token here verifies) and the signing time is never written for them.
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "MopakSignFuzzSupport.h"
#include "MopakSignLibInternal/Revocation.h"
#include "MopakSignLibInternal/TextRules.h"
#include "MopakSignLibInternal/Timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mopaksign;
  static const bool initialised = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    return true;
  }();
  (void)initialised;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const std::string signatures = (zorbel::fuzz::ScratchFolder("timestamp") / "signatures.xml").string();
  {
    std::ofstream out(signatures, std::ios::binary | std::ios::trunc);
    out << "<SignatureValue Id=\"PackageSignatureValue\">QUJD</SignatureValue>";
  }
  const std::string text = "<signatures><SignatureValue Id=\"PackageSignatureValue\">QUJD</SignatureValue>"
                           "<KeyInfo><X509Certificate>QUJD</X509Certificate></KeyInfo>"
                           "<xades:EncapsulatedTimeStamp>" +
                           base64Encode(data, size) + "</xades:EncapsulatedTimeStamp></signatures>";
  for (bool legacy : {false, true}) {
    std::int64_t signingTime = -5;
    const std::int32_t status = verifyTimestamp(text, legacy, {}, utf8ToWideString(signatures), signingTime);
    if (status != 3 && status != 4) zorbel::fuzz::Fail("status of an unverifiable token");
    if (signingTime != -5) zorbel::fuzz::Fail("signing time written for an unverified token");
  }
  extractTstInfo(bytes);

  const unsigned char* at = data;
  X509_CRL* list = d2i_X509_CRL(nullptr, &at, static_cast<long>(size));
  RevokedSerials table(text);
  // No KeyInfo authority here: nothing may count.
  if (table.add(list)) zorbel::fuzz::Fail("list counted without an authority");
  X509_CRL_free(list);
  return 0;
}
