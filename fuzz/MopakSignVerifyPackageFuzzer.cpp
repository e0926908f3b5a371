// verifyPackage over one fixed package folder with an arbitrary "META-INF/signatures.xml": a
// closed set of result codes, no temporary folder left, and the package folder never changed.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <boost/filesystem/exception.hpp>

#include "MopakSignFuzzSupport.h"
#include "MopakSignLib/MopakSignLib.h"

namespace {

namespace stdfs = std::filesystem;

// Opening a stream creates no folders, so the parents are made first. Truncating keeps the tail of
// a longer earlier document out of a shorter one.
void WriteFile(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The package the seed documents were signed over.
const stdfs::path& PackageFolder() {
  // Built once per process; later runs replace only the signature document.
  static const stdfs::path folder = [] {
    const stdfs::path path = zorbel::fuzz::ScratchFolder("verify-package") / "package";
    WriteFile(path / "mimetype", "application/mopak");
    WriteFile(path / "index.html", "<html></html>\n");
    WriteFile(path / "lib/a.js", "var a = 1;\n");
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const stdfs::path& folder = PackageFolder();
  WriteFile(folder / "META-INF/signatures.xml", std::string(reinterpret_cast<const char*>(data), size));
  // Listed after the document is written, so a difference can come only from verification.
  const auto before = zorbel::fuzz::TreeSizes(folder);
  PackageSignerInfo info{};
  int code = -1;
  // Any other exception type leaves the target uncaught and ends the process.
  try {
    code = verifyPackage(folder.c_str(), nullptr, 0, &info, true);
  } catch (const boost::filesystem::filesystem_error&) {
    zorbel::fuzz::Fail("filesystem error on a readable package");
  }
  switch (code) {
    case 0:
    case 24:
    case 30:
    case 31:
    case 32:
    case 33:
    case 42:
    case 50:
    case 51:
    case 52:
      break;
    default:
      zorbel::fuzz::Fail("result outside the codes of a folder package");
  }
  // The record starts zeroed, so verifyPackage must set these strings for every result code,
  // failures included. They are checked before freeSignerInfo gets the record.
  if (info.subject == nullptr || info.commonName == nullptr || info.organizationalUnit == nullptr)
    zorbel::fuzz::Fail("record strings missing");
  freeSignerInfo(&info);
  if (zorbel::fuzz::TreeSizes(folder) != before) zorbel::fuzz::Fail("the package folder changed");
  // With $TMPDIR/fuzz-verify-package-123/package, two parents up is $TMPDIR. Names starting with
  // "mopaksign" are counted there, so the scratch folder is not, but one left by another process
  // would be.
  if (zorbel::fuzz::CountVerifierFolders(folder.parent_path().parent_path()) != 0)
    zorbel::fuzz::Fail("temporary folder left");
  return 0;
}
