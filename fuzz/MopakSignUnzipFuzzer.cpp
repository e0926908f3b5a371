// unzipPackage over arbitrary archive bytes: nothing is written outside the unpack folder, and
// what is written stays below the byte cap.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "MopakSignFuzzSupport.h"
#include "MopakSignLibInternal/PackageIntake.h"

// Writes the input as an archive, unpacks it into an empty folder and compares listings of the
// scratch tree from before and after. The archive and the unpack folder must exist before the
// first listing, so that unzipPackage alone can cause a difference. Its result is ignored because
// both checks must hold for refused archives too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace stdfs = std::filesystem;
  const stdfs::path& scratch = zorbel::fuzz::ScratchFolder("unzip");
  const stdfs::path archive = scratch / "input.mopak";
  const stdfs::path unpack = scratch / "box" / "unpack";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  stdfs::remove_all(scratch / "box");
  stdfs::create_directories(unpack);
  const auto before = zorbel::fuzz::TreeSizes(scratch);
  constexpr std::uint64_t kCap = 1 << 22;
  const bool unpacked =
      mopaksign::unzipPackage(mopaksign::fromPath(archive.string()), mopaksign::fromPath(unpack.string()), kCap);
  auto after = zorbel::fuzz::TreeSizes(scratch);
  long long written = 0;
  for (auto it = after.begin(); it != after.end();) {
    // The trailing slash keeps "box/unpack" itself and siblings such as "box/unpack2" in the
    // comparison. Folders are listed as -1, so they add nothing to the total.
    if (it->first.rfind("box/unpack/", 0) == 0) {
      if (it->second > 0) written += it->second;
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  if (after != before) zorbel::fuzz::Fail("something written outside the unpack folder");
  if (written > static_cast<long long>(kCap)) zorbel::fuzz::Fail("more than the cap written");
  (void)unpacked;
  stdfs::remove_all(scratch / "box");
  return 0;
}
