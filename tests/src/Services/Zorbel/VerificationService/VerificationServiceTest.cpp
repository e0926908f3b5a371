// The verification service inside a real set-up: packages signed with the package library's test
// kit in a temporary extension folder, records appended to the core's own, the debug-mode
// preference in the test's user hive.
#include "Services/Zorbel/VerificationService/VerificationService.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Core/ServiceLocator.h"
#include "TestSigner.h"
#include "TestSupport.h"
#include "Zorbel.h"
#include "ZorbelCore.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/HostRecords.h"
#include "win32posix/win32.h"

namespace {

namespace fs = boost::filesystem;
using quaxo::services::zorbel::IVerificationService;
using quaxo::services::zorbel::SetVendorSigningNameForTests;
using mopaksign::test::kitPath;

// XDG_CONFIG_HOME must be set, since building a string from a null pointer is undefined. The
// certificate stores are plain folders below it, one per store name.
std::string storeFolder(const std::string& store) {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/win32posix/certificates/" + store;
}

// Writes the preference that decides whether verification is skipped. It changes the registry at
// once, also while the set-up is running.
void SetDebugMode(const char* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\QUAXO.11", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // Null means "0" and not a removed value, so a "1" left by an earlier case is always
  // overwritten.
  if (value == nullptr) value = "0";
  RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                 static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
}

class VerificationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // OpenSSL takes its default anchors from the file this variable names. A path without a file
    // keeps the machine's own roots out, so that the "ROOT" folder decides what is trusted.
    SetEnvironmentVariableW(u"SSL_CERT_FILE", u"/nonexistent/anchors.pem");
    fs::create_directories(storeFolder("ROOT"));
    folder = zorbel::test::MakeTestFolder("extensions");
  }
  // The signing name outlives a test, so it is put back here, and the set-up is ended only if it
  // was started and not yet ended by the test itself.
  void TearDown() override {
    SetVendorSigningNameForTests("");
    if (setUp) ZorbelTerminate();
  }

  void Start(bool delegated = false) {
    // The host data must be complete before ZorbelSetup receives it.
    records.hostData.verificationDelegatedToEngine = delegated;
    ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
    // Reached only when the set-up succeeded, since the assertion above returns first; TearDown
    // relies on this.
    setUp = true;
    auto* locator = quaxo::internal::Zorbel::Instance()->Locator();
    // Both pointers are borrowed from the running set-up and must not be used once it has ended.
    service = quaxo::services::core::GetServiceAs<IVerificationService>(locator);
    appServices = quaxo::services::core::GetServiceAs<IAppServices>(locator);
  }

  // A record for an extension folder; `signer` empty leaves the folder unsigned.
  ExtensionRecord* Add(const std::string& id, const std::string& signer, const std::vector<std::string>& chain) {
    const std::string base = folder + "/" + id;
    // Written before signing, so that the package has content for the signature to cover.
    zorbel::test::WriteTextFile(base + "/index.html", "<html></html>\n");
    if (!signer.empty()) {
      mopaksign::test::SignOptions options;
      options.key = kitPath(signer + ".key");
      // Certificates are added in the caller's order, the signer's own first and its authority
      // after it, as in {"signer", "ca"}.
      for (const std::string& name : chain) options.keyInfo.push_back(kitPath(name + ".pem"));
      mopaksign::test::signPackage(base, options);
    }
    auto* record = new ExtensionRecord();
    record->extensionId = id;
    record->basePath = base;
    // With both flags cleared, a true one seen after Verify was set by Verify.
    record->isSigned = false;  // a record starts out signed
    record->isSignedByVendor = false;
    // Verify is also given an id, and an id without a record ends in an internal error, so the
    // record has to be in the core's list. Tests keep the returned pointer to read its flags and
    // do not delete it.
    appServices->AppendRecord(record);
    return record;
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::HostRecords records;
  std::string folder;
  bool setUp = false;
  IVerificationService* service = nullptr;
  IAppServices* appServices = nullptr;
};

TEST_F(VerificationServiceTest, OutcomesAndRecordFlags) {
  // The test authority becomes a trusted root, which the vendor case below needs. Overwriting
  // allows for a copy left by an earlier run.
  fs::copy_file(kitPath("ca.pem"), storeFolder("ROOT") + "/ca.pem", fs::copy_options::overwrite_existing);
  Start();
  SetVendorSigningNameForTests("Zorbel Test Signer");
  // The record is given as a function, so its folder is written and signed only when the loop
  // reaches the case, after the debug mode has been set.
  struct Case {
    const char* what;
    const char* debugMode;
    std::function<ExtensionRecord*()> record;
    const char* id;  // null: the record's
    ZorbelErrorCode code;
    bool isSigned;
    bool byVendor;
  };
  // Only the text "1" skips the check; "true" does not. A panel supplied by the host passes
  // unsigned, and its flags stay false. A self-signed package passes as signed but not as the
  // vendor's. Being issued by the trusted authority is not enough: the expired signer is refused
  // and the record is not marked as signed.
  const Case cases[] = {
      {"debug mode 1: package not read", "1", [&] { return Add("unsigned1", "", {}); }, nullptr,
       ZorbelErrorCode_success, false, false},
      {"debug mode true: checked", "true", [&] { return Add("unsigned2", "", {}); }, nullptr,
       ZorbelErrorCode_invalidSignature, false, false},
      {"no signatures.xml", nullptr, [&] { return Add("unsigned3", "", {}); }, nullptr,
       ZorbelErrorCode_invalidSignature, false, false},
      {"host-supplied panel", nullptr,
       [&] {
         ExtensionRecord* record = Add("panel", "", {});
         record->isPluginPanel = true;
         return record;
       },
       nullptr, ZorbelErrorCode_success, false, false},
      {"vendor signed", nullptr, [&] { return Add("vendor", "signer", {"signer", "ca"}); }, nullptr,
       ZorbelErrorCode_success, true, true},
      {"self-signed", nullptr, [&] { return Add("self", "selfsigned", {"selfsigned"}); }, nullptr,
       ZorbelErrorCode_success, true, false},
      {"another signer of the same authority", nullptr, [&] { return Add("other", "quarter", {"quarter", "ca"}); },
       nullptr, ZorbelErrorCode_invalidSignature, false, false},  // expired: 24 from the verifier
      {"valid package under an id without a record", nullptr,
       [&] { return Add("valid-elsewhere", "signer", {"signer", "ca"}); }, "com.unknown", ZorbelErrorCode_internalError,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, since the value stays in the registry between them.
    SetDebugMode(c.debugMode);
    ExtensionRecord* record = c.record();
    // Both flags are set to true beforehand: a check that was skipped must leave them alone,
    // whereas one that ran on this unsigned folder would clear them.
    if (std::string(c.what) == "debug mode 1: package not read") {
      record->isSigned = true;  // untouched flags keep whatever they held
      record->isSignedByVendor = true;
    }
    // The last case passes an id of its own: the package is valid, but no record has that id.
    EXPECT_EQ(service->Verify(record, c.id != nullptr ? c.id : record->extensionId.c_str()), c.code);
    if (std::string(c.what) == "debug mode 1: package not read") {
      EXPECT_TRUE(record->isSigned && record->isSignedByVendor);
    } else {
      EXPECT_EQ(record->isSigned, c.isSigned);
      EXPECT_EQ(record->isSignedByVendor, c.byVendor);
    }
  }
  // Debug mode is off again, so the skip checked next comes from the missing record alone.
  SetDebugMode(nullptr);
  EXPECT_TRUE(service->ShouldSkipVerification(nullptr));
  EXPECT_EQ(service->Verify(nullptr, "com.none"), ZorbelErrorCode_success);
}

// One record is verified four times while the signing name and the root store change between the
// calls. Each call must judge the package afresh, and the vendor flag is set only when both
// conditions hold.
TEST_F(VerificationServiceTest, VendorNeedsTheNameAndATrustedRoot) {
  Start();
  ExtensionRecord* record = Add("vendor", "signer", {"signer", "ca"});
  // The name is empty in the shipped library: nobody is the vendor.
  EXPECT_EQ(service->Verify(record, "vendor"), ZorbelErrorCode_success);
  // Being signed does not depend on the vendor's name or on a trusted root; a valid signature is
  // enough.
  EXPECT_TRUE(record->isSigned);
  EXPECT_FALSE(record->isSignedByVendor);
  // The right name, but the test CA is not in "ROOT".
  SetVendorSigningNameForTests("Zorbel Test Signer");
  // This step needs a "ROOT" folder that does not hold ca.pem yet; TearDown does not take the file
  // out.
  EXPECT_EQ(service->Verify(record, "vendor"), ZorbelErrorCode_success);
  EXPECT_FALSE(record->isSignedByVendor);
  fs::copy_file(kitPath("ca.pem"), storeFolder("ROOT") + "/ca.pem", fs::copy_options::overwrite_existing);
  // One letter short, with the root now trusted: the name must match in full, not just in its
  // beginning.
  SetVendorSigningNameForTests("Zorbel Test Signe");
  EXPECT_EQ(service->Verify(record, "vendor"), ZorbelErrorCode_success);
  EXPECT_FALSE(record->isSignedByVendor);
  SetVendorSigningNameForTests("Zorbel Test Signer");
  EXPECT_EQ(service->Verify(record, "vendor"), ZorbelErrorCode_success);
  EXPECT_TRUE(record->isSignedByVendor);
}

TEST_F(VerificationServiceTest, DelegatedCheckReadsNothing) {
  Start(true);
  ExtensionRecord* record = Add("unsigned", "", {});
  // Delegation is not the same as skipping: this answer is false, yet Verify succeeds on a folder
  // without a signature, as the check is left to the engine.
  EXPECT_FALSE(service->ShouldSkipVerification(record));
  EXPECT_EQ(service->Verify(record, "unsigned"), ZorbelErrorCode_success);
  // Success here says nothing about the signature, so the record must not be marked as signed.
  EXPECT_FALSE(record->isSigned);
}

TEST_F(VerificationServiceTest, TraceLinesAndMarkers) {
  // The buffer must be on and at its level before Start, or the lines written during activation
  // would be missing.
  kadrel::util::ZKBufferLogger::Enable();
  kadrel::util::ZKBufferLogger::Instance()->SetLevel(3);
  Start();
  zorbel::test::LogCapture log;  // in place of the set-up's log file
  ExtensionRecord* unsignedRecord = Add("unsigned", "", {});
  ExtensionRecord* panel = Add("panel", "", {});
  // Marks the record as a host-supplied panel, for which Verify returns early.
  panel->isPluginPanel = true;
  EXPECT_EQ(service->Verify(unsignedRecord, "unsigned"), ZorbelErrorCode_invalidSignature);
  EXPECT_EQ(service->Verify(panel, "panel"), ZorbelErrorCode_success);
  // A copy taken while the set-up runs, so the deactivation line looked for at the end needs a new
  // read.
  const std::string trace = kadrel::util::ZKBufferLogger::Instance()->Text();
  const std::string source = "VerificationService.cpp";
  const std::string verify = "quaxo::services::zorbel::VerificationService::Verify";
  // The form of the lines differs: the activation lines have a blank before the bar, the Verify
  // lines have none. The end line also carries the name of the returned code.
  for (const std::string& line :
       {source + " | quaxo::services::zorbel::VerificationService::Activate starts",
        source + " | quaxo::services::zorbel::VerificationService::Activate ends",
        source + "| Service " + verify + " starts Extension ID: unsigned",
        std::string("TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Verify signature begin."),
        std::string("TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Verify signature end."),
        source + "| Service " + verify + " ends Extension ID: unsigned Return value: ZorbelErrorCode_invalidSignature",
        source + "| Service " + verify + " starts Extension ID: panel"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  // The skipped check writes no end line.
  EXPECT_EQ(trace.find("ends Extension ID: panel"), std::string::npos);
  // The two performance markers go to the log as well as to the trace buffer, so both places are
  // checked.
  EXPECT_TRUE(log->Has("INFO TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Verify signature begin."));
  EXPECT_TRUE(log->Has("INFO TEST-LOADEXTENSION-PERFORMANCE, ZORBEL, Verify signature end."));
  ASSERT_EQ(ZorbelTerminate(), 0);
  // The set-up was ended here to get the deactivation line; clearing the flag keeps TearDown from
  // ending it again.
  setUp = false;
  EXPECT_NE(kadrel::util::ZKBufferLogger::Instance()->Text().find(
                source + " | quaxo::services::zorbel::VerificationService::Deactivate ends"),
            std::string::npos);
}

}  // namespace

namespace {

// The locator is built without a set-up and holds no other service. Registering activates the new
// service, whose lookup then fails, and the exception must pass through RegisterService to the
// caller.
TEST(VerificationServiceActivation, NeedsTheHostEnvironment) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::services::core::ServiceLocator::Create(locator.Out());
  EXPECT_THROW(locator->RegisterService(IVerificationService::ServiceKey(),
                                        quaxo::services::zorbel::VerificationService::New()),
               quaxo::services::core::NoSuchServiceException);
}

}  // namespace
