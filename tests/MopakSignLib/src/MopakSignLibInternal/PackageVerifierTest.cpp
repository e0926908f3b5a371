// verifyPackage through every result code, in folder and archive form, against packages the test
// signer writes; xmlsec1 judges the signer's documents independently.
#include "MopakSignLib/MopakSignLib.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <functional>

#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/SignerCertificates.h"
#include "PackageFiles.h"
#include "TestSigner.h"
#include "TestSupport.h"
#include "win32posix/win32.h"

namespace fs = boost::filesystem;

namespace mopaksign {
namespace {

using test::kitPath;
using test::SignOptions;
using zorbel::test::MakeTestFolder;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

// The values are bits, so a row's forms can be tested with an and: kBoth is 3, which is 1 | 2 and
// matches either form.
enum Form { kFolder = 1, kArchive = 2, kBoth = 3 };
// Marks a row whose rootTrusted is not compared. It must stay apart from the values the rows
// expect, which are -1, 0 and 1.
constexpr int kAny = -99;

// XDG_CONFIG_HOME has to be set before the tests start, because a null from getenv cannot become a
// std::string. The same holds for TMPDIR in tempRoot.
std::string storeFolder(const std::string& store) {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/win32posix/certificates/" + store;
}
std::string tempRoot() { return std::getenv("TMPDIR"); }

// The key and the chain are independent, so a row can pair a key with certificates that do not
// belong to it. The chain is taken by value because its names are turned into kit paths in place.
// Its first entry must be the signer: the table test reads the expected subject and dates from
// keyInfo[0].
SignOptions signedBy(const std::string& signer, std::vector<std::string> chain) {
  SignOptions options;
  options.key = kitPath(signer + ".key");
  for (std::string& name : chain) name = kitPath(name + ".pem");
  options.keyInfo = chain;
  return options;
}

// The usual good signer. Its chain ends in ca, which SetUp copies into the "ROOT" store, hence
// rootTrusted 1 for packages signed this way.
SignOptions vendor() { return signedBy("signer", {"signer", "ca"}); }

// The names cover a subfolder, a space, an ampersand and non-ASCII UTF-8, so escaping in the XML
// and in the URIs is exercised by every package that uses these files.
void writePackageFiles(const std::string& folder) {
  WriteTextFile(folder + "/mimetype", "application/mopak");
  WriteTextFile(folder + "/index.html", "<html><body>hello</body></html>\n");
  WriteTextFile(folder + "/lib/a.js", "var a = 1;\n");
  // At 5000 bytes this file alone exceeds the 4000-byte limit that the "over the cap" archive
  // sets; a smaller file could let that archive through.
  WriteTextFile(folder + "/img/a b&c.png", std::string(5000, '\x89'));
  WriteTextFile(folder + "/\xc3\xa9t\xc3\xa9.txt", "summer");
}

std::string signatures(const std::string& folder) { return folder + "/META-INF/signatures.xml"; }

// Changes one Base64 character at `offset` inside the element that starts with `startTag`.
void changeBase64(const std::string& file, const std::string& startTag, std::size_t offset) {
  std::string text = ReadTextFile(file);
  const std::size_t at = text.find(startTag);
  // ASSERT ends only this helper, not the test that called it. The file is then left as it was.
  ASSERT_NE(at, std::string::npos);
  char& c = text[at + startTag.size() + offset];
  // An A becomes B and anything else becomes A, so the character is certain to differ and is still
  // a Base64 one. The damage is to the value, not to the syntax.
  c = c == 'A' ? 'B' : 'A';
  WriteTextFile(file, text);
}

// Returns true only if the program succeeds and each of at least one Manifest reference matches.
// An empty trustedPem leaves the certificate chain out of the judgement, which documents from
// authorities outside "ROOT" need.
bool xmlsecAccepts(const std::string& folder, const std::string& trustedPem) {
  // Run from the package folder with the document beside the files, so that the Manifest's
  // relative URIs resolve as the verifier reads them.
  const std::string copy = folder + "/xmlsec-check.xml";
  fs::copy_file(signatures(folder), copy);
  // The Id attribute of Manifest has to be declared as an ID, since without a DTD xmlsec1 cannot
  // resolve a reference to it by fragment.
  std::vector<std::string> arguments{"xmlsec1", "--verify", "--id-attr:Id", "Manifest"};
  if (trustedPem.empty()) {
    arguments.push_back("--insecure");
  } else {
    arguments.push_back("--trusted-pem");
    arguments.push_back(trustedPem);
  }
  arguments.push_back("xmlsec-check.xml");
  std::string report;
  const int status = test::runProgram(arguments, &report, folder, true);
  // The copy is removed before the result is judged, so the early return leaves nothing behind. A
  // leftover would count as an added file in a later verifyPackage and would make the next
  // copy_file throw.
  fs::remove(copy);
  // A Manifest reference that fails does not fail the signature for xmlsec1; its count says so.
  const std::size_t at = report.find("Manifests References (ok/all): ");
  if (status != 0 || at == std::string::npos) return false;
  // The label is 31 characters long, so the text from there to the line end is the count pair,
  // such as "5/5".
  const std::string counts = report.substr(at + 31, report.find('\n', at) - at - 31);
  const std::size_t slash = counts.find('/');
  // Both halves must be equal: "4/5" splits into "4" and "5" and is refused. "0/0" would pass that
  // comparison although no file was checked, so it is excluded by itself.
  return slash != std::string::npos && counts.substr(0, slash) == counts.substr(slash + 1) && counts != "0/0";
}

// Owns the strings that verifyPackage puts into info and releases them in the destructor. The
// user-declared move constructor also removes copying, so two objects cannot free the same
// strings.
struct Outcome {
  int code = -1;
  PackageSignerInfo info{};
  Outcome() = default;
  // The source is reset to an empty record, otherwise both destructors would free the same
  // strings.
  Outcome(Outcome&& other) noexcept : code(other.code), info(other.info) { other.info = PackageSignerInfo{}; }
  ~Outcome() { freeSignerInfo(&info); }
};

// Verifies the same path twice, with and without a record, and returns the first outcome. Every
// call therefore also checks that the code does not depend on the record and that no temporary
// folder stays behind. A negative count means the size of userCertificates.
Outcome verify(const std::string& path, const std::vector<std::string>& userCertificates = {}, int count = -1) {
  std::vector<const char*> paths;
  // The pointers refer into the caller's strings, which outlive both calls below.
  for (const std::string& certificate : userCertificates) paths.push_back(certificate.c_str());
  Outcome outcome;
  outcome.code = verifyPackage(path.c_str(), userCertificates.empty() ? nullptr : paths.data(),
                               count < 0 ? static_cast<int>(paths.size()) : count, &outcome.info, false);
  // Without a record the codes are the same.
  EXPECT_EQ(verifyPackage(path.c_str(), userCertificates.empty() ? nullptr : paths.data(),
                          count < 0 ? static_cast<int>(paths.size()) : count, nullptr, true),
            outcome.code)
      << path;
  EXPECT_EQ(test::countVerifierFolders(tempRoot()), 0) << "temporary folder left by " << path;
  return outcome;
}

// Reads the validity straight from the PEM file, so the expected times do not come from the record
// under test. `end` selects notAfter, otherwise notBefore is returned.
std::int64_t hourOf(const std::string& pem, bool end) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(pem.c_str(), "r"), &BIO_free);
  Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  return asn1TimeToTime(end ? X509_get0_notAfter(certificate.get()) : X509_get0_notBefore(certificate.get()));
}

class PackageVerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system's anchors stay out of "ROOT": the stores hold only what a test puts there.
    SetEnvironmentVariableW(u"SSL_CERT_FILE", u"/nonexistent/anchors.pem");
    fs::create_directories(storeFolder("ROOT"));
    // Overwriting lets SetUp run more than once in a test. TableOfPackages calls it again after
    // each run to restore the store.
    fs::copy_file(kitPath("ca.pem"), storeFolder("ROOT") + "/ca.pem", fs::copy_options::overwrite_existing);
  }
};

// One row of the table. The steps run in a fixed order: options, signing, afterSigning, zipping
// for the archive form, environment, verification. A change made in afterSigning is thus in the
// archive too, while environment touches only what surrounds the package.
struct Case {
  const char* what;
  int forms;
  // Called anew for each form, and its result is kept until the end of the run because the
  // expected identity is read from its first certificate.
  std::function<SignOptions()> options;
  std::function<void(const std::string& folder)> afterSigning;
  int code;
  // Separate from code: a root that is not trusted (0) or a store that cannot be opened (-1) still
  // goes with code 0 in the rows below.
  int rootTrusted;
  std::vector<std::string> userCertificates;
  // May be null, unlike the other two functions, which are called without a check.
  std::function<void()> environment;
};

// Each row is run in a fresh folder for each of its forms. Rows in which the content or the
// signature no longer matches expect 50, and the more specific codes belong to documents,
// certificates and dates.
TEST_F(PackageVerifierTest, TableOfPackages) {
  const auto nothing = [](const std::string&) {};
  const Case cases[] = {
      {"valid", kBoth, vendor, nothing, 0, 1, {}, nullptr},
      {"a byte changed in a file",
       kBoth,
       vendor,
       [](const std::string& f) { WriteTextFile(f + "/lib/a.js", "var a = 2;\n"); },
       50,
       kAny,
       {},
       nullptr},
      {"a file added",
       kBoth,
       vendor,
       [](const std::string& f) { WriteTextFile(f + "/lib/b.js", "new"); },
       50,
       kAny,
       {},
       nullptr},
      {"a file removed",
       kBoth,
       vendor,
       [](const std::string& f) { fs::remove(f + "/index.html"); },
       50,
       kAny,
       {},
       nullptr},
      {"a Base64 character of the signature changed",
       kBoth,
       vendor,
       [](const std::string& f) { changeBase64(signatures(f), "<SignatureValue Id=\"PackageSignatureValue\">", 30); },
       50,
       kAny,
       {},
       nullptr},
      {"the SignedInfo digest changed",
       kBoth,
       vendor,
       [](const std::string& f) { changeBase64(signatures(f), "<DigestValue>", 5); },
       50,
       kAny,
       {},
       nullptr},
      {"a Manifest digest changed",
       kBoth,
       vendor,
       [](const std::string& f) {
         std::string text = ReadTextFile(signatures(f));
         // The search starts at the Manifest because the first DigestValue of the document is the
         // one in SignedInfo, which the row above changes.
         const std::size_t manifest = text.find("<Manifest");
         // 13 is the length of the start tag, so this points at the fourth character of the first
         // file's digest.
         const std::size_t at = text.find("<DigestValue>", manifest) + 13 + 3;
         text[at] = text[at] == 'A' ? 'B' : 'A';
         WriteTextFile(signatures(f), text);
       },
       50,
       kAny,
       {},
       nullptr},
      {"a junk file added",
       kBoth,
       vendor,
       [](const std::string& f) {
         // These two names are unsigned additions like lib/b.js above, yet the result stays 0
         // where b.js gives 50.
         WriteTextFile(f + "/lib/Thumbs.db", "junk");
         WriteTextFile(f + "/.DS_Store", "junk");
       },
       0,
       1,
       {},
       nullptr},
      {"legacy",
       kBoth,
       [] {
         SignOptions o = vendor();
         o.legacy = true;
         return o;
       },
       nothing,
       0,
       1,
       {},
       nullptr},
      {"legacy with a wrong Manifest digest",
       kBoth,
       [] {
         SignOptions o = vendor();
         o.legacy = true;
         // A legacy package passes with this wrong digest. The next row puts the same value into a
         // package without the legacy flag and expects 50, so the tolerance must not spread beyond
         // legacy ones.
         o.signedInfoDigest = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
         return o;
       },
       nothing,
       0,
       1,
       {},
       nullptr},
      {"current with a wrong Manifest digest",
       kBoth,
       [] {
         SignOptions o = vendor();
         o.signedInfoDigest = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
         return o;
       },
       nothing,
       50,
       kAny,
       {},
       nullptr},
      {"signer expired",
       kBoth,
       [] {
         // The dates change only the code. The chain is still followed to the root, so rootTrusted
         // is 1, and the identity is recorded as for a valid package.
         return signedBy("expired", {"expired", "ca"});
       },
       nothing,
       24,
       1,
       {},
       nullptr},
      {"signer not yet valid",
       kFolder,
       [] {
         return signedBy("future", {"future", "ca"});
       },
       nothing,
       24,
       1,
       {},
       nullptr},
      {"a second authority",
       kBoth,
       [] {
         // ca2 is in no store, so the root is not trusted, but the signature itself holds and the
         // code remains 0. Callers have to look at rootTrusted for that difference.
         return signedBy("signer2", {"signer2", "ca2"});
       },
       nothing,
       0,
       0,
       {},
       nullptr},
      {"self-signed", kFolder, [] { return signedBy("selfsigned", {"selfsigned"}); }, nothing, 0, 0, {}, nullptr},
      {"self-signed, every store empty",
       kFolder,
       [] { return signedBy("selfsigned", {"selfsigned"}); },
       nothing,
       0,
       0,
       {},
       [] { fs::remove_all(storeFolder("ROOT")); }},
      {"a store that cannot be opened",
       kFolder,
       vendor,
       nothing,
       0,
       -1,
       {},
       [] { WriteTextFile(storeFolder("CA"), "not a folder"); }},
      {"the first certificate lies before KeyInfo",
       kBoth,
       [] {
         // The key is that of selfsigned while KeyInfo carries signer and ca, so the signature can
         // match only the certificate placed ahead of KeyInfo. The expected 50 means that this one
         // is not used to check it.
         SignOptions o = signedBy("selfsigned", {"signer", "ca"});
         o.certificateBeforeKeyInfo = kitPath("selfsigned.pem");
         return o;
       },
       nothing,
       50,
       kAny,
       {},
       nullptr},
      {"an issuer that is no authority",
       kFolder,
       [] {
         // The chain ends in ca, which is in "ROOT", and still rootTrusted is 0: a link through a
         // certificate that may not issue others does not count.
         return signedBy("nonca-signer", {"nonca-signer", "nonca", "ca"});
       },
       nothing,
       0,
       0,
       {},
       nullptr},
      {"an issuer that is no authority, given as user certificate",
       kFolder,
       [] {
         // The same chain with the faulty issuer itself offered as user certificate gives 51, so
         // naming it does not make up for its lack of authority. A fitting one, ca.der for the
         // vendor package, gives 0 in the next row.
         return signedBy("nonca-signer", {"nonca-signer", "nonca", "ca"});
       },
       nothing,
       51,
       0,
       {kitPath("nonca.der")},
       nullptr},
      {"user certificates right", kBoth, vendor, nothing, 0, 1, {kitPath("ca.der")}, nullptr},
      {"user certificates unrelated", kFolder, vendor, nothing, 51, 1, {kitPath("ca2.der")}, nullptr},
      {"user certificates unreadable",
       kBoth,
       vendor,
       nothing,
       26,
       kAny,
       {kitPath("ca.der"), kitPath("garbage.der")},
       nullptr},
      {"an XML declaration first",
       kFolder,
       vendor,
       [](const std::string& f) {
         // The document is still well-formed XML, but it no longer begins with its root element,
         // and that alone gives 32.
         WriteTextFile(signatures(f), "<?xml version=\"1.0\"?>\n" + ReadTextFile(signatures(f)));
       },
       32,
       kAny,
       {},
       nullptr},
      {"no Signature element",
       kFolder,
       vendor,
       [](const std::string& f) { WriteTextFile(signatures(f), "<signatures>\n</signatures>\n"); },
       33,
       kAny,
       {},
       nullptr},
      {"no signatures.xml",
       kBoth,
       vendor,
       [](const std::string& f) { fs::remove(signatures(f)); },
       30,
       kAny,
       {},
       nullptr},
      {"a zero byte ends the document",
       kFolder,
       vendor,
       [](const std::string& f) {
         const std::string text = ReadTextFile(signatures(f));
         // Twelve characters, the length of the opening signatures tag, remain before the zero
         // byte. Reading stops there, no Signature is found, and the code is the same 33 as for an
         // empty signatures element.
         WriteTextFile(signatures(f), text.substr(0, 12) + std::string(1, '\0') + text.substr(12));
       },
       33,
       kAny,
       {},
       nullptr},
      {"a zero byte after the document",
       kFolder,
       vendor,
       [](const std::string& f) {
         // Here the whole document lies before the zero byte, so the trailing x is not seen and
         // the package stays valid.
         WriteTextFile(signatures(f), ReadTextFile(signatures(f)) + std::string(1, '\0') + "x");
       },
       0,
       1,
       {},
       nullptr},
      {"a link to a file inside",
       kFolder,
       vendor,
       [](const std::string& f) {
         fs::create_symlink("../lib/a.js", f + "/img/a.js");
         // The package was already signed without the link, so it is signed again. Otherwise the
         // link would be an added file and give 50 for the wrong reason.
         test::signPackage(f, vendor());
       },
       0,
       1,
       {},
       nullptr},
      {"a link to a file outside",
       kFolder,
       vendor,
       [](const std::string& f) {
         WriteTextFile(f + "/../outside.txt", "outside");
         // The target is relative to img, so two steps up lead out of the package to the file just
         // written beside it. Signing follows, so the 50 is not that of a file added later.
         fs::create_symlink("../../outside.txt", f + "/img/outside.txt");
         test::signPackage(f, vendor());
       },
       50,
       kAny,
       {},
       nullptr},
      {"an absolute link",
       kFolder,
       vendor,
       [](const std::string& f) {
         // The target lies inside the package, as in the first link row. Only the absolute form
         // differs, and it is enough for 50.
         fs::create_symlink(f + "/lib/a.js", f + "/img/absolute.js");
         test::signPackage(f, vendor());
       },
       50,
       kAny,
       {},
       nullptr},
      {"a link loop",
       kFolder,
       vendor,
       [](const std::string& f) {
         test::signPackage(f, vendor());
         // Made after signing, unlike the other links, so the test signer does not meet the loop;
         // only the verifier has to cope with it.
         fs::create_symlink("..", f + "/lib/loop");
       },
       50,
       kAny,
       {},
       nullptr},
  };
  for (const Case& c : cases) {
    for (int form : {kFolder, kArchive}) {
      if ((c.forms & form) == 0) continue;
      SCOPED_TRACE(std::string(c.what) + (form == kFolder ? " (folder)" : " (archive)"));
      const std::string root = MakeTestFolder("table");
      const std::string folder = root + "/package";
      writePackageFiles(folder);
      const SignOptions options = c.options();
      test::signPackage(folder, options);
      c.afterSigning(folder);
      std::string path = folder;
      if (form == kArchive) path = test::zipFolder(folder, root + "/package.mopak");
      if (c.environment) c.environment();
      // Taken after the last change of the row, so that a difference found later can only come
      // from the verification.
      const auto before = test::treeListing(folder);
      Outcome outcome = verify(path, c.userCertificates);
      EXPECT_EQ(outcome.code, c.code);
      if (c.rootTrusted != kAny) {
        EXPECT_EQ(outcome.info.rootTrusted, c.rootTrusted);
      }
      // With these three codes the record holds the signer's identity. Other codes end without a
      // promise about it, so nothing is compared for them.
      if (outcome.code == 0 || outcome.code == 24 || outcome.code == 51) {
        std::string subject;
        // The compat option makes openssl print the subject in the one-line form with slashes that
        // info.subject uses, which allows a plain string comparison.
        ASSERT_EQ(
            test::runProgram({"openssl", "x509", "-in", options.keyInfo[0], "-noout", "-subject", "-nameopt", "compat"},
                             &subject),
            0);
        EXPECT_EQ("subject=" + std::string(outcome.info.subject) + "\n", subject);
        EXPECT_EQ(outcome.info.notBefore, hourOf(options.keyInfo[0], false));
        EXPECT_EQ(outcome.info.notAfter, hourOf(options.keyInfo[0], true));
        EXPECT_EQ(outcome.info.revocationStatus, -1);
        EXPECT_EQ(outcome.info.timestampStatus, 0);
      }
      // An installed folder is only ever read.
      EXPECT_EQ(test::treeListing(folder), before);
      freeSignerInfo(&outcome.info);
      // One row leaves a plain file where the "CA" folder belongs. It has to go before the next
      // run, or rootTrusted would be -1 there as well.
      fs::remove_all(storeFolder("CA"));
      // Brings back "ROOT" with ca.pem, which a row may have removed.
      SetUp();
    }
  }
}

TEST_F(PackageVerifierTest, SignerIdentityOfTheVendorPackage) {
  const std::string folder = MakeTestFolder("identity");
  writePackageFiles(folder);
  test::signPackage(folder, vendor());
  EXPECT_TRUE(xmlsecAccepts(folder, kitPath("ca.pem")));
  // The trailing slash is deliberate: the path must mean the same folder with or without it.
  Outcome outcome = verify(folder + "/");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_STREQ(outcome.info.subject, "/C=US/O=Zorbel Test/OU=Extensions/OU=Signing/CN=Zorbel Test Signer");
  EXPECT_STREQ(outcome.info.commonName, "Zorbel Test Signer");
  // The subject has two OU entries, Extensions and Signing, and they arrive joined by a space in
  // the order of the subject.
  EXPECT_STREQ(outcome.info.organizationalUnit, "Extensions Signing");
  EXPECT_EQ(freeSignerInfo(&outcome.info), 0);
  // Freeing also clears the pointer, which is what lets the destructor of Outcome free the record
  // a second time.
  EXPECT_EQ(outcome.info.subject, nullptr);
}

// Guards the other tests against a signer and a verifier that share the same mistake. The changed
// file at the end shows that the helper can also say no.
TEST_F(PackageVerifierTest, XmlsecAcceptsTheTestSignersDocuments) {
  const SignOptions documents[] = {vendor(), signedBy("signer2", {"signer2", "ca2"}),
                                   signedBy("nonca-signer", {"nonca-signer", "nonca", "ca"})};
  for (const SignOptions& options : documents) {
    const std::string folder = MakeTestFolder("xmlsec");
    writePackageFiles(folder);
    fs::create_symlink("../lib/a.js", folder + "/img/a.js");
    test::signPackage(folder, options);
    // The empty second argument leaves trust aside, since these chains include ca2 and an issuer
    // that is no authority. Only digests and signature are judged.
    EXPECT_TRUE(xmlsecAccepts(folder, "")) << options.key;
    WriteTextFile(folder + "/lib/a.js", "changed");
    EXPECT_FALSE(xmlsecAccepts(folder, "")) << options.key;
  }
}

TEST_F(PackageVerifierTest, PathsAndUserCertificateCounts) {
  const std::string folder = MakeTestFolder("paths");
  writePackageFiles(folder + "/package");
  test::signPackage(folder + "/package", vendor());

  PackageSignerInfo info{};
  // Marker values. A missing path ends before the numbers are written, so 7 and 11 must survive,
  // while the three strings are set to empty ones and need freeing.
  info.rootTrusted = 7;
  info.notBefore = 11;
  EXPECT_EQ(verifyPackage((folder + "/missing").c_str(), nullptr, 0, &info, true), 3);
  EXPECT_STREQ(info.subject, "");
  EXPECT_STREQ(info.commonName, "");
  EXPECT_STREQ(info.organizationalUnit, "");
  EXPECT_EQ(info.rootTrusted, 7);
  EXPECT_EQ(info.notBefore, 11);
  freeSignerInfo(&info);

  // An empty path names the current folder.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  // The folder holds only the package subfolder and no signatures of its own, so 30 is expected
  // here and 0 once the package is the current folder.
  EXPECT_EQ(verifyPackage("", nullptr, 0, nullptr, true), 30);
  EXPECT_EQ(verifyPackage("\xff", nullptr, 0, nullptr, true), 30);
  fs::current_path(folder + "/package");
  EXPECT_EQ(verifyPackage("", nullptr, 0, nullptr, true), 0);
  // A current folder that is gone leaves no folder to make the signatures path canonical against.
  fs::create_directories(folder + "/gone");
  fs::current_path(folder + "/gone");
  fs::remove(folder + "/gone");
  EXPECT_EQ(verifyPackage((folder + "/package").c_str(), nullptr, 0, nullptr, true), 67);
  // Must be restored, since the current folder belongs to the whole process and the old one no
  // longer exists.
  fs::current_path(before);

  // A count of 0 loads and checks nothing.
  const std::string garbage = kitPath("garbage.der");
  const char* paths[] = {garbage.c_str()};
  // The same file gives 26 in the table when it is counted, so a 0 here shows that the array is
  // not read.
  EXPECT_EQ(verifyPackage((folder + "/package").c_str(), paths, 0, nullptr, true), 0);
  // A user certificate that cannot be copied leaves as an error, with nothing left behind.
  const std::string missing = kitPath("missing.der");
  const char* missingPaths[] = {missing.c_str()};
  EXPECT_THROW(verifyPackage((folder + "/package").c_str(), missingPaths, 1, nullptr, true), fs::filesystem_error);
  EXPECT_EQ(test::countVerifierFolders(tempRoot()), 0);
}

TEST_F(PackageVerifierTest, AnArchiveWithoutAPrivateTemporaryFolderGives13) {
  const std::string root = MakeTestFolder("no-temp");
  writePackageFiles(root + "/package");
  test::signPackage(root + "/package", vendor());
  const std::string archive = test::zipFolder(root + "/package", root + "/package.mopak");
  // A temporary folder others may write to is refused by the layer, so no folder is made at all.
  fs::permissions(tempRoot(), fs::perms(0777));
  // EXPECT rather than ASSERT lets the test go on after a wrong code, so the permissions are
  // restored for the tests that follow.
  EXPECT_EQ(verifyPackage(archive.c_str(), nullptr, 0, nullptr, true), 13);
  fs::permissions(tempRoot(), fs::owner_all);
  EXPECT_EQ(test::countVerifierFolders(tempRoot()), 0);
  // The unchanged archive now passes, so the 13 came from the permissions alone.
  EXPECT_EQ(verifyPackage(archive.c_str(), nullptr, 0, nullptr, true), 0);
}

// An archive of the signed package with one entry name patched after zip wrote it.
TEST_F(PackageVerifierTest, ArchivesThatCouldLeaveTheUnpackFolderGive20) {
  struct Entry {
    const char* what;
    // patchBytes overwrites in place, so both strings must have equal length, as "QQ/x" and "../x"
    // do with 4 characters; otherwise the lengths and offsets stored in the archive would be
    // wrong. Where the placeholder is empty, name only selects a special step below.
    std::string placeholder, name;
    bool keepLinks;
  } entries[] = {
      {"parent", "QQ/x", "../x", false},
      {"absolute", "Qx", "/x", false},
      {"backslash", "QQQx", "..\\x", false},
      {"drive", "QQQx", "C:\\x", false},
      {"link", "", "", true},
      {"duplicate", "index.htmQ", "index.html", false},
      {"duplicate after folding", "QQindex.html", "./index.html", false},
      {"truncated", "", "truncated", false},
      {"over the cap", "", "cap", false},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.what);
    const std::string root = MakeTestFolder("archive-entries");
    const std::string folder = root + "/package";
    writePackageFiles(folder);
    // The placeholder exists before signing and zipping, so zip writes an ordinary entry that is
    // renamed only afterwards.
    if (!e.placeholder.empty()) WriteTextFile(folder + "/" + e.placeholder, "x");
    if (e.keepLinks) fs::create_symlink("/etc/passwd", folder + "/link");
    test::signPackage(folder, vendor());
    const std::string archive = test::zipFolder(folder, root + "/package.mopak", e.keepLinks);
    if (!e.placeholder.empty()) test::patchBytes(archive, e.placeholder, e.name);
    if (e.name == "truncated") {
      const std::string bytes = ReadTextFile(archive);
      // A zip end record without comment takes 22 bytes, so a cut of 40 removes it and reaches
      // into the last directory entry before it.
      WriteTextFile(archive, bytes.substr(0, bytes.size() - 40));
    }
    if (e.name == "cap") setUnpackByteLimitForTests(4000);
    const auto tempBefore = test::treeListing(tempRoot());
    EXPECT_EQ(verify(archive).code, 20);
    // The limit is shared by the process, so it is put back after each entry, or later archives
    // would fail with 20 for the wrong reason.
    setUnpackByteLimitForTests(kMaxUnpackedBytes);
    // An entry that climbed one level out of a folder below the temporary root would show up in
    // this listing.
    EXPECT_EQ(test::treeListing(tempRoot()), tempBefore);
    EXPECT_FALSE(fs::exists(root + "/x"));
    EXPECT_FALSE(fs::exists("/x"));
  }
}

TEST_F(PackageVerifierTest, ReplicasAreMadeInTheUnpackFolderOnly) {
  SignOptions options = vendor();
  // The pair names the replica first and its source second. The signer lists b/a.js but does not
  // create it, so the verifier has to find or make it.
  options.replicas = {{"b/a.js", "lib/a.js"}};
  {
    const std::string root = MakeTestFolder("replica-archive");
    writePackageFiles(root + "/package");
    test::signPackage(root + "/package", options);
    // Passes because the replica can be made in the unpacked copy.
    EXPECT_EQ(verify(test::zipFolder(root + "/package", root + "/package.mopak")).code, 0);
  }
  {
    const std::string folder = MakeTestFolder("replica-folder");
    writePackageFiles(folder);
    test::signPackage(folder, options);
    const auto before = test::treeListing(folder);
    // In an installed folder the missing replica is not created, so the listed file is absent and
    // the result is 50, with the folder unchanged.
    EXPECT_EQ(verify(folder).code, 50);
    EXPECT_EQ(test::treeListing(folder), before);
    fs::create_directories(folder + "/b");
    // Once the link is there, the listed name can be read and the same signature is valid without
    // signing again.
    fs::create_symlink("../lib/a.js", folder + "/b/a.js");
    const auto linked = test::treeListing(folder);
    EXPECT_EQ(verify(folder).code, 0);
    EXPECT_EQ(test::treeListing(folder), linked);
  }
}

}  // namespace
}  // namespace mopaksign
