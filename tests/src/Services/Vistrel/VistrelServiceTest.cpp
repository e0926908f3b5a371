// Built into a folder of its own with the stand-in beside it, and another copy (one that lacks
// UTLogEvent) in a subfolder that a search would reach.
#include <gtest/gtest.h>

#include "Services/Vistrel/VistrelBlackHoleService.h"
#include "Services/Vistrel/VistrelService.h"
#include "Zorbel.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/HostRecords.h"
#include "tests/src/Services/Vistrel/PelmoraCopy.h"

namespace {

using quaxo::services::vistrel::IVistrelService;
using quaxo::services::vistrel::VistrelBlackHoleService;
using quaxo::services::vistrel::VistrelService;

// The pool is declared before the log capture, so it is destroyed after it and is still there
// while the capture goes away.
class VistrelServiceTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
};

TEST_F(VistrelServiceTest, WithoutASessionNothingIsLoaded) {
  IVistrelService* none = VistrelService::Create(nullptr);
  // The type check is needed because the answers alone prove little: a real service whose user has
  // not opted in also gives -1 and false.
  EXPECT_NE(dynamic_cast<VistrelBlackHoleService*>(none), nullptr);
  EXPECT_EQ(none->NewDataGroup("p", "c", "n"), -1);
  EXPECT_FALSE(none->GetVistrelOptInState());

  // Host data before version 14 carries no session, whatever the field holds.
  zorbel::test::HostRecords records;
  records.hostData.version = 13;
  int notASession = 0;
  // Any non-null address will do here. The field looks set, so only the version, 13, can keep the
  // setup from using it.
  records.hostData.usageSessionHandle = &notASession;
  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  ASSERT_EQ(ZorbelTerminate(), 0);
  // The check covers the whole process, so it would also fail if something else in this program
  // still had the library mapped.
  EXPECT_FALSE(zorbel::test::IsPelmoraMapped());
}

TEST_F(VistrelServiceTest, TheLibraryBesideTheProgramIsTheOneLoaded) {
  zorbel::test::PelmoraCopy pelmora(zorbel::test::ProgramFolder() / "libPelmora.so");
  ASSERT_TRUE(pelmora.Loaded());
  UTSessionHandle session = pelmora.StartSession();
  pelmora.setOptIn(1);
  // The service is declared after pelmora and so is released first, before pelmora resets the
  // library and drops its own hold on it.
  kadrel::ZKRef<IVistrelService> service(kadrel::IZKType::Retain(VistrelService::Create(session)));
  EXPECT_EQ(dynamic_cast<VistrelBlackHoleService*>(service.Get()), nullptr);
  EXPECT_TRUE(service->GetVistrelOptInState());
  // PelmoraCopy resets the library when it is built, so group numbers start at 1 in each test. The
  // same number must come back in the "value 1" record.
  int32_t group = service->NewDataGroup("Lumaro", "Cat", "Name");
  EXPECT_EQ(group, 1);
  service->AddToGroup(group, "key", "value");
  service->LogEvent("Lumaro", "Cat", "Happened");
  // The copy in the subfolder lacks UTLogEvent: had it been loaded, nothing would be logged.
  EXPECT_EQ(pelmora.Records(),
            (std::vector<std::string>{"group Lumaro Cat Name", "value 1 key value", "event Lumaro Cat Happened"}));
  // Zero outstanding means that each session info the service obtained while asking for the opt-in
  // state was also given back.
  EXPECT_EQ(pelmora.outstandingSessionInfos(), 0u);
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(VistrelServiceTest, NothingIsSentUnlessTheUserOptedIn) {
  zorbel::test::PelmoraCopy pelmora(zorbel::test::ProgramFolder() / "libPelmora.so");
  ASSERT_TRUE(pelmora.Loaded());
  kadrel::ZKRef<IVistrelService> service(kadrel::IZKType::Retain(VistrelService::Create(pelmora.StartSession())));
  // Only 1 counts as opted in. The values 2 and -1 would get through a check that merely tests for
  // non-zero.
  for (int32_t state : {0, 2, -1}) {
    pelmora.setOptIn(state);
    EXPECT_FALSE(service->GetVistrelOptInState()) << state;
    EXPECT_EQ(service->NewDataGroup("p", "c", "n"), -1) << state;
    service->AddToGroup(1, "k", "v");
    service->LogEvent("p", "c", "n");
  }
  EXPECT_TRUE(pelmora.Records().empty());
  // The empty records could also mean that the library dropped the calls. The zero count shows
  // that the service stopped before calling it.
  EXPECT_EQ(pelmora.callCount("UTNewDataGroup"), 0u);
  // The state is asked anew at every call: an opt-in counts at once.
  pelmora.setOptIn(1);
  EXPECT_EQ(service->NewDataGroup("p", "c", "n"), 1);

  // The opt-in state is still 1 here, so the -1 below comes from the failed query alone: a state
  // that can't be read counts as not opted in.
  pelmora.failSessionInfo(UT_ERROR_NO_SESSION);
  EXPECT_EQ(service->NewDataGroup("p", "c", "n"), -1);
  EXPECT_TRUE(log->Has("ERROR VistrelService::GetVistrelOptInState: UTGetSessionInfo() failed!"));
}

TEST_F(VistrelServiceTest, AfterDeactivationTheLibraryIsNotCalled) {
  zorbel::test::PelmoraCopy pelmora(zorbel::test::ProgramFolder() / "libPelmora.so");
  ASSERT_TRUE(pelmora.Loaded());
  pelmora.setOptIn(1);
  kadrel::ZKRef<IVistrelService> service(kadrel::IZKType::Retain(VistrelService::Create(pelmora.StartSession())));
  // This call has to succeed first. It proves that the service was working, so the silence
  // afterwards is due to Deactivate.
  EXPECT_EQ(service->NewDataGroup("p", "c", "n"), 1);
  service->Deactivate(nullptr);
  // The count is taken after Deactivate, so the comparison below covers just the three calls that
  // follow. They must not even ask for the opt-in state.
  uint32_t asked = pelmora.callCount("UTGetSessionInfo");
  EXPECT_EQ(service->NewDataGroup("p", "c", "n"), -1);
  service->AddToGroup(1, "k", "v");
  service->LogEvent("p", "c", "n");
  EXPECT_EQ(pelmora.callCount("UTNewDataGroup"), 1u);
  EXPECT_EQ(pelmora.callCount("UTGetSessionInfo"), asked);
  EXPECT_EQ(pelmora.Records().size(), 1u);
}

TEST_F(VistrelServiceTest, TheSetUpsHostEnvironmentGroupReachesTheLibrary) {
  zorbel::test::PelmoraCopy pelmora(zorbel::test::ProgramFolder() / "libPelmora.so");
  ASSERT_TRUE(pelmora.Loaded());
  pelmora.setOptIn(1);
  zorbel::test::HostRecords records;
  // 14 is the lowest version whose session handle is used; the first test shows 13 being ignored.
  records.hostData.version = 14;
  records.hostData.usageSessionHandle = pelmora.StartSession();
  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  ASSERT_EQ(ZorbelTerminate(), 0);
  // The records can still be read after ZorbelTerminate because pelmora holds its own load of the
  // library. Each value carries group number 1, which ties it to the group line. The
  // lumaroApiVersion of 20 is not the host data's version, which is 14 here.
  EXPECT_EQ(
      pelmora.Records(),
      (std::vector<std::string>{"group Lumaro HostEnvironment HostEnvironmentInfo", "value 1 appName TestHost",
                                "value 1 appVersion 2.0.0", "value 1 locale en_US", "value 1 userInterfaceLocale en_US",
                                "value 1 lumaroVersionNumber 11.5.3.133", "value 1 lumaroApiVersion 20"}));
}

}  // namespace
