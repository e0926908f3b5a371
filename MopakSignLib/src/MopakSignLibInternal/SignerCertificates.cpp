/*
 * Orders the certificates of a signature document's KeyInfo into a chain, decides whether that
 * chain reaches a trusted certificate, and copies the signer's identity and validity into a result
 * record. verifySigner drives the flow: identity first, then the chain against the system stores,
 * then revocation unless it is to be skipped. Ordering compares one-line subject and issuer names;
 * only afterwards is each link proved by its signature. Certificates travel in owning pointers,
 * while the record's strings are new[] arrays that are replaced one at a time.
 */
#include "MopakSignLibInternal/SignerCertificates.h"

#include <openssl/bio.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/filesystem.hpp>

#include <cstring>
#include <ctime>

#include "MopakSignLib/MopakSignLib.h"
#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/Revocation.h"
#include "MopakSignLibInternal/SignatureDocument.h"
#include "MopakSignLibInternal/TextRules.h"
#include "win32posix/win32.h"

namespace fs = boost::filesystem;

namespace mopaksign {

namespace {

std::string subjectOf(X509* certificate) { return oneLineName(X509_get_subject_name(certificate)); }
std::string issuerOf(X509* certificate) { return oneLineName(X509_get_issuer_name(certificate)); }

// Both flags are required, so a certificate without basic constraints, such as a version 1 root,
// does not count as an authority here.
bool isCertificateAuthority(X509* certificate) {
  const std::uint32_t flags = X509_get_extension_flags(certificate);
  return (flags & EXFLAG_BCONS) != 0 && (flags & EXFLAG_CA) != 0;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula below free of leap years.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Months run from March = 0 to February = 11. 1 March gives (0 + 2) / 5 + 1 - 1 = 0 and 29
  // February gives 1685 / 5 + 28 = 365.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years or 146097 days. For 1970-01-01 the year is 1969, the era 4 and the day of
  // the era 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Expects decimal digits only; asn1TimeToTime has checked them before it calls this.
int digitsValue(const unsigned char* bytes, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (bytes[i] - '0');
  return value;
}

}  // namespace

std::vector<std::string> getKeyInfoCertificates(const std::string& text) {
  static const std::string kStart = "<X509Certificate>";
  static const std::string kEnd = "</X509Certificate>";
  const std::string keyInfo = textBetween(text, "<KeyInfo>", "</KeyInfo>");
  std::vector<std::string> result;
  std::size_t start = 0;
  // Each closing tag ends one entry, so an element that is opened but never closed adds nothing.
  for (std::size_t end = keyInfo.find(kEnd); end != std::string::npos; end = keyInfo.find(kEnd, start)) {
    const std::string piece = keyInfo.substr(start, end - start);
    const std::size_t open = piece.find(kStart);
    // A piece without the exact start tag is kept whole, so the entry is not lost silently;
    // whether it is a certificate is settled when it is parsed.
    result.push_back(open == std::string::npos ? piece : piece.substr(open + kStart.size()));
    start = end + kEnd.size();
  }
  return result;
}

Certificate parseBase64Certificate(const std::string& text) {
  const std::string der = base64Decode(text);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 advances the pointer it is given, hence the separate variable. It returns null for
  // bytes that are not a certificate, which callers see as an empty Certificate.
  return Certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

std::string oneLineName(const X509_NAME* name) {
  if (name == nullptr) return {};
  char buffer[4096];
  // With a buffer supplied, OpenSSL truncates the name to fit and ends it with a null; without one
  // it would allocate a string that had to be freed.
  if (X509_NAME_oneline(name, buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

bool validateKeyInfoChain(const std::string& text, const CertificateList& trusted, ChainTrust trust) {
  CertificateList input;
  for (const std::string& base64 : getKeyInfoCertificates(text)) {
    Certificate certificate = parseBase64Certificate(base64);
    // One entry that does not parse fails the whole chain, because every entry has to take part in
    // it.
    if (!certificate) return false;
    input.push_back(std::move(certificate));
  }
  if (input.empty()) return false;
  return validateCertificateChain(std::move(input), trusted, trust);
}

bool validateCertificateChain(CertificateList input, const CertificateList& trusted, ChainTrust trust) {
  const std::size_t count = input.size();
  if (count == 0) return false;
  std::vector<std::string> subjects, issuers;
  for (const Certificate& certificate : input) {
    subjects.push_back(subjectOf(certificate.get()));
    issuers.push_back(issuerOf(certificate.get()));
  }
  // The top is the first entry whose subject equals its issuer. If there is none the last entry is
  // taken, so a list of leaf then intermediate still starts at the intermediate.
  std::size_t start = count - 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (subjects[i] == issuers[i]) {
      start = i;
      break;
    }
  }
  // Entries of the input, top first; "in the chain" means the same entry, not an equal one.
  std::vector<std::size_t> chain{start};
  std::vector<bool> used(count, false);
  used[start] = true;
  // Grows the chain downwards: each round takes the first unused entry issued by the newest one.
  // The used flags keep a self-issued top from being picked as its own child.
  while (chain.size() < count) {
    const std::string& newest = subjects[chain.back()];
    std::size_t found = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (!used[i] && issuers[i] == newest) {
        found = i;
        break;
      }
    }
    if (found == count) break;
    used[found] = true;
    chain.push_back(found);
  }
  // Entries left over mean failure. With a root and two leaves A and B both issued by it, the
  // chain becomes root, A and stops at 2 of 3.
  if (chain.size() != count) return false;
  bool anchored = false;
  for (std::size_t position = 0; position < chain.size(); ++position) {
    X509* certificate = input[chain[position]].get();
    // Any position may supply the anchor, but only the top may be anchored through an issuer that
    // is not in the input.
    if (!anchored) anchored = isTrustAnchor(trusted, certificate, position == 0);
    // The last entry issues nothing here, so it needs neither the authority flag nor a usable key.
    if (position + 1 < chain.size()) {
      // An issuer must be a certificate authority, or any leaf could issue the vendor's name.
      if (!isCertificateAuthority(certificate)) return false;
      EVP_PKEY* key = X509_get0_pubkey(certificate);
      if (key == nullptr) return false;
      // Checks only the child's signature against this key; validity dates are not looked at in
      // this loop.
      if (X509_verify(input[chain[position + 1]].get(), key) != 1) return false;
    }
  }
  return trust == ChainTrust::linksOnly || anchored;
}

// A certificate is an anchor if a trusted entry has its subject and public key, or, for the top,
// if a trusted entry issued it and OpenSSL verifies it against that entry.
bool isTrustAnchor(const CertificateList& trusted, X509* certificate, bool isTop) {
  const std::string subject = subjectOf(certificate);
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  for (const Certificate& entry : trusted) {
    if (!entry || subjectOf(entry.get()) != subject) continue;
    EVP_PKEY* entryKey = X509_get0_pubkey(entry.get());
    // Comparing name and key instead of the whole certificate also accepts a renewed certificate
    // that kept its key.
    if (key != nullptr && entryKey != nullptr && EVP_PKEY_eq(key, entryKey) == 1) return true;
  }
  // For a lower entry the issuer is already in the chain and has had its own turn.
  if (!isTop || trusted.empty()) return false;
  const std::string issuer = issuerOf(certificate);
  for (const Certificate& entry : trusted) {
    if (!entry || subjectOf(entry.get()) != issuer) continue;
    // The store holds this one candidate, so the result depends on no other trusted entry. The
    // context is declared after the store and is therefore released before it.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!store || !context || X509_STORE_add_cert(store.get(), entry.get()) != 1) return false;
    X509_STORE_set_flags(store.get(), 0);
    if (X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) != 1) return false;
    // OpenSSL also checks validity dates at the current time here. A candidate that fails does not
    // end the search, since several entries may share a name.
    if (X509_verify_cert(context.get()) == 1) return true;
  }
  return false;
}

// Steps through the DER headers without building a certificate. The end is narrowed first to the
// certificate's content and then to the inner sequence, so no field can be read past its
// container.
std::string subjectOfDer(const unsigned char* der, std::size_t length) {
  // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
  // signature, issuer, validity, subject, ... }, ... }
  const unsigned char* at = der;
  const unsigned char* end = der + length;
  auto header = [&](long& contentLength) {
    int tag = 0, cls = 0;
    // ASN1_get_object moves the position to the content and sets bit 0x80 in its result on error.
    const int info = ASN1_get_object(&at, &contentLength, &tag, &cls, end - at);
    return (info & 0x80) == 0 && contentLength >= 0 && contentLength <= end - at;
  };
  auto skip = [&] {
    long contentLength = 0;
    if (!header(contentLength)) return false;
    at += contentLength;
    return true;
  };
  long contentLength = 0;
  if (at >= end || !header(contentLength)) return {};
  end = at + contentLength;
  if (at >= end || !header(contentLength)) return {};
  end = at + contentLength;
  // The version is left out for version 1 certificates, so it is skipped only if its [0] tag is
  // there.
  if (at < end && *at == 0xA0 && !skip()) return {};
  // The four fields are serial number, signature algorithm, issuer and validity; the subject comes
  // next.
  for (int field = 0; field < 4; ++field) {
    if (at >= end || !skip()) return {};
  }
  if (at >= end) return {};
  const unsigned char* subject = at;
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(d2i_X509_NAME(nullptr, &subject, end - at),
                                                             &X509_NAME_free);
  return name ? oneLineName(name.get()) : std::string();
}

bool loadSystemStoreCertificates(CertificateList& list, const std::set<std::string>* subjects) {
  static const char16_t* const kStores[] = {u"ROOT", u"CA", u"MY"};
  for (const char16_t* name : kStores) {
    HCERTSTORE store = CertOpenSystemStoreW(0, name);
    if (store == nullptr) return false;
    // Passing the previous context back releases it, so the loop frees nothing itself and may
    // continue early.
    for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr); context != nullptr;
         context = CertEnumCertificatesInStore(store, context)) {
      const unsigned char* bytes = context->pbCertEncoded;
      if (subjects != nullptr && subjects->count(subjectOfDer(bytes, context->cbCertEncoded)) == 0) continue;
      // A certificate that does not parse is appended as null, which is why isTrustAnchor tests
      // its entries.
      list.emplace_back(d2i_X509(nullptr, &bytes, static_cast<long>(context->cbCertEncoded)));
    }
    if (!CertCloseStore(store, 0)) return false;
  }
  return true;
}

void checkSystemRootChain(const std::string& text, PackageSignerInfo& info) {
  // The platform has no system chain engine, and nothing reads its answer: only the stores count.
  std::set<std::string> names;
  // Both names are collected because an anchor either shares a chain entry's subject or is the
  // issuer of the top.
  for (const std::string& base64 : getKeyInfoCertificates(text)) {
    if (Certificate certificate = parseBase64Certificate(base64)) {
      names.insert(subjectOf(certificate.get()));
      names.insert(issuerOf(certificate.get()));
    }
  }
  CertificateList trusted;
  if (!loadSystemStoreCertificates(trusted, &names)) {
    info.rootTrusted = -1;
    return;
  }
  info.rootTrusted = validateKeyInfoChain(text, trusted) ? 1 : 0;
}

void replaceSignerString(char*& field, const std::string& value) {
  // The copy is complete before the old array is freed, so a failed allocation leaves the field as
  // it was. The field must be null or come from new[].
  char* copy = new char[value.size() + 1];
  std::memcpy(copy, value.c_str(), value.size() + 1);
  delete[] field;
  field = copy;
}

void fillSignerInfo(X509* certificate, PackageSignerInfo& info) {
  const ASN1_TIME* notBefore = X509_get0_notBefore(certificate);
  const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
  // The dates are written as a pair; if either is missing both keep their earlier values.
  if (notBefore != nullptr && notAfter != nullptr) {
    info.notBefore = asn1TimeToTime(notBefore);
    info.notAfter = asn1TimeToTime(notAfter);
  }
  const std::string subject = subjectOf(certificate);
  std::string commonName, organizationalUnit;
  std::size_t start = subject.find('/');
  while (start != std::string::npos && start + 1 < subject.size()) {
    ++start;
    std::size_t end = subject.find('/', start);
    // A "//" belongs to the value; the component runs on to the next "/" after the pair.
    while (end != std::string::npos && end + 1 < subject.size() && subject[end + 1] == '/')
      end = subject.find('/', end + 2);
    // In "/O=Org/CN=A//B/OU=C" the second component is therefore "CN=A//B", not "CN=A".
    const std::string component = subject.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (component.rfind("CN=", 0) == 0) {
      // Repeated components are joined by a space in subject order: CN=A and CN=B give "A B".
      if (!commonName.empty()) commonName += ' ';
      commonName += component.substr(3);
    } else if (component.rfind("OU=", 0) == 0) {
      if (!organizationalUnit.empty()) organizationalUnit += ' ';
      organizationalUnit += component.substr(3);
    }
    start = end;
  }
  replaceSignerString(info.subject, subject);
  replaceSignerString(info.commonName, commonName);
  replaceSignerString(info.organizationalUnit, organizationalUnit);
}

std::int64_t asn1TimeToTime(const ASN1_TIME* time) {
  if (time == nullptr) return 0;
  const int type = ASN1_STRING_type(time);
  const int length = ASN1_STRING_length(time);
  const unsigned char* bytes = ASN1_STRING_get0_data(time);
  // The digits that must be present run from the year to the minutes: YYMMDDHHMM or YYYYMMDDHHMM.
  // The minutes are checked but do not enter the result.
  const int needed = type == V_ASN1_UTCTIME ? 10 : type == V_ASN1_GENERALIZEDTIME ? 12 : 0;
  if (needed == 0 || length < needed || bytes == nullptr) return 0;
  for (int i = 0; i < needed; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return 0;
  }
  int year;
  const unsigned char* rest;
  if (type == V_ASN1_UTCTIME) {
    year = digitsValue(bytes, 2);
    // Two-digit years pivot at 50: 49 is 2049 and 50 is 1950.
    year += year >= 50 ? 1900 : 2000;
    rest = bytes + 2;
  } else {
    year = digitsValue(bytes, 4);
    rest = bytes + 4;
  }
  const int month = digitsValue(rest, 2);
  const int day = digitsValue(rest + 2, 2);
  const int hour = digitsValue(rest + 4, 2);
  if (month < 1 || month > 12) return 0;
  // "700102030000Z" gives one day and three hours, 86400 + 10800 = 97200.
  if (bytes[length - 1] == 'Z') {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           std::int64_t{hour} * 3600;
  }
  // Local time of that date, with the daylight saving the zone has then.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

Certificate loadUserCertificate(const std::u16string& path) {
  const std::string folder = makeTempDirectory();
  if (folder.empty()) return nullptr;
  // Removes the folder on every way out, including an exception from the copy. The file BIO is
  // declared later, so it is closed before its folder goes.
  struct FolderRemover {
    std::u16string folder;
    ~FolderRemover() { removeTempDirectory(folder); }
  } remover{utf8ToWideString(folder)};
  const fs::path copy = fs::path(folder) / "cert.p12";
  fs::copy_file(toPath(path), copy);
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(copy.string().c_str(), "rb"), &BIO_free);
  if (!file) return nullptr;
  // The content is read as a plain DER certificate, whatever the copy's file name suggests.
  return Certificate(d2i_X509_bio(file.get(), nullptr));
}

bool loadUserCertificates(const std::vector<std::u16string>& paths, int count, CertificateList& list) {
  // A count larger than the list stops at its end, and a count of zero or less loads nothing and
  // succeeds.
  for (int i = 0; i < count && static_cast<std::size_t>(i) < paths.size(); ++i) {
    Certificate certificate = loadUserCertificate(paths[static_cast<std::size_t>(i)]);
    if (!certificate) {
      // Clearing also drops entries the caller had in the list before the call.
      list.clear();
      return false;
    }
    list.push_back(std::move(certificate));
  }
  return true;
}

void verifySigner(const std::string& text, PackageSignerInfo& info, bool& revocationComplete, std::int64_t signingTime,
                  bool skipRevocation) {
  if (Certificate signer = parseBase64Certificate(getSignerCertificateText(text))) fillSignerInfo(signer.get(), info);
  checkSystemRootChain(text, info);
  // Set before the early return, so -1 stands both for a skipped check and for a revocation cache
  // that did not load.
  info.revocationStatus = -1;
  if (skipRevocation) return;
  RevokedSerials table(text);
  if (loadCrlCache(table)) info.revocationStatus = checkRevocation(text, table, revocationComplete, signingTime);
}

}  // namespace mopaksign
