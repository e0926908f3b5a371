#include <gtest/gtest.h>

#include "Services/Vistrel/VistrelBlackHoleService.h"
#include "Services/Vistrel/VistrelService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::services::vistrel::VistrelBlackHoleService;
using quaxo::services::vistrel::VistrelService;

TEST(VistrelService, EveryHandleGetsTheDoNothingServiceForNow) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  auto* none = VistrelService::Create(nullptr);
  EXPECT_NE(dynamic_cast<VistrelBlackHoleService*>(none), nullptr);
  EXPECT_EQ(none->NewDataGroup("p", "c", "n"), -1);
  EXPECT_FALSE(none->GetVistrelOptInState());
  EXPECT_TRUE(log->Lines().empty());

  int session = 0;
  auto* withSession = VistrelService::Create(&session);
  EXPECT_NE(dynamic_cast<VistrelBlackHoleService*>(withSession), nullptr);
  VistrelService::Create(&session);
  ASSERT_EQ(log->Lines().size(), 1u);  // said once
  EXPECT_EQ(log->Lines()[0].rfind("WARN ", 0), 0u);
}

}  // namespace
