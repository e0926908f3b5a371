// Signer certificates: the KeyInfo chain, its trust anchors and the signer's identity. OpenSSL
// must be initialised first. Any thread, one verification at a time.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct PackageSignerInfo;

namespace mopaksign {

struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;
// Entries may be null (a store entry that did not parse); null entries are skipped.
using CertificateList = std::vector<Certificate>;

// What a chain must reach. Only the revocation check asks for the links alone; an empty trusted
// list is otherwise no anchor.
enum class ChainTrust { anchorRequired, linksOnly };

// The Base64 texts of KeyInfo's X509Certificate elements, in document order.
std::vector<std::string> getKeyInfoCertificates(const std::string& text);

Certificate parseBase64Certificate(const std::string& text);

// OpenSSL's one-line form ("/C=US/O=Org/CN=Name"), cut to 4095 characters.
std::string oneLineName(const X509_NAME* name);

bool validateKeyInfoChain(const std::string& text, const CertificateList& trusted,
                          ChainTrust trust = ChainTrust::anchorRequired);

// Orders `input` into one chain using every entry, checks each link's signature (the issuer a
// certificate authority) and whether the chain reaches `trusted`. Frees `input`.
bool validateCertificateChain(CertificateList input, const CertificateList& trusted,
                              ChainTrust trust = ChainTrust::anchorRequired);

bool isTrustAnchor(const CertificateList& trusted, X509* certificate, bool isTop);

// Appends the certificates of the stores "ROOT", "CA" and "MY"; false when one cannot be opened.
// With `subjects`, only the entries whose subject is one of them are parsed and appended: a chain
// can only be anchored by those, and parsing every system anchor costs more than the whole check.
bool loadSystemStoreCertificates(CertificateList& list, const std::set<std::string>* subjects = nullptr);

// The one-line subject of a DER certificate, read without parsing the rest; empty when the
// encoding is not a certificate.
std::string subjectOfDer(const unsigned char* der, std::size_t length);

// Writes rootTrusted: 1 reaches the stores, 0 does not, -1 stores unreadable.
void checkSystemRootChain(const std::string& text, PackageSignerInfo& info);

void fillSignerInfo(X509* certificate, PackageSignerInfo& info);

// Seconds since 1970 cut to the hour; a "Z" time as UTC, any other as local time of its date;
// 0 for a malformed time.
std::int64_t asn1TimeToTime(const ASN1_TIME* time);

// A DER certificate file, read from a private copy; none when it does not parse or no copy could
// be made. A failed copy raises its filesystem error.
Certificate loadUserCertificate(const std::u16string& path);

// The first `count` paths; false, with the list emptied, at the first failure.
bool loadUserCertificates(const std::vector<std::u16string>& paths, int count, CertificateList& list);

// The signer's identity and validity, rootTrusted and revocationStatus into `info`.
void verifySigner(const std::string& text, PackageSignerInfo& info, bool& revocationComplete, std::int64_t signingTime,
                  bool skipRevocation);

// Replaces one of the record's strings with a new copy of `value`, freeing the old one.
void replaceSignerString(char*& field, const std::string& value);

}  // namespace mopaksign
