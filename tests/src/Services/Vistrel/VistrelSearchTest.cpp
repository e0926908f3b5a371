// Built into a folder of its own with the stand-in only two levels below it.
#include <gtest/gtest.h>

#include <filesystem>

#include "Services/Vistrel/VistrelService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/Services/Vistrel/PelmoraCopy.h"

namespace {

using quaxo::services::vistrel::IVistrelService;
using quaxo::services::vistrel::VistrelService;

TEST(VistrelSearchTest, ALibraryBelowTheProgramsFolderIsFoundBySearching) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  const std::filesystem::path file = zorbel::test::ProgramFolder() / "empty" / "deeper" / "libPelmora.so";
  ASSERT_FALSE(std::filesystem::exists(zorbel::test::ProgramFolder() / "libPelmora.so"));
  zorbel::test::PelmoraCopy pelmora(file);
  ASSERT_TRUE(pelmora.Loaded());
  {
    // Folder links back up the tree are passed over: with the library moved away, the search
    // ends and finds nothing (the found path is kept only once there is one). Two such links
    // would make a search that follows them run through 2^40 paths.
    const std::filesystem::path loop = zorbel::test::ProgramFolder() / "loop";
    const std::filesystem::path loop2 = zorbel::test::ProgramFolder() / "loop2";
    const std::filesystem::path away = file.string() + ".away";
    std::filesystem::remove(loop);
    std::filesystem::remove(loop2);
    std::filesystem::create_directory_symlink(".", loop);
    std::filesystem::create_directory_symlink(".", loop2);
    std::filesystem::rename(file, away);
    kadrel::ZKRef<IVistrelService> lost(kadrel::IZKType::Retain(VistrelService::Create(pelmora.StartSession())));
    EXPECT_EQ(lost->NewDataGroup("p", "c", "n"), -1);
    std::filesystem::rename(away, file);
    std::filesystem::remove(loop);
    std::filesystem::remove(loop2);
    for (const std::string& line : log->Lines())
      EXPECT_EQ(line.find("Can't find Vistrel library"), std::string::npos) << line;
  }
  const size_t earlier = log->Lines().size();
  pelmora.setOptIn(1);
  kadrel::ZKRef<IVistrelService> service(kadrel::IZKType::Retain(VistrelService::Create(pelmora.StartSession())));
  EXPECT_EQ(service->NewDataGroup("p", "c", "n"), 1);
  EXPECT_EQ(pelmora.Records(), (std::vector<std::string>{"group p c n"}));
  EXPECT_EQ(log->Lines().size(), earlier);
}

}  // namespace
