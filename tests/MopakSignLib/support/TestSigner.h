// A signer for the verifier's tests only: writes "META-INF/signatures.xml" for a package folder
// in the canonical forms the verifier rebuilds (LF only, no ">" followed by a space, empty
// elements written out), signed with RSA and SHA-1. Standard XML-DSig: xmlsec1 accepts it.
#pragma once

#include <string>
#include <vector>

namespace mopaksign::test {

// A Manifest entry for a file the package recorded as a link: `uri` gets the digest of `source`
// and the Id "[source]7".
struct ReplicaReference {
  std::string uri;
  std::string source;
};

struct SignOptions {
  std::string key;                         // PEM private key
  std::vector<std::string> keyInfo;        // PEM certificates, in KeyInfo order
  std::string certificateBeforeKeyInfo;    // PEM certificate placed in an Object before KeyInfo
  bool legacy = false;                     // the legacy SignatureMethod and its canonical form
  std::vector<ReplicaReference> replicas;  // their URIs are not listed from the folder
  std::string signedInfoDigest;            // Base64 Manifest digest written into SignedInfo instead of the true one
};

// The kit folder written by the tests' setup fixture, and a file in it.
std::string kitPath(const std::string& name);

// Signs every file below `folder` (links followed) except META-INF/signatures.xml; returns the
// document it wrote.
std::string signPackage(const std::string& folder, const SignOptions& options);

// Signature document for the given Manifest body (Reference elements), written to `folder`.
std::string signManifest(const std::string& folder, const std::string& manifestBody, const SignOptions& options);

// URI of a relative path, RFC 3986 unreserved characters and "/" kept, others "%XX".
std::string uriOf(const std::string& relative);

// Base64 SHA-256 of a file (openssl dgst -sha256 -binary | base64).
std::string opensslFileDigest(const std::string& file);

// Body of a PEM certificate file as one Base64 line.
std::string pemBase64(const std::string& pemFile);

// Runs a program (posix_spawn, 60 s limit) in `folder` (or here), its standard output collected
// (and its standard error with `withErrors`); returns its exit status.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr, const std::string& folder = "",
               bool withErrors = false);

}  // namespace mopaksign::test
