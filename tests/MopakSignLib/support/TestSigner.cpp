/*
 * Hashes the files of a package folder, wraps the digests in a signed XML-DSig document, and runs
 * external programs. signPackage turns files into Reference elements and hands them to
 * signManifest, which digests the Manifest, puts that digest into SignedInfo, signs SignedInfo and
 * writes the document. The canonical forms are joined as strings, not produced by an XML library,
 * so the hashed text and the written text have to change together. runProgram stands apart: it
 * starts a child process and collects its output under a time limit.
 */
#include "TestSigner.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace stdfs = std::filesystem;

namespace mopaksign::test {

namespace {

const char kNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
const char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string base64(const std::string& bytes) {
  // Four characters for every started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends. A 32-byte digest needs 4 * 11 + 1 = 45, and the resize below cuts it to 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string digest(const EVP_MD* type, const std::string& bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &length, type, nullptr);
  return std::string(reinterpret_cast<const char*>(value), length);
}

std::string sign(const std::string& keyFile, const std::string& data) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(keyFile.c_str(), "r"), &BIO_free);
  if (!bio) throw std::runtime_error("cannot open key " + keyFile);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot read key " + keyFile);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  // The first EVP_DigestSign call has no output buffer and only reports the largest signature
  // size. The second call signs and sets the real length, to which the string is then trimmed.
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1)
    throw std::runtime_error("cannot sign");
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("cannot sign");
  signature.resize(length);
  return signature;
}

// The line breaks here become part of the Manifest text that is hashed. The URI goes in unchanged,
// so the caller has to encode it first.
std::string reference(const std::string& uri, const std::string& digestValue, const std::string& id = "") {
  std::string text = "<Reference";
  if (!id.empty()) text += " Id=\"" + id + "\"";
  text += " URI=\"" + uri + "\">\n<DigestMethod Algorithm=\"" + std::string(kSha256) +
          "\"></DigestMethod>\n<DigestValue>" + digestValue + "</DigestValue>\n</Reference>\n";
  return text;
}

}  // namespace

std::string kitPath(const std::string& name) { return std::string(MOPAKSIGN_TEST_KIT) + "/" + name; }

std::string uriOf(const std::string& relative) {
  static const char digits[] = "0123456789ABCDEF";
  std::string uri;
  // The unsigned type keeps both digit indexes within 0 to 15 for bytes above 127. Byte 0xC3 gives
  // 12 and 3, so it is written as "%C3"; a space becomes "%20".
  for (unsigned char c : relative) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += digits[c >> 4];
      uri += digits[c & 15];
    }
  }
  return uri;
}

// Gets the digest from command line tools instead of digest() and base64() above, so it can serve
// as an independent value to compare with. The binary digest passes through a temporary file next
// to the input.
std::string opensslFileDigest(const std::string& file) {
  std::string out;
  const std::string tmp = file + ".digest";
  if (runProgram({"openssl", "dgst", "-sha256", "-binary", "-out", tmp, file}) != 0)
    throw std::runtime_error("openssl dgst failed");
  if (runProgram({"base64", "-w0", tmp}, &out) != 0) throw std::runtime_error("base64 failed");
  stdfs::remove(tmp);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string pemBase64(const std::string& pemFile) {
  std::istringstream in(readFile(pemFile));
  std::string line, body;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("-----BEGIN", 0) == 0) {
      inside = true;
    } else if (line.rfind("-----END", 0) == 0) {
      // Stopping at the first END line means that a file with several certificates yields only the
      // first.
      break;
    } else if (inside) {
      body += line;
    }
  }
  return body;
}

std::string signManifest(const std::string& folder, const std::string& manifestBody, const SignOptions& options) {
  // This one string goes into both the hashed Manifest and the written one, which keeps their
  // content identical byte for byte, including the leading line break.
  const std::string manifestInner = "\n" + manifestBody;
  // Canonical XML repeats the inherited namespace on the top element of the hashed part. The
  // written Manifest has only its Id, because it inherits xmlns from Signature.
  const std::string canonicalManifest =
      std::string("<Manifest xmlns=\"") + kNamespace + "\" Id=\"PackageContents\">" + manifestInner + "</Manifest>";
  // A digest given in the options is signed like a computed one, so the signature over SignedInfo
  // still verifies while the Manifest reference can fail.
  const std::string manifestDigest =
      options.signedInfoDigest.empty() ? base64(digest(EVP_sha256(), canonicalManifest)) : options.signedInfoDigest;

  std::string signedInfoInner;
  std::string canonicalSignedInfo;
  if (options.legacy) {
    // The legacy form: one line, the old SignatureMethod written as an empty-element tag.
    const std::string head =
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\">"
        "</CanonicalizationMethod>";
    const std::string tail = "<Reference URI=\"#PackageContents\"><DigestMethod Algorithm=\"" + std::string(kSha256) +
                             "\"></DigestMethod><DigestValue>" + manifestDigest + "</DigestValue></Reference>";
    const std::string method = "<SignatureMethod Algorithm=\"http://www.w3.org/TR/xmldsig-core#rsa-sha1\"";
    signedInfoInner = head + method + "/>" + tail;
    // Canonical XML has no empty-element tags, so the signed text closes SignatureMethod with an
    // end tag where the document has "/>". The rest of the content is the same in both.
    canonicalSignedInfo = std::string("<SignedInfo xmlns=\"") + kNamespace + "\">" + head + method +
                          "></SignatureMethod>" + tail + "</SignedInfo>";
  } else {
    signedInfoInner =
        "\n<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\">"
        "</CanonicalizationMethod>\n"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"></SignatureMethod>\n"
        "<Reference URI=\"#PackageContents\">\n<DigestMethod Algorithm=\"" +
        std::string(kSha256) + "\"></DigestMethod>\n<DigestValue>" + manifestDigest + "</DigestValue>\n</Reference>\n";
    canonicalSignedInfo = std::string("<SignedInfo xmlns=\"") + kNamespace + "\">" + signedInfoInner + "</SignedInfo>";
  }
  // The signature covers the canonical string with its xmlns attribute, not the shorter SignedInfo
  // text placed in the document below.
  const std::string signatureValue = base64(sign(options.key, canonicalSignedInfo));

  std::string text = "<signatures>\n<Signature xmlns=\"" + std::string(kNamespace) + "\" Id=\"PackageSignature\">\n";
  text += "<SignedInfo>" + signedInfoInner + "</SignedInfo>\n";
  text += "<SignatureValue Id=\"PackageSignatureValue\">" + signatureValue + "</SignatureValue>\n";
  // This Object comes before KeyInfo in document order and no Reference points to it, so neither
  // the signature nor the Manifest digest covers its certificate.
  if (!options.certificateBeforeKeyInfo.empty())
    text += "<Object Id=\"Extra\"><X509Certificate>" + pemBase64(options.certificateBeforeKeyInfo) +
            "</X509Certificate></Object>\n";
  text += "<KeyInfo>\n<X509Data>\n";
  for (const std::string& certificate : options.keyInfo)
    text += "<X509Certificate>" + pemBase64(certificate) + "</X509Certificate>\n";
  text += "</X509Data>\n</KeyInfo>\n";
  text += "<Object>\n<Manifest Id=\"PackageContents\">" + manifestInner + "</Manifest>\n</Object>\n";
  text += "</Signature>\n</signatures>\n";

  stdfs::create_directories(stdfs::path(folder) / "META-INF");
  std::ofstream out(folder + "/META-INF/signatures.xml", std::ios::binary | std::ios::trunc);
  out << text;
  return text;
}

std::string signPackage(const std::string& folder, const SignOptions& options) {
  std::vector<std::string> files;
  for (auto it = stdfs::recursive_directory_iterator(folder); it != stdfs::recursive_directory_iterator(); ++it) {
    // is_directory follows links, so a link to a folder is skipped here, and by default the
    // iterator does not descend into it. A link to a file stays in the list and is hashed through
    // its target.
    if (stdfs::is_directory(it->path())) continue;
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    // Leaving out the signature document lets a folder be signed again without hashing the earlier
    // signature.
    if (relative == "META-INF/signatures.xml") continue;
    if (std::any_of(options.replicas.begin(), options.replicas.end(),
                    [&](const ReplicaReference& replica) { return replica.uri == relative; }))
      continue;
    files.push_back(relative);
  }
  // Directory iteration has no specified order; sorting gives the same Manifest for the same
  // files.
  std::sort(files.begin(), files.end());
  std::string body;
  for (const std::string& relative : files)
    body += reference(uriOf(relative), base64(digest(EVP_sha256(), readFile(folder + "/" + relative))));
  // Replica entries follow the sorted files in the order of the options. With uri "a" and source
  // "b/c", the entry names "a", carries the digest of "b/c" and has the Id "[b/c]7".
  for (const ReplicaReference& replica : options.replicas)
    body += reference(replica.uri, base64(digest(EVP_sha256(), readFile(folder + "/" + replica.source))),
                      "[" + replica.source + "]7");
  return signManifest(folder, body, options);
}

int runProgram(const std::vector<std::string>& arguments, std::string* output, const std::string& folder,
               bool withErrors) {
  int pipeEnds[2];
  // With O_CLOEXEC the child loses both original pipe ends at exec, while the copies made by
  // adddup2 stay open as its standard output and error.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  // The pointers borrow from the arguments, which outlive the spawn call; the null pointer after
  // them ends the list.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its write end, or the read loop would never see end of file.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return -1;
  }
  // One deadline covers both reading the output and waiting for the exit, so the two phases share
  // the 60 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string collected;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd poller{pipeEnds[0], POLLIN, 0};
    // A timeout or an interrupted poll returns to the top, where the remaining time is computed
    // anew and an expired deadline kills the child.
    if (poll(&poller, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
    if (count <= 0) break;
    collected.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  int status = 0;
  // End of output does not prove that the child has exited, since it may close its output early.
  // The loop checks every 2 ms, and past the deadline it kills the child and reaps it.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(2000);
  }
  if (output != nullptr) *output = collected;
  // A child ended by a signal, including the kill on timeout, gives -1, the same value as a failed
  // start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mopaksign::test
