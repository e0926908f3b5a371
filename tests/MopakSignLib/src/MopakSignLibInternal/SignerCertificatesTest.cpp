/*
 * Tests the handling of certificates: validating chains from KeyInfo, reading names and times, and
 * loading certificates from the system stores and from user files. Certificates come from the test
 * kit or are built in memory, and the openssl program confirms the one-line names. The store tests
 * share state through the process environment and the folders under XDG_CONFIG_HOME, so they need
 * store folders that do not hold the copied files yet. The time tests change TZ and clear it again
 * afterwards.
 */
#include "MopakSignLibInternal/SignerCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <ctime>

#include "MopakSignLib/MopakSignLib.h"
#include "MopakSignLibInternal/PackageIntake.h"
#include "TestSigner.h"
#include "TestSupport.h"
#include "win32posix/win32.h"

namespace fs = boost::filesystem;

namespace mopaksign {
namespace {

using test::kitPath;

// Gives a null Certificate when the file cannot be opened or holds no readable PEM certificate.
// The BIO is freed on return in either case.
Certificate loadPem(const std::string& name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(kitPath(name + ".pem").c_str(), "r"), &BIO_free);
  return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertificateList list(std::initializer_list<const char*> names) {
  CertificateList result;
  for (const char* name : names) result.push_back(loadPem(name));
  return result;
}

// Puts the certificates into one X509Data in the given order, so a test can choose the order that
// the chain check sees.
std::string keyInfoText(std::initializer_list<const char*> names) {
  std::string text = "<KeyInfo><X509Data>";
  for (const char* name : names)
    text += "<X509Certificate>" + test::pemBase64(kitPath(std::string(name) + ".pem")) + "</X509Certificate>\n";
  return text + "</X509Data></KeyInfo>";
}

TEST(SignerCertificatesTest, ChainOrderingAnchorsAndLinks) {
  const CertificateList roots = list({"ca"});
  const CertificateList none;
  // The trusted list is held by reference, so both lists are declared before the table and outlive
  // it. Order does not matter in the input, but every entry must have its place in the chain: an
  // unrelated certificate or a second copy of the root makes the whole input invalid. With
  // linksOnly no trusted list is needed, yet an issuer must still be an authority.
  struct Case {
    const char* what;
    std::initializer_list<const char*> input;
    const CertificateList& trusted;
    ChainTrust trust;
    bool valid;
  } cases[] = {
      {"leaf then root", {"signer", "ca"}, roots, ChainTrust::anchorRequired, true},
      {"root then leaf", {"ca", "signer"}, roots, ChainTrust::anchorRequired, true},
      {"leaf alone, top verified by a store entry named as its issuer",
       {"signer"},
       roots,
       ChainTrust::anchorRequired,
       true},
      {"an unrelated extra certificate", {"signer", "ca", "signer2"}, roots, ChainTrust::anchorRequired, false},
      {"another authority", {"signer2", "ca2"}, roots, ChainTrust::anchorRequired, false},
      {"an empty trusted list is no anchor", {"signer", "ca"}, none, ChainTrust::anchorRequired, false},
      {"links only", {"signer", "ca"}, none, ChainTrust::linksOnly, true},
      {"self-signed, not in the list", {"selfsigned"}, roots, ChainTrust::anchorRequired, false},
      {"an issuer that is no authority", {"nonca-signer", "nonca", "ca"}, roots, ChainTrust::anchorRequired, false},
      {"an issuer that is no authority, links only",
       {"nonca-signer", "nonca", "ca"},
       none,
       ChainTrust::linksOnly,
       false},
      {"a certificate listed twice is two entries", {"signer", "ca", "ca"}, roots, ChainTrust::anchorRequired, false},
  };
  for (const Case& c : cases) {
    // The list is built again for each case because the call takes it over by move.
    CertificateList input;
    for (const char* name : c.input) input.push_back(loadPem(name));
    EXPECT_EQ(validateCertificateChain(std::move(input), c.trusted, c.trust), c.valid) << c.what;
  }
  EXPECT_TRUE(validateKeyInfoChain(keyInfoText({"signer", "ca"}), roots));
  // No certificate at all and one that decodes to no certificate both fail, even though the
  // trusted list is filled.
  EXPECT_FALSE(validateKeyInfoChain("<KeyInfo></KeyInfo>", roots));
  EXPECT_FALSE(validateKeyInfoChain("<KeyInfo><X509Certificate>AAAA</X509Certificate></KeyInfo>", roots));
}

TEST(SignerCertificatesTest, SameSubjectWithAnotherKeyIsNoAnchor) {
  // "nonca-signer" has the signer's subject but another key.
  const CertificateList trusted = list({"nonca-signer"});
  Certificate signer = loadPem("signer");
  EXPECT_FALSE(isTrustAnchor(trusted, signer.get(), false));
  // With the same certificate in the list the answer turns to true, so the refusal above is due to
  // the key and not to the way of asking.
  const CertificateList same = list({"signer"});
  EXPECT_TRUE(isTrustAnchor(same, signer.get(), false));
}

TEST(SignerCertificatesTest, KeyInfoCertificatesInDocumentOrder) {
  // The certificate before KeyInfo is left out, and the line break inside "a\nb" is kept. The last
  // piece has no start tag of its own and still counts, because its text runs up to an end tag.
  const std::vector<std::string> texts = getKeyInfoCertificates(
      "<X509Certificate>out</X509Certificate><KeyInfo><X509Certificate>a\nb</X509Certificate>"
      "<X509Certificate>c</X509Certificate>bare</X509Certificate></KeyInfo>");
  EXPECT_EQ(texts, (std::vector<std::string>{"a\nb", "c", "bare"}));
}

TEST(SignerCertificatesTest, OneLineNamesAgreeWithOpenssl) {
  for (const char* name : {"signer", "ca", "nonca"}) {
    std::string expected;
    // The compat option makes openssl print the name in the slash-separated form. Its output
    // starts with "subject=" and ends with a line break, so both are added to the computed name.
    ASSERT_EQ(test::runProgram({"openssl", "x509", "-in", kitPath(std::string(name) + ".pem"), "-noout", "-subject",
                                "-nameopt", "compat"},
                               &expected),
              0);
    Certificate certificate = loadPem(name);
    EXPECT_EQ("subject=" + oneLineName(X509_get_subject_name(certificate.get())) + "\n", expected);
  }
}

// Builds an unsigned certificate without a key, which is enough for code that reads only the
// subject and the validity.
Certificate certificateNamed(const std::vector<std::pair<std::string, std::string>>& entries) {
  Certificate certificate(X509_new());
  // This pointer belongs to the certificate, so the entries added through it land in the
  // certificate itself and the name must not be freed here.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  for (const auto& [key, value] : entries)
    X509_NAME_add_entry_by_txt(name, key.c_str(), MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                               -1, -1, 0);
  // The start is given with a two-digit year and the end with a four-digit one;
  // ASN1_TIME_set_string takes both forms.
  ASN1_TIME_set_string(X509_getm_notBefore(certificate.get()), "200101104500Z");
  ASN1_TIME_set_string(X509_getm_notAfter(certificate.get()), "20491231235959Z");
  return certificate;
}

TEST(SignerCertificatesTest, FillSignerInfoSplitsTheOneLineName) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string subject, commonName, unit;
  } cases[] = {
      {{{"C", "US"}, {"O", "Org"}, {"OU", "A"}, {"OU", "B"}, {"CN", "Name"}},
       "/C=US/O=Org/OU=A/OU=B/CN=Name",
       "Name",
       "A B"},
      {{{"C", "US"}, {"O", "Org"}}, "/C=US/O=Org", "", ""},
      // OpenSSL writes a "/" inside a value as "\/"; only a plain "//" joins two pieces.
      {{{"CN", "a/b"}, {"CN", "c"}}, "/CN=a\\/b/CN=c", "a\\ c", ""},
      {{{"CN", "end/"}, {"OU", "x"}}, "/CN=end\\//OU=x", "end\\//OU=x", ""},
      {{{"OU", "u"}, {"CN", "n"}, {"OU", "v/"}}, "/OU=u/CN=n/OU=v\\/", "n", "u v\\"},
  };
  for (const Case& c : cases) {
    Certificate certificate = certificateNamed(c.entries);
    PackageSignerInfo info{};
    // An earlier value in the field shows that filling replaces what is there.
    replaceSignerString(info.subject, "old");
    fillSignerInfo(certificate.get(), info);
    EXPECT_STREQ(info.subject, c.subject.c_str());
    EXPECT_STREQ(info.commonName, c.commonName.c_str()) << c.subject;
    EXPECT_STREQ(info.organizationalUnit, c.unit.c_str()) << c.subject;
    // Times are cut down to the full hour: 10:45 on 1 January 2020 becomes 10:00, and 23:59:59 on
    // 31 December 2049 becomes 23:00.
    EXPECT_EQ(info.notBefore, 1577872800);
    EXPECT_EQ(info.notAfter, 2524604400);
    // The strings belong to info, so each round frees its own.
    freeSignerInfo(&info);
  }
}

// Runs the same checks once for each time zone. tzset has to follow each change of TZ so that the
// C library's local time functions take it up.
class AsnTimeTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// Stores the bytes under the given type without checking them, so malformed times and even a type
// that is no time reach asn1TimeToTime.
std::int64_t timeOf(int type, const std::string& bytes) {
  std::unique_ptr<ASN1_STRING, decltype(&ASN1_STRING_free)> time(ASN1_STRING_type_new(type), &ASN1_STRING_free);
  ASN1_STRING_set(time.get(), bytes.data(), static_cast<int>(bytes.size()));
  return asn1TimeToTime(time.get());
}

std::int64_t localHour(int year, int month, int day, int hour) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  // With -1 mktime itself finds out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

TEST_P(AsnTimeTest, ZoneDoesNotMoveUtcTimes) {
  // Minutes and seconds are dropped, so 08:59:59 counts as 08:00. Two-digit years up to 49 belong
  // to the 2000s and those from 50 on to the 1900s, which makes "50" the year 1950 and its time
  // negative. Texts that are too short, contain a letter or have month 13 or day 0 give 0, as does
  // a type other than the two time types.
  struct Case {
    int type;
    std::string text;
    std::int64_t expected;
  } cases[] = {
      {V_ASN1_UTCTIME, "200101104500Z", 1577872800},
      {V_ASN1_UTCTIME, "491231235959Z", 2524604400},
      {V_ASN1_UTCTIME, "500101000000Z", -631152000},
      {V_ASN1_UTCTIME, "210115085959Z", 1610697600},
      {V_ASN1_GENERALIZEDTIME, "20200701123000Z", 1593604800},
      {V_ASN1_UTCTIME, "2001011", 0},
      {V_ASN1_UTCTIME, "20a1011045Z", 0},
      {V_ASN1_UTCTIME, "201301104500Z", 0},
      {V_ASN1_UTCTIME, "200001104500Z", 0},
      {V_ASN1_GENERALIZEDTIME, "2020010110Z", 0},
      {V_ASN1_OCTET_STRING, "200101104500Z", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(timeOf(c.type, c.text), c.expected) << c.text << " in " << GetParam();
  // Without "Z": local time of that date, with that date's daylight saving.
  EXPECT_EQ(timeOf(V_ASN1_UTCTIME, "2001151030"), localHour(2020, 1, 15, 10));
  EXPECT_EQ(timeOf(V_ASN1_GENERALIZEDTIME, "202007151030"), localHour(2020, 7, 15, 10));
  if (std::string(GetParam()) != "UTC") {
    // In the second zone 10:00 local time is 09:00 UTC in January and, with daylight saving, 08:00
    // UTC in July.
    EXPECT_EQ(timeOf(V_ASN1_UTCTIME, "2001151030"), 1579082400 - 3600);
    EXPECT_EQ(timeOf(V_ASN1_GENERALIZEDTIME, "202007151030"), 1594807200 - 7200);
  }
}

// A POSIX zone string carries its own offset and daylight saving rules, so no time zone files need
// to be installed. The sign is reversed: CET-1 is one hour ahead of UTC.
INSTANTIATE_TEST_SUITE_P(Zones, AsnTimeTest, ::testing::Values("UTC", "CET-1CEST,M3.5.0,M10.5.0/3"));

// XDG_CONFIG_HOME must be set, because a std::string cannot be built from a null pointer.
std::string storeFolder(const std::string& store) {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/win32posix/certificates/" + store;
}

TEST(SignerCertificatesTest, StoresAreReadInOrderAndAnUnreadableOneFails) {
  // A bundle path that does not exist keeps the certificates of the machine out of the stores, so
  // the exact counts below hold everywhere.
  SetEnvironmentVariableW(u"SSL_CERT_FILE", u"/nonexistent/bundle.pem");
  fs::create_directories(storeFolder("ROOT"));
  fs::create_directories(storeFolder("MY"));
  // copy_file throws if the target exists. One store gets a PEM file and the other a DER file, so
  // both forms are read.
  fs::copy_file(kitPath("ca.pem"), storeFolder("ROOT") + "/ca.pem");
  fs::copy_file(kitPath("signer.der"), storeFolder("MY") + "/signer.der");
  CertificateList certificates;
  ASSERT_TRUE(loadSystemStoreCertificates(certificates));
  ASSERT_EQ(certificates.size(), 2u);
  // ROOT's certificate comes before the one from MY.
  EXPECT_EQ(oneLineName(X509_get_subject_name(certificates[0].get())), "/C=US/O=Zorbel Test/CN=Zorbel Test CA");

  PackageSignerInfo info{};
  // The three values of rootTrusted are 1 for a chain that ends in a system root, 0 for one that
  // does not, and -1 when the stores could not be read.
  checkSystemRootChain(keyInfoText({"signer", "ca"}), info);
  EXPECT_EQ(info.rootTrusted, 1);
  checkSystemRootChain(keyInfoText({"signer2", "ca2"}), info);
  EXPECT_EQ(info.rootTrusted, 0);

  zorbel::test::WriteTextFile(storeFolder("CA"), "a file where the store's folder should be");
  CertificateList partial;
  EXPECT_FALSE(loadSystemStoreCertificates(partial));
  // What was read before the failure stays in the list, so callers have to go by the return value
  // and not by the list being filled.
  EXPECT_EQ(partial.size(), 1u);
  checkSystemRootChain(keyInfoText({"signer", "ca"}), info);
  // The chain's root still lies in ROOT, but one unreadable store is enough to leave the question
  // open.
  EXPECT_EQ(info.rootTrusted, -1);
}

TEST(SignerCertificatesTest, SubjectsReadFromDerWithoutParsingMatchTheParsedOnes) {
  for (const char* name : {"ca", "signer", "nonca", "selfsigned", "expired"}) {
    const std::string der = zorbel::test::ReadTextFile(kitPath(std::string(name) + ".der"));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
    Certificate certificate = loadPem(name);
    EXPECT_EQ(subjectOfDer(bytes, der.size()), oneLineName(X509_get_subject_name(certificate.get()))) << name;
    // A third of the file ends in the middle of the certificate. Data that is cut off gives an
    // empty subject and no partial name.
    EXPECT_EQ(subjectOfDer(bytes, der.size() / 3), "") << name;
  }
  const std::string garbage = zorbel::test::ReadTextFile(kitPath("garbage.der"));
  EXPECT_EQ(subjectOfDer(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size()), "");

  SetEnvironmentVariableW(u"SSL_CERT_FILE", u"/nonexistent/bundle.pem");
  fs::create_directories(storeFolder("ROOT"));
  for (const char* name : {"ca", "ca2", "selfsigned"})
    fs::copy_file(kitPath(std::string(name) + ".pem"), storeFolder("ROOT") + "/" + name + ".pem");
  // With a set of subjects only matching certificates are loaded: ROOT holds three and one comes
  // back.
  const std::set<std::string> wanted{"/C=US/O=Other Test/CN=Other Test CA"};
  CertificateList certificates;
  ASSERT_TRUE(loadSystemStoreCertificates(certificates, &wanted));
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(oneLineName(X509_get_subject_name(certificates[0].get())), *wanted.begin());
}

TEST(SignerCertificatesTest, UserCertificatesAreDerFilesAndTheFirstFailureEmptiesTheList) {
  CertificateList certificates;
  // The count is 1, so the unreadable second path is not reached and the call succeeds.
  EXPECT_TRUE(loadUserCertificates({fromPath(kitPath("ca.der")), fromPath(kitPath("garbage.der"))}, 1, certificates));
  EXPECT_EQ(certificates.size(), 1u);
  EXPECT_FALSE(loadUserCertificates({fromPath(kitPath("garbage.der"))}, 1, certificates));
  // The certificate left by the first call is gone as well, so a failed load leaves nothing old
  // behind.
  EXPECT_TRUE(certificates.empty());
  // User files must be DER; the same certificate as PEM is refused.
  EXPECT_FALSE(loadUserCertificates({fromPath(kitPath("ca.pem"))}, 1, certificates));
  EXPECT_TRUE(loadUserCertificates({}, 0, certificates));
  // A missing file is reported by an exception, while unreadable content in the calls above gives
  // false.
  EXPECT_THROW(loadUserCertificate(fromPath(kitPath("missing.der"))), fs::filesystem_error);
  // Each private copy is gone again.
  const std::string temp = std::getenv("TMPDIR");
  // rfind with position 0 can match only at the start of the name, so a result of 0 would mean a
  // leftover file with that prefix.
  for (fs::directory_iterator it(temp), end; it != end; ++it)
    EXPECT_NE(it->path().filename().string().rfind("mopaksign", 0), 0u) << it->path();
}

}  // namespace
}  // namespace mopaksign
