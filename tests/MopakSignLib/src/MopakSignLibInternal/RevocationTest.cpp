// Revocation of the KeyInfo certificates against lists made by openssl ca -gencrl, served by a
// loopback HTTP server process (127.0.0.1, a free port, stops by itself) or placed in the
// platform's list cache under the test's own XDG_CACHE_HOME.
#include "MopakSignLibInternal/Revocation.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "MopakSignLib/MopakSignLib.h"
#include "MopakSignLibInternal/TextRules.h"
#include "TestSigner.h"
#include "TestSupport.h"
#include "win32posix/win32.h"

extern char** environ;

namespace fs = boost::filesystem;

namespace mopaksign {
namespace {

using test::kitPath;
using test::runProgram;
using zorbel::test::MakeTestFolder;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

// Writes the two-digit-year UTC form that openssl's index file uses; 0 gives 700101000000Z. That
// is 13 characters and the closing zero, so 16 are enough.
std::string asnTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &parts);
  return text;
}

// openssl prints "serial=" before the number and a line end after it. Both are cut off, because
// the number becomes one field of a tab-separated index line that a line end would split.
std::string serialOf(const std::string& name) {
  std::string out;
  EXPECT_EQ(runProgram({"openssl", "x509", "-in", kitPath(name + ".pem"), "-noout", "-serial"}, &out), 0);
  out = out.substr(out.find('=') + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

struct Revoked {
  std::string certificate;  // kit name whose serial is listed
  std::int64_t at;
};

// The order must match the modes array in startServer, which is indexed by the enum's value;
// refuse stands for its "404".
enum class Mode { serve, reset, silent, refuse };

// A test makes a list, starts the server, writes a package and verifies it. The numbered counters
// give each list, port file and package its own path below work_, so repeated calls do not meet
// old files.
class RevocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(u"SSL_CERT_FILE", u"/nonexistent/anchors.pem");
    work_ = MakeTestFolder("revocation");
    served_ = work_ + "/served";
    fs::create_directories(served_);
  }
  void TearDown() override {
    // Runs also after a failed ASSERT, so no server process outlives its test. The limits are put
    // back as well, because they are shared by the process and hold a port that is no longer
    // served.
    stopServer();
    setDownloadLimitsForTests(DownloadLimits{});
  }

  static std::string cacheFolder() {
    return std::string(std::getenv("XDG_CACHE_HOME")) + "/Microsoft/CryptnetUrlCache/Content";
  }

  // A DER list signed by the kit's `issuer`, written to `file`.
  void makeList(const std::string& issuer, const std::vector<Revoked>& entries, const std::string& file) {
    const std::string folder = work_ + "/ca" + std::to_string(++lists_);
    fs::create_directories(folder);
    std::string index;
    // One line per revoked certificate in openssl's index format: R, expiry, revocation time,
    // serial, file name, subject. With no entries the index is empty and the list is still valid
    // but names nobody.
    for (const Revoked& entry : entries)
      index += "R\t491231000000Z\t" + asnTime(entry.at) + "\t" + serialOf(entry.certificate) + "\tunknown\t/CN=x\n";
    WriteTextFile(folder + "/index.txt", index);
    WriteTextFile(folder + "/crlnumber", "01\n");
    WriteTextFile(folder + "/ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndatabase = " + folder + "/index.txt\ncrlnumber = " +
                                          folder + "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
    // An ASSERT ends only this helper, so after a failure the caller goes on without the list
    // file.
    ASSERT_EQ(runProgram({"openssl", "ca", "-gencrl", "-config", folder + "/ca.cnf", "-keyfile", kitPath(issuer + ".key"),
                          "-cert", kitPath(issuer + ".pem"), "-out", folder + "/list.pem"},
                         nullptr, "", true),
              0);
    ASSERT_EQ(runProgram({"openssl", "crl", "-in", folder + "/list.pem", "-outform", "DER", "-out", file}), 0);
  }

  void startServer(Mode mode) {
    const char* modes[] = {"serve", "reset", "silent", "404"};
    const std::string portFile = work_ + "/port" + std::to_string(++servers_);
    const std::string script = std::string(MOPAKSIGN_TEST_SUPPORT) + "/crl-server.py";
    std::vector<std::string> arguments{"python3", script, served_, portFile, requestLog(), "30",
                                       modes[static_cast<int>(mode)]};
    std::vector<char*> argv;
    // The pointers refer into `arguments`, which must therefore stay unchanged until the spawn.
    // The array has to end with a null pointer.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&server_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // The port is known only once the server has written it to the file. The wait is at most 200
    // times 50 ms, so 10 seconds.
    for (int i = 0; i < 200 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(portFile));
    DownloadLimits limits;
    limits.resolve = std::chrono::milliseconds(1000);
    limits.connect = std::chrono::milliseconds(1000);
    // Short limits keep the server that never answers from stalling the test; the table allows 5
    // seconds for a whole verification.
    limits.transfer = std::chrono::milliseconds(500);
    // The port is chosen at run time, so the downloader has to be told it here.
    limits.port = static_cast<std::uint16_t>(std::stoi(ReadTextFile(portFile)));
    setDownloadLimitsForTests(limits);
  }

  void stopServer() {
    // Makes a second call harmless, as when TearDown follows an explicit stop. The check also
    // matters for kill, which with pid 0 would signal the test's own process group.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    int status = 0;
    // Gives the server up to 5 seconds to end. Once it has been reaped here, the next waitpid
    // returns -1 instead of 0, so the SIGKILL branch is taken only for a process that is still
    // running.
    for (int i = 0; i < 100 && waitpid(server_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(server_, &status, WNOHANG) == 0) {
      kill(server_, SIGKILL);
      waitpid(server_, &status, 0);
    }
    server_ = 0;
  }

  std::string requestLog() const { return work_ + "/requests.log"; }
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    // No log means that no request arrived, which is a result the tests expect in places.
    if (!fs::exists(requestLog())) return lines;
    std::istringstream text(ReadTextFile(requestLog()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::string makePackage(const std::vector<std::string>& chain) {
    const std::string folder = work_ + "/package" + std::to_string(++packages_);
    WriteTextFile(folder + "/index.html", "<html></html>\n");
    test::SignOptions options;
    // The first name of the chain is the signer, so its key signs, and all names go into KeyInfo
    // in the given order.
    options.key = kitPath(chain.front() + ".key");
    for (const std::string& name : chain) options.keyInfo.push_back(kitPath(name + ".pem"));
    test::signPackage(folder, options);
    return folder;
  }

  std::string work_;
  std::string served_;
  pid_t server_ = 0;
  int lists_ = 0;
  int servers_ = 0;
  int packages_ = 0;
};

struct Outcome {
  int code;
  std::int32_t revocation;
};

Outcome verifyWithRevocation(const std::string& folder) {
  PackageSignerInfo info{};
  const int code = verifyPackage(folder.c_str(), nullptr, 0, &info, false);
  // The numbers are copied out before the record is freed, so this Outcome owns nothing and can be
  // copied freely.
  const Outcome outcome{code, info.revocationStatus};
  freeSignerInfo(&info);
  return outcome;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

TEST_F(RevocationTest, DownloadedListsThroughVerifyPackage) {
  struct Case {
    const char* what;
    std::vector<std::string> chain;
    Mode mode;
    std::string listIssuer;  // empty: nothing served
    std::vector<Revoked> revoked;
    std::int32_t revocation;
    int code;
    std::vector<std::string> requested;  // request lines' paths, in order
  };
  // The entries are dated 7200 seconds before this, so each revocation already lies two hours in
  // the past.
  const std::int64_t t = now();
  const std::vector<std::string> signer{"revsigner", "revca"};
  const std::vector<std::string> oneList{"/revca.crl"};
  // A revoked signer leaves the code at 0 and shows only in the status. A check that could not be
  // completed gives -1 and 52, and the last row expects 52 even though its signer has expired.
  // Certificates that share a list cause one request, and a failing URL is followed by the next.
  const Case cases[] = {
      {"revoked signer is recorded, package still valid", signer, Mode::serve, "revca", {{"revsigner", t - 7200}}, 1, 0,
       oneList},
      {"list naming nothing of ours", signer, Mode::serve, "revca", {{"revtwo", t - 7200}}, 0, 0, oneList},
      {"list signed by another key", signer, Mode::serve, "impostor", {{"revsigner", t - 7200}}, -1, 52, oneList},
      {"list of another issuer naming the signer's serial; two certificates, one request",
       {"revleaf2", "revinter", "revca"}, Mode::serve, "revca", {{"revleaf2", t - 7200}}, 0, 0, oneList},
      {"status 404", signer, Mode::refuse, "revca", {}, -1, 52, oneList},
      {"body cut by a reset", signer, Mode::reset, "revca", {}, -1, 52, oneList},
      {"server that never answers", signer, Mode::silent, "revca", {}, -1, 52, oneList},
      {"first of two URLs fails", {"revtwo", "revca"}, Mode::serve, "revca", {}, 0, 0, {"/missing.crl", "/revca.crl"}},
      {"LDAP only: nothing to load", {"revldap", "revca"}, Mode::serve, "revca", {}, 0, 0, {}},
      {"links that do not verify: no connection", {"revsigner", "ca"}, Mode::serve, "revca", {{"revsigner", t - 7200}},
       0, 0, {}},
      {"failed check with an expired signer", {"revexpired", "revca"}, Mode::refuse, "revca", {}, -1, 52, oneList},
  };
  // Without this folder the status would be -1 and nothing would be fetched, as the CacheFolder
  // test shows.
  fs::create_directories(cacheFolder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is removed so that requests() reports this row alone.
    fs::remove(requestLog());
    fs::remove(served_ + "/revca.crl");
    makeList(c.listIssuer, c.revoked, served_ + "/revca.crl");
    startServer(c.mode);
    const std::string folder = makePackage(c.chain);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = verifyWithRevocation(folder);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(outcome.revocation, c.revocation);
    EXPECT_EQ(outcome.code, c.code);
    // Stopped before the log is read, so no further request can be added to it.
    stopServer();
    std::vector<std::string> paths;
    for (const std::string& line : requests()) {
      // Skips "GET " and takes the text up to the next space: in a line starting "GET /revca.crl
      // HTTP/1.0" that space is at 14, and 14 - 4 gives the 10 characters of the path.
      paths.push_back(line.substr(4, line.find(' ', 4) - 4));
      EXPECT_EQ(line.substr(line.find(" HTTP/1.0|")),
                " HTTP/1.0|Host: 127.0.0.1|Accept: */*|Connection: close||");
    }
    EXPECT_EQ(paths, c.requested);
  }
}

TEST_F(RevocationTest, SigningTimeDecidesWhetherARevocationCounts) {
  // The start of the previous full hour, so between one and two hours ago. With now at 7300 it is
  // (2 - 1) * 3600 = 3600.
  const std::int64_t revokedAt = (now() / 3600 - 1) * 3600;
  makeList("revca", {{"revsigner", revokedAt}}, served_ + "/revca.crl");
  startServer(Mode::serve);
  const std::string text = ReadTextFile(makePackage({"revsigner", "revca"}) + "/META-INF/signatures.xml");
  const struct {
    std::int64_t signingTime;
    // A signing time of 0 lets the revocation count, as does one after it. Signing at the very
    // moment of revocation or earlier does not, so the comparison is strict.
    std::int16_t result;
  } rows[] = {{0, 1}, {revokedAt + 3600, 1}, {revokedAt, 0}, {revokedAt - 3600, 0}};
  for (const auto& row : rows) {
    // A fresh table for each row keeps serials found by one check out of the next.
    RevokedSerials table(text);
    bool complete = true;
    EXPECT_EQ(checkRevocation(text, table, complete, row.signingTime), row.result) << row.signingTime;
    EXPECT_TRUE(complete);
  }
}

TEST_F(RevocationTest, CacheFolder) {
  // The server runs so that an unwanted download would show in its log; with no server, an empty
  // log would prove nothing.
  startServer(Mode::serve);
  makeList("revca", {{"revldap", now() - 7200}}, served_ + "/revca.crl");
  const std::string folder = makePackage({"revldap", "revca"});
  // Missing unless something made it: not checked, nothing fetched.
  const std::string withPoints = makePackage({"revsigner", "revca"});
  // Depends on the cache folder not existing yet, so this test cannot follow one that created it
  // under the same XDG_CACHE_HOME.
  EXPECT_EQ(verifyWithRevocation(withPoints).revocation, -1);
  EXPECT_TRUE(requests().empty());
  // Present: every file below it is read; one that is no list, or is another issuer's, adds nothing.
  fs::create_directories(cacheFolder() + "/sub");
  WriteTextFile(cacheFolder() + "/junk", "not a list");
  makeList("impostor", {{"revsigner", now() - 7200}}, cacheFolder() + "/impostor");
  EXPECT_EQ(verifyWithRevocation(folder).revocation, 0);
  // The same package changes from 0 to 1 through this file alone: it is signed by the real issuer
  // and lies one level down, so subfolders have to be searched.
  makeList("revca", {{"revldap", now() - 7200}}, cacheFolder() + "/sub/list");
  const Outcome revoked = verifyWithRevocation(folder);
  EXPECT_EQ(revoked.revocation, 1);
  EXPECT_EQ(revoked.code, 0);
  // The 1 must come from the cache, since still no request has reached the server.
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace mopaksign
