// Timestamped packages through verifyPackage: tokens made by openssl ts (faketime for past
// signing times) over the package's SignatureValue; openssl ts -verify judges the same tokens.
#include "MopakSignLibInternal/Timestamp.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "MopakSignLib/MopakSignLib.h"
#include "MopakSignLibInternal/SignatureDocument.h"
#include "MopakSignLibInternal/TextRules.h"
#include "PackageFiles.h"
#include "TestSigner.h"
#include "TestSupport.h"
#include "win32posix/win32.h"

namespace fs = boost::filesystem;

namespace mopaksign {
namespace {

using test::kitPath;
using test::runProgram;
using test::SignOptions;
using zorbel::test::MakeTestFolder;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

constexpr const char* kNamespace = "http://www.w3.org/2000/09/xmldsig#";
// Set before the call to show whether a signing time was written at all. 0 cannot serve for this,
// because it is a result that verifyTimestamp does write.
constexpr std::int64_t kNotWritten = -7;

// XDG_CONFIG_HOME has to be set, since its value goes straight into a std::string.
std::string storeFolder(const std::string& store) {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/win32posix/certificates/" + store;
}

// timegm reads the parts as UTC, so the expected times do not depend on the zone of the machine.
std::int64_t utc(int year, int month, int day, int hour, int minute = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  return static_cast<std::int64_t>(timegm(&parts));
}

// Writes the time in the form that is handed to faketime, again in UTC.
std::string utcText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string signatures(const std::string& folder) { return folder + "/META-INF/signatures.xml"; }

// The SignatureValue element of the file, as the timestamp covers it: the namespace added, the
// value as stored (line breaks kept).
std::string storedSignatureValue(const std::string& document) {
  const std::string start = "<SignatureValue Id=\"PackageSignatureValue\">";
  // The result of find is used unchecked, so the document must contain the start tag in exactly
  // this spelling.
  const std::size_t from = document.find(start) + start.size();
  return std::string("<SignatureValue xmlns=\"") + kNamespace + "\" Id=\"PackageSignatureValue\">" +
         document.substr(from, document.find("</SignatureValue>", from) - from) + "</SignatureValue>";
}

std::string withoutLineBreaks(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// Two of the members are paths: the signed data and the reply stay on disk so that openssl can
// judge them again later. Only base64 holds the token itself.
struct Token {
  std::string base64;
  std::string data;      // what the imprint covers
  std::string response;  // the reply file
};

class TimestampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No bundle exists at this path, so the test CA in the ROOT folder is the only system root the
    // tests rely on.
    SetEnvironmentVariableW(u"SSL_CERT_FILE", u"/nonexistent/anchors.pem");
    setTrusted(true);
    work_ = MakeTestFolder("timestamps");
    // Settings for openssl ts -reply. The list of digests must contain sha1, because stamp asks
    // for a SHA-1 imprint, and the serial file is read and updated with each token.
    WriteTextFile(work_ + "/tsa.cnf",
                  "[tsa]\ndefault_tsa = config\n[config]\nserial = " + work_ +
                      "/serial\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                      "digests = sha1, sha256\naccuracy = secs:1\nordering = yes\ntsa_name = yes\n"
                      "ess_cert_id_chain = no\ness_cert_id_alg = sha1\nother_policies = 1.2.3.4.5\n");
    WriteTextFile(work_ + "/serial", "01\n");
  }
  // The accepted authorities outlive a test, so they are emptied to keep one test's list from
  // deciding the next.
  void TearDown() override { setAcceptedTimestampAuthoritiesForTests({}); }

  // Rebuilds the ROOT store from nothing. Without trust the folder still exists but is empty, so
  // the store can be read and simply holds no root.
  static void setTrusted(bool trusted) {
    fs::remove_all(storeFolder("ROOT"));
    fs::create_directories(storeFolder("ROOT"));
    if (trusted) fs::copy_file(kitPath("ca.pem"), storeFolder("ROOT") + "/ca.pem");
  }

  std::string makePackage(const std::string& signer, bool legacy = false) {
    // The counter gives each package a fresh folder, so a test can make several without mixing
    // their files.
    const std::string folder = work_ + "/package" + std::to_string(++packages_);
    WriteTextFile(folder + "/index.html", "<html><body>hello</body></html>\n");
    WriteTextFile(folder + "/lib/a.js", "var a = 1;\n");
    SignOptions options;
    options.key = kitPath(signer + ".key");
    options.keyInfo = {kitPath(signer + ".pem"), kitPath("ca.pem")};
    options.legacy = legacy;
    test::signPackage(folder, options);
    return folder;
  }

  // A token by `authority` at `when` (0: now) over `data`; `bare` gives the PKCS #7 token alone.
  Token stamp(const std::string& data, const std::string& authority, std::int64_t when, bool bare = false,
              const std::string& chain = "") {
    Token token;
    token.data = work_ + "/data" + std::to_string(++tokens_);
    token.response = token.data + ".tsr";
    WriteTextFile(token.data, data);
    const std::string query = token.data + ".tsq";
    // The query asks for the authority's certificate to be included in the token and carries no
    // nonce.
    EXPECT_EQ(runProgram({"openssl", "ts", "-query", "-data", token.data, "-sha1", "-cert", "-no_nonce", "-out", query}), 0);
    std::vector<std::string> reply;
    // faketime reads its text as local time, so TZ is set to UTC for this command alone. With 0
    // the real clock is used.
    if (when != 0) reply = {"env", "TZ=UTC", "faketime", utcText(when)};
    for (const char* part : {"openssl", "ts", "-reply", "-config"}) reply.push_back(part);
    for (const std::string& part : {work_ + "/tsa.cnf", std::string("-queryfile"), query, std::string("-signer"),
                                    kitPath(authority + ".pem"), std::string("-inkey"), kitPath(authority + ".key"),
                                    std::string("-out"), token.response})
      reply.push_back(part);
    // The extra certificates travel inside the token beside the authority's own.
    if (!chain.empty()) {
      reply.push_back("-chain");
      reply.push_back(kitPath(chain + ".pem"));
    }
    // Normally the output is a full reply with its status; this option leaves only the token
    // inside it.
    if (bare) reply.push_back("-token_out");
    EXPECT_EQ(runProgram(reply), 0);
    std::string encoded;
    // The -A option writes the Base64 on a single line.
    EXPECT_EQ(runProgram({"openssl", "base64", "-A", "-in", token.response}, &encoded), 0);
    token.base64 = encoded;
    return token;
  }

  // openssl's own judgement of the token against the test CA.
  bool opensslAccepts(const Token& token, bool bare) {
    std::vector<std::string> arguments{"openssl", "ts", "-verify", "-data", token.data, "-in", token.response,
                                       "-CAfile", kitPath("ca.pem")};
    // A bare token has to be announced to openssl, which otherwise expects a full reply.
    if (bare) arguments.push_back("-token_in");
    std::string report;
    return runProgram(arguments, &report, "", true) == 0;
  }

  static void embed(const std::string& folder, const std::string& base64) {
    std::string text = ReadTextFile(signatures(folder));
    // The search text ends in ">" right after the name, so it cannot match "</SignatureValue>".
    // The object lands behind SignedInfo and SignatureValue and changes neither, so the signature
    // and the stamped data still hold. Any edit of the SignatureValue has to be made before
    // stamping.
    text.insert(text.find("</Signature>"),
                "<Object><xades:EncapsulatedTimeStamp>" + base64 + "</xades:EncapsulatedTimeStamp></Object>\n");
    WriteTextFile(signatures(folder), text);
  }

  std::string work_;
  int packages_ = 0;
  int tokens_ = 0;
};

// Frees the strings of info when it goes out of scope, also when a test returns early. It must not
// be copied, as both copies would free the same strings.
struct Outcome {
  int code;
  PackageSignerInfo info{};
  ~Outcome() { freeSignerInfo(&info); }
};

// verifyPackage's status and code, and verifyTimestamp's signing time.
void expectOutcome(const std::string& folder, std::int32_t status, std::int64_t time, int code,
                   const std::string& what) {
  // The code starts at -1 so that a value left over from here cannot pass for success.
  Outcome outcome{-1};
  outcome.code = verifyPackage(folder.c_str(), nullptr, 0, &outcome.info, true);
  EXPECT_EQ(outcome.info.timestampStatus, status) << what;
  EXPECT_EQ(outcome.code, code) << what;
  const std::string text = ReadTextFile(signatures(folder));
  // A package without a timestamp skips the call below, so the expected time is then kNotWritten.
  std::int64_t written = kNotWritten;
  if (hasTimestamp(text)) {
    verifyTimestamp(text, isLegacySignatureMethod(text), {},
                    utf8ToWideString(signatures(folder)), written);
  }
  if (time == 1) {
    // The signing time is cut down to the hour and can lie up to 3599 seconds back. Two hours
    // leave room for that and for the run of the test.
    EXPECT_GE(written, nowSeconds() - 7200) << what;
  } else {
    EXPECT_EQ(written, time) << what;
  }
}

TEST_F(TimestampTest, StatusSigningTimeAndResultOfEachToken) {
  const std::int64_t now = nowSeconds();
  // The 20 minutes are there to be lost: the matching row expects 12:00.
  const std::int64_t january = utc(2020, 1, 10, 12, 20);
  // The rows show how status and code depend on each other. Status 0 is no timestamp, 1 a signing
  // time within the signer's validity, 2 one outside it and 4 a token that did not verify. The
  // code is 24 only for the expired signer, and only when the status is not 1; a signer that is
  // valid now gives 0 whatever the token says.
  struct Case {
    const char* what;
    const char* signer;
    const char* authority;  // null: no token
    std::int64_t when;
    std::int32_t status;
    std::int64_t time;  // 1: about now
    int code;
    int oracle;  // 1 openssl accepts, 0 refuses, -1 judges something else
  };
  // The start of the expired signer's validity. A stamp 1800 seconds earlier is made at 23:30 on
  // 31 December 2019 and read as 23:00, which is 3600 seconds before the start.
  const std::int64_t expiredStart = utc(2020, 1, 1, 0);
  // Both sides are compared by the hour: a stamp at 10:30 and a notBefore of 10:45 both become
  // 10:00, so the stamp counts as valid. In the two last rows the authority's own validity at the
  // signing time decides, and openssl judges the first of them differently.
  const Case cases[] = {
      {"no timestamp", "signer", nullptr, 0, 0, kNotWritten, 0, -1},
      {"valid now", "signer", "tsa", 0, 1, 1, 0, 1},
      {"expired signer, valid when stamped", "expired", "tsa", january, 1, utc(2020, 1, 10, 12), 0, 1},
      {"an hour before notBefore, signer valid now", "signer", "tsa", 0, 2,
       (now - 3600) / 3600 * 3600, 0, 1},
      {"an hour before notBefore, signer expired", "expired", "tsa", expiredStart - 1800, 2, expiredStart - 3600, 24, 1},
      {"10:30 against a notBefore of 10:45", "quarter", "tsa", utc(2020, 3, 1, 10, 30), 1, utc(2020, 3, 1, 10), 0, 1},
      {"authority issued after the signing time", "expired", "tsa-new", january, 4, kNotWritten, 24, 1},
      {"authority expired before the signing time", "expired", "tsa-old", january, 4, kNotWritten, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = makePackage(c.signer);
    if (c.authority != nullptr) {
      // The hour-before case stamps relative to the signer's own start.
      std::int64_t when = c.when;
      if (std::string(c.what) == "an hour before notBefore, signer valid now") {
        // Verifying the package before it is stamped is a way to learn the signer's notBefore,
        // which comes back already cut down to the hour.
        Outcome probe{-1};
        verifyPackage(folder.c_str(), nullptr, 0, &probe.info, true);
        // Half an hour before a full hour falls into the hour before it. With a notBefore of 10:00
        // the stamp is made at 09:30 and read as 09:00.
        when = probe.info.notBefore - 1800;
      }
      // The imprint of the current form covers the value without its line breaks, so they are
      // taken out before stamping.
      const Token token = stamp(withoutLineBreaks(storedSignatureValue(ReadTextFile(signatures(folder)))), c.authority,
                                when);
      embed(folder, token.base64);
      std::int64_t time = c.time;
      // Replaces the time from the table, which was computed before the signer's start was known.
      if (std::string(c.what) == "an hour before notBefore, signer valid now") time = (when / 3600) * 3600;
      expectOutcome(folder, c.status, time, c.code, c.what);
      if (c.oracle >= 0) {
        EXPECT_EQ(opensslAccepts(token, false), c.oracle == 1);
      }
    } else {
      expectOutcome(folder, c.status, c.time, c.code, c.what);
    }
  }
}

TEST_F(TimestampTest, TokensThatAreUnreadableOrNotVerified) {
  {
    const std::string folder = makePackage("signer");
    embed(folder, "not*base64*of*der");
    // The token cannot be read, which gives status 3. The code is still 0 because the signer is
    // valid now.
    expectOutcome(folder, 3, kNotWritten, 0, "not Base64 DER");
  }
  {
    // The imprint of the current form is computed without the value's line breaks.
    const std::string folder = makePackage("signer");
    std::string text = ReadTextFile(signatures(folder));
    // The start tag has 43 characters, so 60 lands 17 characters into the value. The line break
    // does not change the decoded signature, and the package itself still verifies.
    text.insert(text.find("<SignatureValue Id=\"PackageSignatureValue\">") + 60, "\n");
    WriteTextFile(signatures(folder), text);
    const Token token = stamp(storedSignatureValue(text), "tsa", 0);
    embed(folder, token.base64);
    expectOutcome(folder, 4, kNotWritten, 0, "imprint over the value with its line breaks");
    EXPECT_TRUE(opensslAccepts(token, false));  // over that data the token is sound
  }
  {
    const std::string folder = makePackage("signer");
    const Token token = stamp(withoutLineBreaks(storedSignatureValue(ReadTextFile(signatures(folder)))), "tsa", 0);
    embed(folder, token.base64);
    // The token was made by an authority under the test CA, so emptying the store is the only
    // thing that turns it down.
    setTrusted(false);
    expectOutcome(folder, 4, kNotWritten, 0, "authority neither accepted nor chained");
    setTrusted(true);
  }
  {
    // With every store empty a self-made authority must not date the package back.
    setTrusted(false);
    const std::string folder = makePackage("expired");
    const Token token =
        stamp(withoutLineBreaks(storedSignatureValue(ReadTextFile(signatures(folder)))), "selftsa", utc(2020, 1, 10, 12));
    embed(folder, token.base64);
    // The stamp claims a day on which the signer was still valid. As the token does not verify,
    // that day is not used and the expired signer gives 24.
    expectOutcome(folder, 4, kNotWritten, 24, "self-made authority, stores empty");
    setTrusted(true);
    EXPECT_FALSE(opensslAccepts(token, false));
  }
}

TEST_F(TimestampTest, LegacyAndBareTokens) {
  {
    // The legacy imprint covers the element as stored, its CR LF read as LF.
    const std::string folder = makePackage("signer", true);
    std::string text = ReadTextFile(signatures(folder));
    // Position 60 lies inside the value, behind the start tag of 43 characters. Both texts are
    // changed at the same place, one with LF for stamping and one with CR LF for the file.
    const std::size_t at = text.find("<SignatureValue Id=\"PackageSignatureValue\">") + 60;
    std::string lf = text;
    lf.insert(at, "\n");
    text.insert(at, "\r\n");
    WriteTextFile(signatures(folder), text);
    // In a legacy document a bare token is the readable form, so its signing time is found and the
    // status is 1.
    const Token token = stamp(storedSignatureValue(lf), "tsa", 0, true);
    embed(folder, token.base64);
    expectOutcome(folder, 1, 1, 0, "legacy token, CR LF file");
    EXPECT_TRUE(opensslAccepts(token, true));
  }
  {
    // A bare token in a current document has no readable time: the current time decides.
    const std::string folder = makePackage("signer");
    const Token token = stamp(storedSignatureValue(ReadTextFile(signatures(folder))), "tsa", 0, true);
    embed(folder, token.base64);
    // The time written is 0 and not kNotWritten, so the token itself was accepted. That time lies
    // outside the signer's validity, which gives status 2, and the code is 0 because the signer is
    // valid now.
    expectOutcome(folder, 2, 0, 0, "bare token, current document");
    EXPECT_TRUE(opensslAccepts(token, true));
  }
}

TEST_F(TimestampTest, ValidityIsTheKeyInfoSigners) {
  // A certificate of wide validity before SignedInfo must not stand in for the expired signer.
  const std::string folder = makePackage("expired");
  std::string text = ReadTextFile(signatures(folder));
  // The added certificate stands before SignedInfo and outside KeyInfo. It is not part of the
  // signed text, so the signature still holds.
  text.insert(text.find("<SignedInfo>"), "<Object Id=\"Extra\"><X509Certificate>" + test::pemBase64(kitPath("tsa.pem")) +
                                             "</X509Certificate></Object>\n");
  WriteTextFile(signatures(folder), text);
  // On this day the expired signer was no longer valid, though it was on 10 January in the table
  // above. If the wide certificate were used, the status would be 1.
  const Token token = stamp(withoutLineBreaks(storedSignatureValue(text)), "tsa", utc(2020, 2, 15, 9));
  embed(folder, token.base64);
  expectOutcome(folder, 2, utc(2020, 2, 15, 9), 24, "wide certificate before SignedInfo");
}

// Gives the hex text of the key as a bare RSAPublicKey structure, that is modulus and exponent
// without an algorithm name around them.
std::string rsaKeyHex(const std::string& keyFile, bool upper) {
  std::string der;
  EXPECT_EQ(runProgram({"openssl", "rsa", "-in", keyFile, "-RSAPublicKey_out", "-outform", "DER"}, &der), 0);
  std::string hex;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The bytes are read as unsigned char, since a negative char would give a negative index after
  // the shift.
  for (unsigned char c : der) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0x0F]);
  }
  return hex;
}

TEST_F(TimestampTest, AcceptedAuthorities) {
  const std::string selfSubject = "/C=US/O=Nobody/CN=Self Made TSA";
  const std::string tsaSubject = "/C=US/O=Zorbel Test/CN=Zorbel Test TSA";
  {
    // The first list holds subjects and the second holds keys. Here the matching entries come
    // second, so the search has to go past the first ones.
    setAcceptedTimestampAuthoritiesForTests({{"/C=US/O=Other/CN=Unused", selfSubject},
                                             {rsaKeyHex(kitPath("ca.key"), false), rsaKeyHex(kitPath("selftsa.key"), true)}});
    // With the store empty no chain leads to a system root, so only the accepted lists can make
    // the token count.
    setTrusted(false);
    const std::string folder = makePackage("expired");
    const Token token =
        stamp(withoutLineBreaks(storedSignatureValue(ReadTextFile(signatures(folder)))), "selftsa", utc(2020, 1, 10, 12));
    embed(folder, token.base64);
    expectOutcome(folder, 1, utc(2020, 1, 10, 12), 0, "accepted subject and key, key in upper case");
    setTrusted(true);
  }
  {
    // The self-made authority's subject is accepted but not its key: the next certificate, the
    // chain's, is accepted.
    setTrusted(false);
    const std::string folder = makePackage("signer");
    // The last argument puts the certificate of the other test authority into the token, beside
    // that of the self-made one that signed it.
    const Token token = stamp(withoutLineBreaks(storedSignatureValue(ReadTextFile(signatures(folder)))), "selftsa", 0,
                              false, "tsa");
    embed(folder, token.base64);
    // Both subjects are accepted, but the only key belongs to neither of them, so a subject alone
    // is not enough.
    setAcceptedTimestampAuthoritiesForTests({{selfSubject, tsaSubject}, {rsaKeyHex(kitPath("ca.key"), false)}});
    expectOutcome(folder, 4, kNotWritten, 0, "no accepted key");
    // The accepted subject is second in its list and its key is first in the other, so the two
    // lists are not matched by position.
    setAcceptedTimestampAuthoritiesForTests({{selfSubject, tsaSubject}, {rsaKeyHex(kitPath("tsa.key"), false)}});
    expectOutcome(folder, 1, 1, 0, "accepted subject with another key, then the next certificate");
    setTrusted(true);
  }
}

TEST(TimestampTextRules, ElementsAndDumpText) {
  // The element name must be complete; a text that breaks off one letter early has no timestamp.
  EXPECT_FALSE(hasTimestamp("<signatures><xades:EncapsulatedTimeStam"));
  // All line breaks in the Base64 text are taken out, also the one before the end tag.
  EXPECT_EQ(getEncapsulatedTimeStamp("a<xades:EncapsulatedTimeStamp>QU\r\nJD\n</xades:EncapsulatedTimeStamp>"), "QUJD");
  // This is the well-known SHA-1 test value for "abc", written in lower case hex.
  EXPECT_EQ(signatureValueDigestHex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // From the content type on, the text after the next dump mark is taken up to the end of its
  // line.
  EXPECT_EQ(extractTstInfo("0:d=0 OBJECT :id-smime-ct-TSTInfo\n1:d=1 [HEX DUMP]:3082AB\n2:x"), "3082AB");
  EXPECT_EQ(extractTstInfo("no content type"), "");
  // Without a dump mark everything behind the content type comes back, with its leading space.
  // Only a missing content type gives an empty text.
  EXPECT_EQ(extractTstInfo("id-smime-ct-TSTInfo tail"), " tail");
}

}  // namespace
}  // namespace mopaksign
