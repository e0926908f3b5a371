// Built into a folder of its own with the stand-in only two levels below it.
#include <gtest/gtest.h>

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
  pelmora.setOptIn(1);
  kadrel::ZKRef<IVistrelService> service(kadrel::IZKType::Retain(VistrelService::Create(pelmora.StartSession())));
  EXPECT_EQ(service->NewDataGroup("p", "c", "n"), 1);
  EXPECT_EQ(pelmora.Records(), (std::vector<std::string>{"group p c n"}));
  EXPECT_TRUE(log->Lines().empty());
}

}  // namespace
