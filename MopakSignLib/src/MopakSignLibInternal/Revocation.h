// Revocation of the KeyInfo certificates: revocation lists from the platform's list cache and from
// the certificates' HTTP distribution points, downloaded over plain HTTP/1.0 with bounded waits.
// OpenSSL must be initialised first. One thread, one verification at a time.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "MopakSignLibInternal/SignerCertificates.h"

namespace mopaksign {

// Revoked serials of the lists signed by an authority among the KeyInfo certificates, keyed by
// the list's issuer and the serial (lowercase hexadecimal of its magnitude). The first list that
// names an entry wins.
class RevokedSerials {
 public:
  // The KeyInfo certificates that may sign lists: authorities (basicConstraints CA:TRUE).
  explicit RevokedSerials(const std::string& text);

  // True when the list's issuer is one of the authorities and its signature verifies with that
  // authority's key; its entries are then added.
  bool add(X509_CRL* list);

  // The revocation time of the certificate's serial in a list of its issuer; false when unlisted.
  bool find(X509* certificate, std::int64_t& revokedAt) const;

 private:
  CertificateList authorities_;
  std::map<std::pair<std::string, std::string>, std::int64_t> entries_;
};

// False when the cache folder does not exist; every file below it is read as a list.
bool loadCrlCache(RevokedSerials& table);

// False when the file cannot be opened. `accepted` (when given) tells whether it held a list
// signed by a KeyInfo authority.
bool loadCrlFile(const std::string& path, RevokedSerials& table, bool* accepted = nullptr);

// -1 when a certificate's lists could not be obtained (the flag is then cleared), 1 when one of
// the KeyInfo certificates was revoked before the signing time (any time when it is 0), else 0.
std::int16_t checkRevocation(const std::string& text, RevokedSerials& table, bool& revocationComplete,
                             std::int64_t signingTime);

// True when the body arrived whole and held a list that counts.
bool downloadCrl(const std::string& url, RevokedSerials& table);

bool isSerialRevoked(const RevokedSerials& table, X509* certificate, std::int64_t signingTime);

// Waits of a download: name resolution, connection, and each read or write.
struct DownloadLimits {
  std::chrono::milliseconds resolve{5000};
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds transfer{5000};
  std::uint16_t port = 80;
};
const DownloadLimits& downloadLimits();
// For tests: shorter waits and a loopback server's port.
void setDownloadLimitsForTests(const DownloadLimits& limits);

}  // namespace mopaksign
