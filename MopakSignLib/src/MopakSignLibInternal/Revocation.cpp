/*
 * Collects revoked serials from signed revocation lists and tells whether a certificate was
 * revoked before a given time. checkRevocation walks the KeyInfo certificates, takes the URLs from
 * their distribution points and has downloadCrl fetch each list through exchange into a temporary
 * file. loadCrlFile parses that file and RevokedSerials::add accepts it if a KeyInfo authority
 * signed it; loadCrlCache feeds the same table from disk. The table must therefore be filled
 * before isSerialRevoked is asked. The download limits are one process-wide object without a lock.
 */
#include "MopakSignLibInternal/Revocation.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <memory>
#include <set>
#include <vector>

#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/TextRules.h"
#include "win32posix/win32.h"

namespace fs = boost::filesystem;
namespace asio = boost::asio;

namespace mopaksign {

namespace {

// Built on first use and returned by reference, so setDownloadLimitsForTests changes what later
// downloads see.
DownloadLimits& limits() {
  static DownloadLimits configured;
  return configured;
}

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// RevokedSerials::add and find both build their keys with this, so the two spellings of a serial
// must match exactly. Zero comes from OpenSSL as "0" and is padded to "00". A failed conversion
// gives an empty text.
std::string serialHex(const ASN1_INTEGER* serial) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), &BN_free);
  if (!number) return {};
  char* hex = BN_bn2hex(number.get());
  if (hex == nullptr) return {};
  std::string text = lowerCase(hex);
  OPENSSL_free(hex);
  // Two digits per byte of the magnitude.
  if (text.size() % 2 == 1) text.insert(text.begin(), '0');
  return text;
}

bool isAuthority(X509* certificate) {
  return (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0 &&
         X509_get_ext_by_NID(certificate, NID_basic_constraints, -1) >= 0;
}

// The URLs of a distribution-point extension's raw bytes.
std::vector<std::string> distributionUrls(const std::string& bytes) {
  static const std::string kScheme = "http://";
  std::vector<std::string> urls;
  std::size_t count = 0;
  for (std::size_t at = bytes.find(kScheme); at != std::string::npos; at = bytes.find(kScheme, at + 1)) ++count;
  if (count == 0) return urls;
  if (count == 1) {
    urls.push_back(bytes.substr(bytes.find(kScheme)));
    return urls;
  }
  std::size_t at = bytes.find(kScheme);
  while (at != std::string::npos) {
    const std::size_t end = bytes.find(".crl", at + kScheme.size());
    if (end == std::string::npos) {
      urls.push_back(kScheme);
      at = bytes.find(kScheme, at + kScheme.size());
    } else {
      urls.push_back(bytes.substr(at, end + 4 - at));
      at = bytes.find(kScheme, end + 4);
    }
  }
  return urls;
}

// Runs the started operation until `done` or the limit; on time-out the socket is closed and the
// cancelled handlers drained. False on time-out.
bool runFor(asio::io_context& io, const bool& done, std::chrono::milliseconds limit, asio::ip::tcp::socket& socket,
            asio::ip::tcp::resolver& resolver) {
  // A context that ran out of work counts as stopped, and run_for would return at once without
  // this restart.
  io.restart();
  io.run_for(limit);
  if (done) return true;
  boost::system::error_code ignored;
  // The handlers write to local variables of exchange through references, so they must have
  // finished before that function returns. Closing the socket and cancelling the resolver lets the
  // unbounded run below come to an end.
  resolver.cancel();
  socket.close(ignored);
  io.restart();
  io.run();
  return false;
}

// Fetches one URL into a file, step by step: resolve, connect, send, read status and headers, copy
// the body. Each step starts one asynchronous operation and waits for it in runFor, so `done` must
// be reset before each start.
bool exchange(const std::string& url, const std::string& file) {
  std::string hostPart = url.find("http://") != std::string::npos ? url.substr(std::min<std::size_t>(7, url.size())) : url;
  std::string path;
  const std::size_t slash = hostPart.find('/');
  if (slash != std::string::npos) {
    path = hostPart.substr(slash);
    hostPart.resize(slash);
  }
  const DownloadLimits& limit = limits();
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  asio::ip::tcp::socket socket(io);
  boost::system::error_code error;
  bool done = false;

  asio::ip::tcp::resolver::results_type endpoints;
  const std::string service = limit.port == 80 ? std::string("http") : std::to_string(limit.port);
  resolver.async_resolve(hostPart, service, [&](const boost::system::error_code& e, asio::ip::tcp::resolver::results_type r) {
    error = e;
    endpoints = std::move(r);
    done = true;
  });
  if (!runFor(io, done, limit.resolve, socket, resolver) || error) return false;

  done = false;
  asio::async_connect(socket, endpoints, [&](const boost::system::error_code& e, const asio::ip::tcp::endpoint&) {
    error = e;
    done = true;
  });
  if (!runFor(io, done, limit.connect, socket, resolver) || error) return false;

  // HTTP/1.0 with "Connection: close" makes the server end the body by closing the connection,
  // which the read loop below relies on. The text must stay alive until the write has finished.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + hostPart +
                              "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  done = false;
  asio::async_write(socket, asio::buffer(request), [&](const boost::system::error_code& e, std::size_t) {
    error = e;
    done = true;
  });
  if (!runFor(io, done, limit.transfer, socket, resolver) || error) return false;

  // Shared by both header reads and the start of the body: async_read_until may read past its
  // delimiter, and the surplus stays here for the next step.
  asio::streambuf response;
  auto readUntil = [&](const char* delimiter) {
    done = false;
    asio::async_read_until(socket, response, delimiter, [&](const boost::system::error_code& e, std::size_t) {
      error = e;
      done = true;
    });
    return runFor(io, done, limit.transfer, socket, resolver) && !error;
  };
  if (!readUntil("\r\n")) return false;
  std::istream stream(&response);
  std::string version;
  unsigned int status = 0;
  // "HTTP/1.1 200 OK" gives the version "HTTP/1.1", the status 200 and the rest " OK". Any other
  // status, a redirect included, fails the download.
  stream >> version >> status;
  std::string rest;
  std::getline(stream, rest);
  if (!stream || version.compare(0, 5, "HTTP/") != 0 || status != 200) return false;
  if (!readUntil("\r\n\r\n")) return false;
  std::string header;
  // getline removes the line feed, so the blank line that ends the headers arrives as a lone
  // carriage return.
  while (std::getline(stream, header) && header != "\r") {
  }

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // Inserting an empty buffer would set the stream's fail bit and spoil the final test, hence the
  // size check.
  if (response.size() > 0) out << &response;
  std::vector<char> chunk(16384);
  for (;;) {
    done = false;
    std::size_t received = 0;
    socket.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& e, std::size_t n) {
      error = e;
      received = n;
      done = true;
    });
    if (!runFor(io, done, limit.transfer, socket, resolver)) return false;
    // Written before the error is looked at, so bytes delivered along with an error are not lost.
    out.write(chunk.data(), static_cast<std::streamsize>(received));
    if (error) break;
  }
  // Closing flushes, so a failed last write shows in `out`. An end of file is the expected finish;
  // another error, such as a reset connection, fails the download.
  out.close();
  return error == asio::error::eof && out;
}

}  // namespace

const DownloadLimits& downloadLimits() { return limits(); }
void setDownloadLimitsForTests(const DownloadLimits& configured) { limits() = configured; }

// Certificates that do not parse or are not authorities are dropped. If none remains, add turns
// down every list.
RevokedSerials::RevokedSerials(const std::string& text) {
  for (const std::string& base64 : getKeyInfoCertificates(text)) {
    Certificate certificate = parseBase64Certificate(base64);
    if (certificate && isAuthority(certificate.get())) authorities_.push_back(std::move(certificate));
  }
}

bool RevokedSerials::add(X509_CRL* list) {
  // loadCrlFile passes null when the file did not parse as a list.
  if (list == nullptr) return false;
  const X509_NAME* issuer = X509_CRL_get_issuer(list);
  bool signedByAuthority = false;
  for (const Certificate& authority : authorities_) {
    // Authorities can share a name but hold different keys, so a failed signature moves on to the
    // next one instead of ending the search.
    if (X509_NAME_cmp(X509_get_subject_name(authority.get()), issuer) != 0) continue;
    EVP_PKEY* key = X509_get0_pubkey(authority.get());
    if (key != nullptr && X509_CRL_verify(list, key) == 1) {
      signedByAuthority = true;
      break;
    }
  }
  if (!signedByAuthority) return false;
  const std::string issuerName = oneLineName(issuer);
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(list);
  // A list without entries has a null stack, whose count is -1: the loop is skipped and the list
  // still counts as accepted.
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    const std::string serial = serialHex(X509_REVOKED_get0_serialNumber(entry));
    entries_.emplace(std::make_pair(issuerName, serial), asn1TimeToTime(X509_REVOKED_get0_revocationDate(entry)));
  }
  return true;
}

bool RevokedSerials::find(X509* certificate, std::int64_t& revokedAt) const {
  const auto found = entries_.find(std::make_pair(oneLineName(X509_get_issuer_name(certificate)),
                                                  serialHex(X509_get0_serialNumber(certificate))));
  if (found == entries_.end()) return false;
  revokedAt = found->second;
  return true;
}

// The return value speaks of opening the file alone; a file that opens but holds no usable list
// gives true with `accepted` false.
bool loadCrlFile(const std::string& path, RevokedSerials& table, bool* accepted) {
  if (accepted != nullptr) *accepted = false;
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "rb"), &BIO_free);
  if (!file) return false;
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> list(d2i_X509_CRL_bio(file.get(), nullptr), &X509_CRL_free);
  const bool counted = table.add(list.get());
  if (accepted != nullptr) *accepted = counted;
  return true;
}

bool loadCrlCache(RevokedSerials& table) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &folder);
  std::u16string base;
  if (SUCCEEDED(result) && folder != nullptr) base = reinterpret_cast<const char16_t*>(folder);
  // The buffer belongs to the caller even when the call failed, and freeing null does nothing. Its
  // text was copied to `base` just before.
  CoTaskMemFree(folder);
  if (base.empty()) return false;
  const fs::path cache = toPath(base) / "Microsoft" / "CryptnetUrlCache" / "Content";
  boost::system::error_code error;
  if (!fs::is_directory(cache, error)) return false;
  // With the error code, a folder that cannot be read ends the walk instead of throwing, and what
  // was loaded until then stays in the table. Symbolic links are not followed to files.
  for (fs::recursive_directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
    if (fs::is_regular_file(it->symlink_status())) loadCrlFile(it->path().string(), table);
  }
  return true;
}

bool downloadCrl(const std::string& url, RevokedSerials& table) {
  const std::string folder = makeTempDirectory();
  if (folder.empty()) return false;
  // Removes the folder on each return below; loadCrlFile has closed the file by then.
  struct FolderRemover {
    std::u16string folder;
    ~FolderRemover() { removeTempDirectory(folder); }
  } remover{utf8ToWideString(folder)};
  const std::string file = folder + "/revoked.crl";
  try {
    if (!exchange(url, file)) return false;
  } catch (const std::exception&) {
    return false;
  }
  bool accepted = false;
  // A list its issuer did not sign counts as not obtained.
  return loadCrlFile(file, table, &accepted) && accepted;
}

bool isSerialRevoked(const RevokedSerials& table, X509* certificate, std::int64_t signingTime) {
  std::int64_t revokedAt = 0;
  if (certificate == nullptr || !table.find(certificate, revokedAt)) return false;
  // With a signing time of 100, a revocation at 99 counts and one at 100 does not. At time 0 any
  // listed revocation counts.
  return signingTime == 0 || revokedAt < signingTime;
}

std::int16_t checkRevocation(const std::string& text, RevokedSerials& table, bool& revocationComplete,
                             std::int64_t signingTime) {
  if (!validateKeyInfoChain(text, CertificateList(), ChainTrust::linksOnly)) return 0;
  CertificateList certificates;
  for (const std::string& base64 : getKeyInfoCertificates(text)) certificates.push_back(parseBase64Certificate(base64));
  // Remembers the outcome per URL, failures included, so a list shared by several certificates is
  // requested once.
  std::map<std::string, bool> attempted;
  for (auto it = certificates.rbegin(); it != certificates.rend(); ++it) {
    X509* certificate = it->get();
    if (certificate == nullptr) continue;
    // The search starts after the first extension.
    const int index = X509_get_ext_by_NID(certificate, NID_crl_distribution_points, 0);
    if (index < 0) continue;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(certificate, index));
    const std::vector<std::string> urls =
        distributionUrls(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                     static_cast<std::size_t>(ASN1_STRING_length(data))));
    if (urls.empty()) continue;
    bool obtained = false;
    for (const std::string& url : urls) {
      auto found = attempted.find(url);
      if (found == attempted.end()) found = attempted.emplace(url, downloadCrl(url, table)).first;
      // One list is enough for a certificate, but its other URLs are still tried: if the first
      // fails and the second succeeds, the flag stays as it was.
      obtained = obtained || found->second;
    }
    if (!obtained) revocationComplete = false;
  }
  // Comes before the table is consulted, so a missing list outweighs a revocation already found. A
  // flag that was false on entry leads here too.
  if (!revocationComplete) return -1;
  for (auto it = certificates.rbegin(); it != certificates.rend(); ++it)
    if (isSerialRevoked(table, it->get(), signingTime)) return 1;
  return 0;
}

}  // namespace mopaksign
