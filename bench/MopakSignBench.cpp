// verifyPackage throughput on large packages against `openssl dgst -sha256` over the same files,
// and its fixed cost on a small package against `xmlsec1 --verify` with the same anchor. Both
// sides run warm (each package is read once before timing). The stores are read at each
// verification; the small-package figure is given with and without the system's anchors in
// "ROOT". Each verifyPackage figure is also given for the same package with a timestamp token
// (an authority chained to the test CA). Everything lives in a scratch folder; the layer's
// folders point there too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MopakSignLib/MopakSignLib.h"
#include "TestSigner.h"
#include "win32posix/win32.h"

namespace {

namespace stdfs = std::filesystem;
using mopaksign::test::runProgram;

// Turns each byte into one UTF-16 unit, which is correct for ASCII text only. The paths passed
// here must therefore be ASCII.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Owns the scratch folder and all that the benchmarks read: the kit of keys and certificates,
// three signed packages and both forms of their signatures text. The constructor works in a fixed
// order: environment, kit, anchor, package files, signatures.
struct Scratch {
  stdfs::path root;
  stdfs::path kit;
  stdfs::path large;   // 200 files of 1 MB
  stdfs::path single;  // one file of 100 MB
  stdfs::path small;   // 10 files
  std::vector<std::string> largeFiles;
  std::map<std::string, std::string> plainDocument;    // folder → signatures text
  std::map<std::string, std::string> stampedDocument;  // the same with a timestamp token

  Scratch() {
    // Read before TMPDIR is redirected below. An unset or empty value falls back to /tmp, and the
    // process id keeps parallel runs apart.
    const char* temp = std::getenv("TMPDIR");
    root = stdfs::path(temp != nullptr && *temp != '\0' ? temp : "/tmp") /
           ("mopaksign-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(root / "config");
    stdfs::create_directories(root / "tmp");
    // Replaces the mode instead of adding to it, so only the owner has access, whatever the umask
    // was.
    stdfs::permissions(root / "tmp", stdfs::perms::owner_all, stdfs::perm_options::replace);
    SetEnvironmentVariableW(u"XDG_CONFIG_HOME", wide((root / "config").string()).c_str());
    SetEnvironmentVariableW(u"TMPDIR", wide((root / "tmp").string()).c_str());
    kit = root / "kit";
    // The script has to run first: the anchor, the signing and the timestamps below all take their
    // keys and certificates from this folder.
    if (runProgram({"sh", MOPAKSIGN_KIT_SCRIPT, kit.string()}) != 0) throw std::runtime_error("kit failed");
    stdfs::create_directories(root / "config/win32posix/certificates/ROOT");
    // Makes the kit's CA an anchor in the ROOT store below the redirected configuration folder, so
    // the packages' certificates have something to chain to even when the system's anchors are
    // left out.
    stdfs::copy_file(kit / "ca.pem", root / "config/win32posix/certificates/ROOT/ca.pem");

    large = root / "large";
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 200; ++i) {
      // The file number shifts the pattern, so the files do not all have the same content. For i =
      // 2 and j = 1 the byte is (131 + 14) >> 3 = 18.
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>((j * 131 + i * 7) >> 3);
      // Twenty files go into each folder, data0 to data9: file 45 becomes data2/file45.bin.
      const stdfs::path file = large / ("data" + std::to_string(i / 20)) / ("file" + std::to_string(i) + ".bin");
      write(file, block);
      largeFiles.push_back(file.string());
    }
    single = root / "single";
    {
      stdfs::create_directories(single);
      // The block still holds the content of file 199 and is written 100 times. The enclosing
      // braces close the stream, so the file is complete on disk before it is signed.
      std::ofstream out(single / "big.bin", std::ios::binary);
      for (int i = 0; i < 100; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    small = root / "small";
    // The sizes run from 2000 to 2009 bytes, so hashing is a small part of the work and the fixed
    // cost shows.
    for (int i = 0; i < 10; ++i) write(small / ("f" + std::to_string(i) + ".js"), std::string(2000 + i, 'x'));
    for (const stdfs::path& folder : {large, single, small}) sign(folder);
  }
  ~Scratch() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code error;
    stdfs::remove_all(root, error);
  }

  static void write(const stdfs::path& file, const std::string& bytes) {
    stdfs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void sign(const stdfs::path& folder) {
    mopaksign::test::SignOptions options;
    options.key = (kit / "signer.key").string();
    // The signer's certificate comes first and its CA second.
    options.keyInfo = {(kit / "signer.pem").string(), (kit / "ca.pem").string()};
    const std::string text = mopaksign::test::signPackage(folder.string(), options);
    // The folder's path string is the key, and useDocument looks the text up by the same string.
    plainDocument[folder.string()] = text;
    stampedDocument[folder.string()] = stamp(text);
  }
  // The text with a token over its SignatureValue from the kit's timestamp authority.
  std::string stamp(std::string text) const {
    const std::string start = "<SignatureValue Id=\"PackageSignatureValue\">";
    // The tag must occur in the text exactly as spelled above, since the value is cut out by
    // position, from the end of this tag to the next closing tag.
    const std::size_t from = text.find(start) + start.size();
    const std::string value = text.substr(from, text.find("</SignatureValue>", from) - from);
    // Inside the document this element inherits its namespace. Standing alone it has to declare
    // it, as its canonical form does; otherwise the token would cover a different digest.
    write(root / "stamp.txt",
          "<SignatureValue xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"PackageSignatureValue\">" + value +
              "</SignatureValue>");
    write(root / "tsa.cnf", "[tsa]\ndefault_tsa = c\n[c]\nserial = " + (root / "tsa.serial").string() +
                                "\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                "digests = sha1, sha256\naccuracy = secs:1\ness_cert_id_alg = sha1\n");
    // Written only for the first token. openssl then advances the number in the file, so the three
    // packages get tokens with different serial numbers.
    if (!stdfs::exists(root / "tsa.serial")) write(root / "tsa.serial", "01\n");
    const std::string query = (root / "stamp.tsq").string();
    const std::string reply = (root / "stamp.tsr").string();
    std::string encoded;
    // Three steps, each needing the one before: the query holds the SHA-1 digest of the element,
    // the authority signs the reply, and the reply is encoded as Base64 on one line. The first
    // failure stops the chain. The -cert option asks for the authority's certificate inside the
    // token.
    if (runProgram({"openssl", "ts", "-query", "-data", (root / "stamp.txt").string(), "-sha1", "-cert", "-out",
                    query}) != 0 ||
        runProgram({"openssl", "ts", "-reply", "-config", (root / "tsa.cnf").string(), "-queryfile", query, "-signer",
                    (kit / "tsa.pem").string(), "-inkey", (kit / "tsa.key").string(), "-out", reply}) != 0 ||
        runProgram({"openssl", "base64", "-A", "-in", reply}, &encoded) != 0)
      throw std::runtime_error("timestamp failed");
    // The search text ends in ">", so it does not match the closing tag of SignatureValue. The
    // parameter is a copy, so the plain text kept by the caller stays unchanged.
    text.insert(text.find("</Signature>"),
                "<Object><xades:EncapsulatedTimeStamp>" + encoded + "</xades:EncapsulatedTimeStamp></Object>\n");
    return text;
  }
};

Scratch& scratch() {
  // Built at the first call, which writes about 300 MB and runs several programs. The benchmarks
  // call this before their timed loops. The folder is removed when the static object is destroyed
  // at normal exit.
  static Scratch instance;
  return instance;
}

void useSystemAnchors(bool use) {
  // A null value removes the variable, as in Win32, and brings back the default anchors. The
  // setting holds for the whole process, so both verifyPackage helpers set it anew before they
  // measure.
  SetEnvironmentVariableW(u"SSL_CERT_FILE", use ? nullptr : u"/nonexistent/anchors.pem");
}

// Puts the plain or the timestamped signatures text into the package.
void useDocument(benchmark::State& state, const stdfs::path& folder, bool stamped) {
  // at() throws for a folder that was never signed, where operator[] would add an empty text.
  const std::string& text = (stamped ? scratch().stampedDocument : scratch().plainDocument).at(folder.string());
  // The benchmarks share the folders, so the file is rewritten each time and does not depend on
  // which variant ran before.
  Scratch::write(folder / "META-INF/signatures.xml", text);
  state.SetLabel(stamped ? "timestamped" : "no timestamp");
}

void verifyFolder(benchmark::State& state, const stdfs::path& folder, std::int64_t bytes) {
  useSystemAnchors(false);
  useDocument(state, folder, state.range(0) != 0);
  // This untimed call both checks that the package verifies, with 0 meaning success, and reads its
  // files once so that the timed calls run warm.
  if (verifyPackage(folder.c_str(), nullptr, 0, nullptr, true) != 0) state.SkipWithError("package does not verify");
  for (auto _ : state) benchmark::DoNotOptimize(verifyPackage(folder.c_str(), nullptr, 0, nullptr, true));
  state.SetBytesProcessed(state.iterations() * bytes);
}

void opensslDigest(benchmark::State& state, const std::vector<std::string>& files, std::int64_t bytes) {
  std::vector<std::string> arguments{"openssl", "dgst", "-sha256"};
  // All files go to one openssl process, so its start-up cost is paid once per iteration and not
  // once per file.
  arguments.insert(arguments.end(), files.begin(), files.end());
  std::string output;
  runProgram(arguments, &output);
  for (auto _ : state) {
    if (runProgram(arguments, &output) != 0) state.SkipWithError("openssl dgst failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// 200LL << 20 is 209,715,200 bytes, the size of 200 blocks of 1 << 20 bytes. The openssl run uses
// the same number, so the rates compare directly.
void BM_VerifyPackage_200Files1MB(benchmark::State& state) { verifyFolder(state, scratch().large, 200LL << 20); }
void BM_OpensslDgst_200Files1MB(benchmark::State& state) { opensslDigest(state, scratch().largeFiles, 200LL << 20); }
void BM_VerifyPackage_OneFile100MB(benchmark::State& state) { verifyFolder(state, scratch().single, 100LL << 20); }
void BM_OpensslDgst_OneFile100MB(benchmark::State& state) {
  opensslDigest(state, {(scratch().single / "big.bin").string()}, 100LL << 20);
}

void BM_VerifyPackage_10Files(benchmark::State& state) {
  const bool systemAnchors = state.range(0) != 0;
  useSystemAnchors(systemAnchors);
  useDocument(state, scratch().small, state.range(1) != 0);
  const std::string folder = scratch().small.string();
  for (auto _ : state) benchmark::DoNotOptimize(verifyPackage(folder.c_str(), nullptr, 0, nullptr, true));
  // Replaces the label that useDocument has set, because this one has to name the anchors as well
  // as the timestamp.
  state.SetLabel(std::string(systemAnchors ? "system anchors in ROOT" : "test CA only") +
                 (state.range(1) != 0 ? ", timestamped" : ""));
}

void BM_Xmlsec1Verify_10Files(benchmark::State& state) {
  // Run from the package folder with the document beside the files, as the Manifest's relative
  // URIs need.
  const stdfs::path folder = scratch().small;
  useDocument(state, folder, false);
  // The framework may call this function several times while it settles the iteration count.
  // Without the overwrite option the second copy would throw.
  stdfs::copy_file(folder / "META-INF/signatures.xml", scratch().root / "xmlsec-check.xml",
                   stdfs::copy_options::overwrite_existing);
  const std::string document = (scratch().root / "xmlsec-check.xml").string();
  // The --id-attr option tells xmlsec1 that Id on a Manifest element is an identifier, so a
  // reference to it by fragment can be resolved.
  const std::vector<std::string> arguments{"xmlsec1",  "--verify",      "--id-attr:Id",
                                           "Manifest", "--trusted-pem", (scratch().kit / "ca.pem").string(),
                                           document};
  std::string output;
  if (runProgram(arguments, &output, (scratch().root / "small").string()) != 0) state.SkipWithError("xmlsec1 failed");
  for (auto _ : state) runProgram(arguments, &output, folder.string());
  state.SetLabel("test CA only");
}

// Wall time is used because openssl and xmlsec1 work in child processes, whose CPU time is not
// counted for this one. The arguments 0 and 1 select the plain and the timestamped document.
BENCHMARK(BM_VerifyPackage_200Files1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_OpensslDgst_200Files1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_VerifyPackage_OneFile100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_OpensslDgst_OneFile100MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// Gives four runs. The first value switches the system's anchors and the second the timestamp, so
// {1, 0} means system anchors without a timestamp.
BENCHMARK(BM_VerifyPackage_10Files)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xmlsec1Verify_10Files)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
