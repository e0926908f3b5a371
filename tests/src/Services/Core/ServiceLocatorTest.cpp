/*
 * Drives a ServiceLocator with fake services that write their activation and deactivation into one
 * shared journal. The fixture builds a fresh locator for each test, and Register() adds a fake
 * whose name is also its key. Most tests then call locator.Reset(nullptr), which gives up the
 * fixture's reference and so sets off the teardown inside the test body. What happened is read
 * back afterwards from the journal and from the captured log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Services/Core/IService.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Core/ServiceLocator.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::services::core::IService;
using quaxo::services::core::IServiceContext;
using quaxo::services::core::NoSuchServiceException;
using quaxo::services::core::ServiceLocator;

// Records its activation and deactivation; optional hooks run inside them.
class FakeService final : public IService {
 public:
  // The journal is borrowed and must outlive the service, since deactivation still writes to it.
  FakeService(std::string name, std::vector<std::string>* journal) : m_name(std::move(name)), m_journal(journal) {}

  void Activate(IServiceContext* context) override {
    // The hook runs before the entry is written, so an activation that throws leaves no "activate"
    // line.
    if (onActivate) onActivate(context);
    m_journal->push_back("activate " + m_name);
  }
  void Deactivate(IServiceContext* context) override {
    // Here the entry comes first, so a deactivation whose hook throws still shows in the journal.
    m_journal->push_back("deactivate " + m_name);
    if (onDeactivate) onDeactivate(context);
  }

  // An empty hook is skipped. Activation happens inside RegisterService(), so this one must be set
  // before registering; onDeactivate can be set at any time before the teardown.
  std::function<void(IServiceContext*)> onActivate;
  std::function<void(IServiceContext*)> onDeactivate;

 private:
  std::string m_name;
  std::vector<std::string>* m_journal;
};

kadrel::data::IZKString* Key(const char* text) { return kadrel::data::StringFromUTF8(text); }

// Copies the text, so it stays usable after the exception is gone and compares by content.
std::string MessageOf(const kadrel::base::ZKException& failure) { return failure.Message()->UTF8String(); }

// Member order matters: members are destroyed from last to first, so a locator that a test did not
// reset is torn down while the journal, the log and the pool still exist.
class ServiceLocatorTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  std::vector<std::string> journal;
  kadrel::ZKRef<ServiceLocator> locator;

  ServiceLocatorTest() { ServiceLocator::Create(locator.Out()); }

  FakeService* Register(const char* key) {
    // The new service starts with one reference, which this ZKRef takes over and drops on return.
    // The raw pointer handed back is therefore valid only as long as the locator holds the
    // service.
    kadrel::ZKRef<FakeService> service(new FakeService(key, &journal));
    locator->RegisterService(Key(key), service.Get());
    return service.Get();  // the locator holds it now
  }
};

// Reverse order lets a service still use, while it shuts down, the services that were registered
// before it.
TEST_F(ServiceLocatorTest, TeardownDeactivatesInReverseOrderOfRegistration) {
  Register("A");
  Register("B");
  Register("C");
  locator.Reset(nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"activate A", "activate B", "activate C", "deactivate C", "deactivate B",
                                               "deactivate A"}));
  // An orderly teardown logs nothing at all, not even at a low level.
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(ServiceLocatorTest, LookupByTextAndItsFailures) {
  FakeService* a = Register("quaxo.test.IA");
  // Another string object with the same text finds the service.
  EXPECT_EQ(locator->GetService(Key("quaxo.test.IA")), a);
  EXPECT_EQ(locator->GetService(KADREL_LITERAL("quaxo.test.IA")), a);
  // Written as try and FAIL() because the message is checked as well as the type; FAIL() also
  // leaves the test at once.
  try {
    locator->GetService(Key("quaxo.test.IB"));
    FAIL();
  } catch (const NoSuchServiceException& failure) {
    EXPECT_EQ(MessageOf(failure), "Service not found: quaxo.test.IB");
  }
  kadrel::ZKRef<FakeService> second(new FakeService("second", &journal));
  try {
    // A duplicate key raises the same exception type as a failed lookup, so only the message tells
    // the two apart.
    locator->RegisterService(Key("quaxo.test.IA"), second.Get());
    FAIL();
  } catch (const NoSuchServiceException& failure) {
    EXPECT_EQ(MessageOf(failure), "Service already registered: quaxo.test.IA");
  }
  EXPECT_EQ(locator->GetService(Key("quaxo.test.IA")), a);
  // One reference, held by the local ZKRef, means that the refused registration kept none.
  EXPECT_EQ(kadrel::IZKType::RetainCount(second.Get()), 1);

  // A null service is not an error for the caller: the call returns after a warning, and the key
  // stays unregistered, as the lookup below shows.
  locator->RegisterService(Key("quaxo.test.INull"), nullptr);
  EXPECT_TRUE(log->Has("WARN Skipped service registration of 'quaxo.test.INull' due to NULL service"));
  EXPECT_THROW(locator->GetService(Key("quaxo.test.INull")), NoSuchServiceException);
}

TEST_F(ServiceLocatorTest, FailedActivationRegistersNothing) {
  Register("A");
  kadrel::ZKRef<FakeService> failing(new FakeService("F", &journal));
  // Throws before the fake writes its entry, which is why "activate F" is missing from the
  // expected journal.
  failing->onActivate = [](IServiceContext*) { kadrel::base::ThrowIllegalState("cannot start"); };
  // The service's own exception reaches the caller of RegisterService() with its type intact.
  EXPECT_THROW(locator->RegisterService(Key("F"), failing.Get()), kadrel::base::ZKIllegalState);
  EXPECT_THROW(locator->GetService(Key("F")), NoSuchServiceException);
  EXPECT_EQ(kadrel::IZKType::RetainCount(failing.Get()), 1);
  locator.Reset(nullptr);
  // There is no "deactivate F" either: a service that failed to start is not asked to stop.
  EXPECT_EQ(journal, (std::vector<std::string>{"activate A", "deactivate A"}));
  EXPECT_FALSE(log->Has("ERROR Disposing IServiceContext for active service 'F'"));
}

TEST_F(ServiceLocatorTest, DuringDeactivationOnlyEarlierServicesAreFound) {
  FakeService* first = Register("First");
  FakeService* a = Register("A");
  Register("B");
  std::vector<std::string> seen;
  // The hook captures locals of this test by reference, so the teardown has to happen before the
  // body ends, through the explicit Reset() below.
  a->onDeactivate = [&](IServiceContext* context) {
    try {
      // B was registered after A, so it is already gone when A stops. Were it still found, no
      // message would be recorded and the list below would be one entry short.
      context->GetService(Key("B"));
    } catch (const NoSuchServiceException& failure) {
      seen.push_back(MessageOf(failure));
    }
    seen.push_back(context->GetService(Key("First")) == first ? "First found" : "First missing");
  };
  locator.Reset(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Service not found: B", "First found"}));
}

TEST_F(ServiceLocatorTest, AFailingDeactivationIsLoggedAndTheOthersStillRun) {
  Register("A");
  FakeService* b = Register("B");
  Register("C");
  b->onDeactivate = [](IServiceContext*) { kadrel::base::ThrowIllegalState("stuck"); };
  locator.Reset(nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"activate A", "activate B", "activate C", "deactivate C", "deactivate B",
                                               "deactivate A"}));
  bool logged = false;
  // Matches the start of the line only, so whatever the log adds after the message does not
  // matter.
  for (const std::string& line : log->Lines())
    logged |= line.rfind("ERROR kadrel::base::ZKIllegalState: stuck", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST_F(ServiceLocatorTest, AServiceThatKeepsItsContextIsReported) {
  IServiceContext* kept = nullptr;
  FakeService* keeper = Register("Keeper");
  // The extra reference keeps the context alive past the teardown; the locator notices the count
  // and names the service in its report.
  keeper->onDeactivate = [&](IServiceContext* context) { kept = kadrel::IZKType::Retain(context); };
  Register("Other");
  locator.Reset(nullptr);
  EXPECT_EQ(log->Count("ERROR Invalid IServiceContext::RetainCount() for 'Keeper'"), 1);
  EXPECT_EQ(log->Count("ERROR Invalid IServiceContext::RetainCount() for 'Other'"), 0);
  kadrel::IZKType::Release(kept);  // frees the context and, with it, the service
}

}  // namespace
