// Built twice, each program in a folder of its own with one variant of the stand-in beside it:
// PELMORA_VARIANT is "without-release-session-info" or "without-log-event".
#include <gtest/gtest.h>

#include <string>

#include "Services/Vistrel/VistrelService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/Services/Vistrel/PelmoraCopy.h"

namespace {

using quaxo::services::vistrel::IVistrelService;
using quaxo::services::vistrel::VistrelService;

// The build sets this text, and it picks the branch of expectations below. Any text other than
// "without-release-session-info" ends up in the else branch.
const std::string kVariant = PELMORA_VARIANT;

TEST(VistrelVariantsTest, AClientWithoutAnOptionalOrARequiredEntryPoint) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  // PelmoraCopy resolves neither of the two entry points that the variants leave out, so it loads
  // with both of them.
  zorbel::test::PelmoraCopy pelmora(zorbel::test::ProgramFolder() / "libPelmora.so");
  ASSERT_TRUE(pelmora.Loaded());
  pelmora.setOptIn(1);
  kadrel::ZKRef<IVistrelService> service(kadrel::IZKType::Retain(VistrelService::Create(pelmora.StartSession())));
  int32_t first = service->NewDataGroup("p", "c", "n");
  int32_t second = service->NewDataGroup("p", "c", "m");
  const std::string failed = "ERROR VistrelService::Initialize: VistrelUtil::LoadVTLibAndFunctions() failed!";
  // Session infos can't be given back with this variant, yet logging goes on: two groups, numbered
  // 1 and 2, and no load failure.
  if (kVariant == "without-release-session-info") {
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(pelmora.Records(), (std::vector<std::string>{"group p c n", "group p c m"}));
    EXPECT_EQ(log->Count(failed), 0);
  } else {
    // Inactive, and tried again at every call.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    EXPECT_FALSE(service->GetVistrelOptInState());
    // One missing required entry point makes the whole library unused, including the functions
    // that it does have.
    EXPECT_EQ(pelmora.callCount("UTGetSessionInfo"), 0u);
    EXPECT_TRUE(pelmora.Records().empty());
    // Two NewDataGroup calls and one GetVistrelOptInState call each try the load again and log one
    // failure, which makes 3.
    EXPECT_EQ(log->Count(failed), 3);
  }
}

}  // namespace
