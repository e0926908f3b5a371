// Package contents: the files of the package folder against the Manifest of the signature
// document. Names meet as UTF-8 bytes: a file name's bytes are percent-encoded one by one, and a
// Manifest URI's bytes count as those bytes. Any thread, one verification at a time.
#pragma once

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>
#include <vector>

namespace mopaksign {

// Walk codes.
enum WalkCode : int {
  kWalkComplete = 0,
  kWalkDigestUnencodable = 10,  // the Base64 text of a digest could not be made
  kWalkFileSystemError = 11,    // any other file-system error, or a file that cannot be read
  kWalkLinkOutside = 14,        // a link points outside the package folder, or links form a loop
  kWalkLinkAbsolute = 15,       // a link stores an absolute target
  kWalkNoRelativePath = 68,     // no relative path could be formed
};

struct PackageFile {
  std::string uri;     // relative path, "/"-separated, percent-encoded
  std::string digest;  // Base64 SHA-256 of the file's bytes
};
using PackageFileList = std::vector<PackageFile>;

// Manifest URI → DigestValue, both as written; the first of two equal URIs stays.
using ManifestTable = std::map<std::string, std::string>;

// The Manifest digest against SignedInfo (not for a legacy document), then the files against
// the Manifest. Throws a filesystem error when the folder cannot be made canonical.
bool verifyManifest(const std::string& text, const std::u16string& folder, const std::u16string& baseFolder,
                    bool legacy);

// "mimetype" first when present, then the walk.
int listPackageFiles(const std::u16string& folder, const std::u16string& baseFolder, PackageFileList& files);

// Every file under `folder`, linked folders walked in place without leaving `root`.
int walkPackageDirectory(const boost::filesystem::path& folder, const boost::filesystem::path& root,
                         PackageFileList& files);

// Digests the file and lists it under `relative` (UTF-8 bytes) unless its URI is a junk name.
int addFileEntry(const boost::filesystem::path& file, const std::string& relative, PackageFileList& files);

struct FileDigest {
  int code;            // 0, or kWalkFileSystemError, kWalkDigestUnencodable
  std::string base64;  // Base64 SHA-256 when code is 0
};
// Read in 4096-byte blocks through a larger buffer, never whole.
FileDigest digestFile(const boost::filesystem::path& file);

// Lexical: `path` relative to `base`, both made absolute against the current folder; empty when
// none can be formed.
std::string relativePath(const boost::filesystem::path& path, const boost::filesystem::path& base);

// Letters, digits and "-./_~" kept; every other byte "%xx" (lowercase).
std::string percentEncodePath(const std::string& relative);

ManifestTable parseManifestReferences(const std::string& manifest);

// The XML character references that signers write in URIs, as percent escapes.
std::u16string escapeReferenceName(const std::u16string& text);

// "%xx" as one unit; a non-hexadecimal unit counts -1; the last two units are copied as they are.
std::u16string percentDecode(const std::u16string& text);

// Each byte as one unit (0x00 to 0xFF).
std::u16string widen(const std::string& bytes);

bool isJunkUri(const std::string& uri);

// Recreates as plain copies the files a package recorded as links to other package files. Only
// for the verifier's own unpack folder; never follows a link, never writes outside the folder,
// never throws.
void replicateSymlinkedFiles(const std::string& text, const std::u16string& unpackFolder);

}  // namespace mopaksign
