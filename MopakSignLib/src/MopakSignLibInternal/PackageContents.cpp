/*
 * Compares the files of a package folder with the Manifest in the signature document, and
 * recreates recorded links as plain copies in an unpack folder. verifyManifest lists the folder,
 * parses the References and looks them up by a decoded name, a common key that files and
 * References reach by different steps. The walk runs through walkFolder and visitEntry, which call
 * each other for linked folders and share one file list and one stack of link targets.
 * replicateSymlinkedFiles reads the same Manifest text but changes the folder, so its copies count
 * only when it runs before verifyManifest.
 */
#include "MopakSignLibInternal/PackageContents.h"

#include <openssl/evp.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "MopakSignLibInternal/PackageIntake.h"
#include "MopakSignLibInternal/SignatureDocument.h"
#include "MopakSignLibInternal/TextRules.h"

namespace fs = boost::filesystem;

namespace mopaksign {

namespace {

// Literal markers, not parsed XML. verifyManifest and replicateSymlinkedFiles cut the text with
// the same pair, so the links recreated come from the References that are compared later.
const char kManifestStart[] = "<Manifest Id=\"PackageContents\">";
const char kManifestEnd[] = "</Manifest>";

// A substring search over the whole path, so "a/Thumbs.db" matches as well as "Thumbs.db".
// percentEncodePath changes no byte of the three names, so a raw path that matches still matches
// once encoded.
bool containsJunkName(const std::string& text) {
  return text.find(".DS_Store") != std::string::npos || text.find("Thumbs.db") != std::string::npos ||
         text.find("desktop.ini") != std::string::npos;
}

// Whether `path` (canonical) lies inside `root` (canonical), component by component.
bool isInside(const fs::path& path, const fs::path& root) {
  // Comparing components instead of text keeps "/t/pkg2" out of "/t/pkg", because "pkg2" and "pkg"
  // differ. The root itself counts as inside. Both paths must be canonical, since ".." would be
  // compared here as a plain name.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Components of a relative package path; false when it is absolute or climbs out. '\' counts as
// a separator here, so a Windows-style name cannot slip past.
bool splitInsidePath(const std::string& bytes, std::vector<std::string>& components) {
  if (bytes.empty() || bytes[0] == '/' || bytes[0] == '\\') return false;
  if (bytes.size() >= 2 && bytes[1] == ':') return false;
  // "lib//./a.txt" gives "lib" and "a.txt". A ".." is refused even where the path would stay
  // inside, as in "a/../b". On a false return `components` may already hold some parts and must
  // not be used.
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find_first_of("/\\", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string component = bytes.substr(start, end - start);
    if (component == "..") return false;
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return !components.empty();
}

// Whether some prefix of the components below `root` is a link.
bool passesThroughLink(const fs::path& root, const std::vector<std::string>& components) {
  fs::path at = root;
  for (const std::string& component : components) {
    at /= component;
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    if (fs::is_symlink(status)) return true;
    // Nothing can exist below a missing component, so the remaining ones need no look.
    if (!fs::exists(status)) return false;
  }
  return false;
}

// Puts a copy of the target file in the link's place. It joins the parts to the root unchecked, so
// the caller must have passed both lists through splitInsidePath and passesThroughLink. linkParts
// must not be empty, because back() is read; splitInsidePath returns false for an empty list.
void replicateOne(const fs::path& root, const std::vector<std::string>& linkParts,
                  const std::vector<std::string>& targetParts) {
  fs::path source = root;
  for (const std::string& part : targetParts) source /= part;
  if (!fs::is_regular_file(fs::symlink_status(source))) return;
  fs::path at = root;
  // The bound stops before the file name: for "a/b/c.txt" the loop handles "a" and "a/b".
  for (std::size_t i = 0; i + 1 < linkParts.size(); ++i) {
    at /= linkParts[i];
    const fs::file_status status = fs::symlink_status(at);
    if (fs::is_directory(status)) continue;
    // A plain file standing where a folder is needed gives way, since create_directory cannot use
    // a taken name.
    if (fs::exists(status)) fs::remove(at);
    fs::create_directory(at);
  }
  at /= linkParts.back();
  if (fs::is_directory(fs::symlink_status(at))) return;
  // copy_file without options refuses an existing target, so an old file goes first. remove
  // accepts a path where nothing exists.
  fs::remove(at);
  fs::copy_file(source, at);
}

int walkFolder(const fs::path& folder, const fs::path& root, PackageFileList& files, std::vector<fs::path>& walking);

// Handles one directory entry; a code other than kWalkComplete ends the walk. The link rules come
// before the skipped names, so a link called "mimetype" or bearing a junk name still has to obey
// them.
int visitEntry(const fs::path& entry, const fs::file_status& linkStatus, const fs::path& root, PackageFileList& files,
               std::vector<fs::path>& walking) {
  const bool isLink = fs::is_symlink(linkStatus);
  if (isLink) {
    const fs::path stored = fs::read_symlink(entry);
    const fs::path resolved = stored.is_absolute() ? stored : entry.parent_path() / stored;
    // The order decides the code: an absolute link to an existing place outside gives
    // kWalkLinkOutside, an absolute link that stays inside gives kWalkLinkAbsolute.
    if (fs::exists(resolved) && !isInside(canonicalPath(resolved), root)) return kWalkLinkOutside;
    if (stored.is_absolute()) return kWalkLinkAbsolute;
  }
  const fs::file_status status = isLink ? fs::status(entry) : linkStatus;
  if (!fs::is_directory(status)) {
    const std::string relative = relativePath(entry, root);
    if (relative.empty()) return kWalkNoRelativePath;
    // "mimetype" is left out because listPackageFiles adds it before the walk, and the signature
    // document because it holds the Manifest and cannot contain its own digest. Both are compared
    // with the full relative path, so "docs/mimetype" is listed like other files.
    if (containsJunkName(relative) || relative == "META-INF/signatures.xml" || relative == "mimetype")
      return kWalkComplete;
    addFileEntry(entry, relative, files);
    return kWalkComplete;
  }
  if (isLink) {
    // A link back to a folder being walked would repeat the walk without end.
    const fs::path target = canonicalPath(entry);
    // The stack holds the root and the targets of links being walked, not ordinary folders. With a
    // link "a/l" to "a", the first visit pushes "a" and walks "a/l"; the second, at "a/l/l", finds
    // "a" on the stack and stops.
    for (const fs::path& open : walking) {
      if (open == target) return kWalkLinkOutside;
    }
    walking.push_back(target);
    // The walk starts from the link's own path, so files are listed under the link's name: with
    // "b" linking to "a", the file "a/x" also appears as "b/x".
    const int code = walkFolder(entry, root, files, walking);
    // Popping lets a second link to the same folder be walked in its turn; only a nested repeat is
    // refused.
    walking.pop_back();
    return code;
  }
  // A real folder needs nothing here, because the iterator in walkFolder descends into it by
  // itself.
  return kWalkComplete;
}

int walkFolder(const fs::path& folder, const fs::path& root, PackageFileList& files, std::vector<fs::path>& walking) {
  // By default this iterator does not enter linked folders, which leaves them to visitEntry and
  // its checks.
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    const int code = visitEntry(it->path(), it->symlink_status(), root, files, walking);
    if (code != kWalkComplete) return code;
  }
  return kWalkComplete;
}

}  // namespace

// Applied to files in addFileEntry and to References in parseManifestReferences, so a name dropped
// on one side is dropped on the other and does not upset the count in verifyManifest. "__MACOSX"
// matches only at the start of the URI.
bool isJunkUri(const std::string& uri) { return containsJunkName(uri) || uri.rfind("__MACOSX", 0) == 0; }

std::u16string widen(const std::string& bytes) {
  std::u16string result;
  result.reserve(bytes.size());
  // The step through unsigned char prevents sign extension: byte 0xC3 becomes 0x00C3, not 0xFFC3.
  for (char c : bytes) result += static_cast<char16_t>(static_cast<unsigned char>(c));
  return result;
}

bool verifyManifest(const std::string& text, const std::u16string& folder, const std::u16string& baseFolder,
                    bool legacy) {
  if (!legacy) {
    // This digest is compared as decoded bytes, whereas the file digests below are compared as
    // Base64 text.
    const std::string expected = base64Decode(getSignedInfoDigestValue(text));
    const std::string actual = digestManifest(text);
    if (expected.size() != actual.size() || expected != actual) return false;
  }
  PackageFileList files;
  // The particular walk code is lost here; the caller sees just false.
  if (listPackageFiles(folder, baseFolder, files) != kWalkComplete) return false;
  const ManifestTable manifest = parseManifestReferences(textBetween(text, kManifestStart, kManifestEnd));
  std::map<std::u16string, std::string> byKey;
  // Decoding undoes percentEncodePath exactly, so the key is the file name's own bytes: "a b" is
  // listed as "a%20b" and keyed as "a b".
  for (const PackageFile& file : files) byKey.emplace(percentDecode(widen(file.uri)), file.digest);
  // Three listed files against two References fail here, before a file digest is compared.
  if (byKey.size() != manifest.size()) return false;
  for (const auto& [uri, digest] : manifest) {
    // A Reference "R&amp;D.txt" becomes "R%26D.txt" and then "R&D.txt", the key of the file with
    // that name. Decoding both sides also makes "%C3" and "%c3" equal.
    const auto found = byKey.find(percentDecode(escapeReferenceName(widen(uri))));
    if (found == byKey.end() || found->second != digest) return false;
  }
  return true;
}

int listPackageFiles(const std::u16string& folder, const std::u16string& /*baseFolder*/, PackageFileList& files) {
  // The base folder would complete a relative form, which a canonical form never is.
  const fs::path root = canonicalPath(toPath(folder)).generic_path();
  // Errors from here on become walk codes, while a failure to make the root canonical above leaves
  // as an exception.
  try {
    const fs::path mimetype = root / "mimetype";
    if (fs::exists(mimetype)) {
      const int code = addFileEntry(mimetype, "mimetype", files);
      if (code != kWalkComplete) return code;
    }
    // With the root on the stack from the start, a link back to the package folder is refused at
    // its first visit.
    std::vector<fs::path> walking{root};
    return walkFolder(root, root, files, walking);
  } catch (const fs::filesystem_error& error) {
    // Two links that name each other make a status query fail with ELOOP, which is reported like a
    // link leaving the package.
    const int value = error.code().value();
    return value == ELOOP || value == EMLINK ? kWalkLinkOutside : kWalkFileSystemError;
  }
}

// `root` must be canonical, because visitEntry compares canonical targets with it. Unlike
// listPackageFiles, this lets filesystem errors through as exceptions and does not add the root's
// "mimetype".
int walkPackageDirectory(const fs::path& folder, const fs::path& root, PackageFileList& files) {
  std::vector<fs::path> walking{canonicalPath(folder)};
  return walkFolder(folder, root, files, walking);
}

int addFileEntry(const fs::path& file, const std::string& relative, PackageFileList& files) {
  FileDigest digest = digestFile(file);
  if (digest.code != 0) return digest.code;
  // `relative` must be the raw name: an encoded one would have its "%" encoded again, "%20"
  // turning into "%2520".
  std::string uri = percentEncodePath(relative);
  if (isJunkUri(uri)) return kWalkComplete;
  files.push_back({std::move(uri), std::move(digest.base64)});
  return kWalkComplete;
}

FileDigest digestFile(const fs::path& file) {
  // Only regular files: a pipe or device would block or never end.
  boost::system::error_code error;
  if (!fs::is_regular_file(fs::status(file, error))) return {kWalkFileSystemError, {}};
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.string().c_str(), "rb"));
  if (!in) return {kWalkFileSystemError, {}};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {kWalkDigestUnencodable, {}};
  constexpr std::size_t kBlock = 4096;
  std::vector<unsigned char> buffer(256 * kBlock);
  for (;;) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), in.get());
    // The split does not affect the digest. A file of 1,050,000 bytes is read as 1,048,576 bytes,
    // hashed in 256 blocks, and then 1,424 bytes in one block.
    for (std::size_t offset = 0; offset < count; offset += kBlock) {
      EVP_DigestUpdate(context.get(), buffer.data() + offset, std::min(kBlock, count - offset));
    }
    // A short read means the end or an error, and ferror tells them apart. When the size is an
    // exact multiple of the buffer, one more read returns 0 and ends the loop.
    if (count < buffer.size()) {
      if (std::ferror(in.get())) return {kWalkFileSystemError, {}};
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {kWalkDigestUnencodable, {}};
  std::string base64 = base64Encode(digest, length);
  if (base64.empty()) return {kWalkDigestUnencodable, {}};
  return {0, std::move(base64)};
}

std::string relativePath(const fs::path& path, const fs::path& base) {
  fs::path current;
  const bool haveCurrent = currentFolder(current);
  // The current folder matters only when one of the paths is relative; two absolute paths work
  // without it.
  if ((!path.is_absolute() || !base.is_absolute()) && !haveCurrent) return {};
  const fs::path absolutePath = path.is_absolute() ? path : current / path;
  const fs::path absoluteBase = base.is_absolute() ? base : current / base;
  std::vector<std::string> pathParts;
  std::vector<std::string> baseParts;
  for (const fs::path& part : absolutePath) {
    if (part != "/" && part != ".") pathParts.push_back(part.string());
  }
  for (const fs::path& part : absoluteBase) {
    if (part != "/" && part != ".") baseParts.push_back(part.string());
  }
  std::size_t common = 0;
  while (common < pathParts.size() && common < baseParts.size() && pathParts[common] == baseParts[common]) ++common;
  std::string result;
  // One ".." for each base component past the common part: "/p/y/f" against "/p/x" gives "../y/f".
  // Equal paths give an empty text, which visitEntry takes as no relative path.
  for (std::size_t i = common; i < baseParts.size(); ++i) result += result.empty() ? ".." : "/..";
  for (std::size_t i = common; i < pathParts.size(); ++i) {
    if (!result.empty()) result += '/';
    result += pathParts[i];
  }
  return result;
}

std::string percentEncodePath(const std::string& relative) {
  static const char digits[] = "0123456789abcdef";
  std::string result;
  result.reserve(relative.size());
  for (char c : relative) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '/' || byte == '_' || byte == '~') {
      result += c;
    } else {
      // "%" is itself encoded, as "%25", which keeps the encoding reversible. Byte 0xE9 gives
      // "%e9".
      result += '%';
      result += digits[byte >> 4];
      result += digits[byte & 0x0F];
    }
  }
  return result;
}

ManifestTable parseManifestReferences(const std::string& manifest) {
  static const std::string kEnd = "</Reference>";
  ManifestTable table;
  std::size_t start = 0;
  // Each piece runs from the end of one "</Reference>" to the next, so it includes the opening tag
  // with its attributes. Text after the last closing tag is ignored.
  for (std::size_t end = manifest.find(kEnd); end != std::string::npos; end = manifest.find(kEnd, start)) {
    const std::string piece = manifest.substr(start, end - start);
    std::string uri = getAttribute(piece, "URI");
    if (!isJunkUri(uri)) table.emplace(std::move(uri), textBetween(piece, "<DigestValue>", "</DigestValue>"));
    start = end + kEnd.size();
  }
  return table;
}

std::u16string escapeReferenceName(const std::u16string& text) {
  static const std::pair<const char16_t*, const char16_t*> kReplacements[] = {
      {u"& #34;", u"%22"}, {u"&quot;", u"%22"}, {u"& #39;", u"%27"}, {u"&apos;", u"%27"}, {u"& #38;", u"%26"},
      {u"&amp;", u"%26"},  {u"& #60;", u"%3C"}, {u"&lt;", u"%3C"},   {u"& #62;", u"%3E"}, {u"&gt;", u"%3E"},
      {u"&34;", u"%22"},   {u"&39;", u"%27"},   {u"&38;", u"%26"},   {u"&60;", u"%3C"},   {u"&62;", u"%3E"},
  };
  std::u16string result = text;
  // Writing percent escapes instead of the characters keeps a later pattern from matching the
  // result of an earlier one: "&amp;lt;" becomes "%26lt;", which percentDecode turns into "&lt;"
  // and not "<".
  for (const auto& [pattern, replacement] : kReplacements) {
    // Replacements hold no "&", so one pass leaves no occurrence of the pattern behind.
    const std::u16string from(pattern);
    if (result.find(from) == std::u16string::npos) continue;
    std::u16string next;
    next.reserve(result.size());
    std::size_t start = 0;
    for (std::size_t at = result.find(from); at != std::u16string::npos; at = result.find(from, start)) {
      next.append(result, start, at - start);
      next += replacement;
      start = at + from.size();
    }
    next.append(result, start, std::u16string::npos);
    result = std::move(next);
  }
  return result;
}

std::u16string percentDecode(const std::u16string& text) {
  auto digit = [](char16_t unit) -> int {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    return -1;
  };
  std::u16string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= 3 && text[i] == u'%') {
      // "%2F" gives 16 * 2 + 15 = 47, which is "/". "%zz" gives -16 - 1 = -17, masked to 0xFFEF, a
      // unit that no single byte can produce.
      result += static_cast<char16_t>((16 * digit(text[i + 1]) + digit(text[i + 2])) & 0xFFFF);
      i += 3;
    } else {
      result += text[i++];
    }
  }
  return result;
}

void replicateSymlinkedFiles(const std::string& text, const std::u16string& unpackFolder) {
  static const std::string kEnd = "</Reference>";
  try {
    const fs::path root = toPath(unpackFolder);
    // symlink_status does not follow links, so a root that is itself a link is refused too.
    if (root.empty() || !fs::is_directory(fs::symlink_status(root))) return;
    const std::string manifest = textBetween(text, kManifestStart, kManifestEnd);
    std::size_t start = 0;
    for (std::size_t end = manifest.find(kEnd); end != std::string::npos; end = manifest.find(kEnd, start)) {
      const std::string piece = manifest.substr(start, end - start);
      start = end + kEnd.size();
      const std::string id = getAttribute(piece, "Id");
      if (id.empty()) continue;
      const std::u16string linkPath = percentDecode(widen(getAttribute(piece, "URI")));
      std::u16string target = widen(id);
      // The target stands between the first "[" and the last "]", so it may hold brackets itself:
      // "r[d[1]/a.txt]" gives "d[1]/a.txt". Without brackets the whole Id is taken, and
      // replicateOne returns if it names no regular file.
      const std::size_t open = target.find(u'[');
      if (open != std::u16string::npos) target.erase(0, open + 1);
      const std::size_t close = target.rfind(u']');
      if (close != std::u16string::npos) target.erase(close);
      target = percentDecode(escapeReferenceName(target));
      // Units above 0xFF cannot come from bytes; such a name is not a package path.
      std::string linkBytes, targetBytes;
      for (char16_t unit : linkPath) linkBytes += static_cast<char>(unit & 0xFF);
      for (char16_t unit : target) targetBytes += static_cast<char>(unit & 0xFF);
      // Widening the bytes again shows whether the mask cut anything off: 0xFFEF would come back
      // as 0x00EF, and the Reference is skipped.
      if (widen(linkBytes) != linkPath || widen(targetBytes) != target) continue;
      std::vector<std::string> linkParts, targetParts;
      // This runs after decoding, so a "%2e%2e" in the Manifest is seen as ".." and refused.
      if (!splitInsidePath(linkBytes, linkParts) || !splitInsidePath(targetBytes, targetParts)) continue;
      if (passesThroughLink(root, linkParts) || passesThroughLink(root, targetParts)) continue;
      // References are handled in Manifest order, so a target that is itself such a copy must have
      // been made by an earlier Reference.
      replicateOne(root, linkParts, targetParts);
    }
  } catch (...) {
    // Missing copies fail the comparison later.
  }
}

}  // namespace mopaksign
