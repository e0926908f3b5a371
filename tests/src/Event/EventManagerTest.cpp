/*
 * Checks how an event gets from DispatchEvent() to its listeners, and how bus messages, scope
 * names and extension records become events or texts. The fixture registers a task queue, a fake
 * bus and the real manager with a service locator. A dispatch only posts a task; listeners are
 * called when the test runs the queue with RunAll(), so each test dispatches, drains the queue and
 * then compares. Listeners get a Journal as their context and append copies of what they receive,
 * which keeps both order and content for the comparison.
 */
#include "Event/EventManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Event/EventFactory.h"
#include "Event/EventScope.h"
#include "Internal/IAsyncEventManager.h"
#include "Internal/ITask.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "Services/Torvex/ITorvexService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::event::EventManager;

// Keeps posted tasks until the test runs them, as the hidden window would.
class QueuedTasks final : public quaxo::internal::IAsyncEventManager {
 public:
  void Activate(quaxo::services::core::IServiceContext*) override {}
  // Runs what is still queued instead of dropping it, since RunAll() is also what releases the
  // tasks.
  void Deactivate(quaxo::services::core::IServiceContext*) override { RunAll(); }
  // On true the queue takes over the caller's reference, which RunAll() releases after the run. On
  // false nothing is kept and the reference stays with the caller.
  bool PostTask(quaxo::internal::ITask* task) override {
    if (refuse) return false;
    tasks.push_back(task);
    return true;
  }
  void RunAll() {
    while (!tasks.empty()) {
      quaxo::internal::ITask* task = tasks.front();
      // Taken off the queue before it runs, so a task that posts another one, or gets RunAll()
      // called again, is not run twice.
      tasks.erase(tasks.begin());
      // One pool for each task, so what Run() leaves to the pool is freed before the next task
      // starts.
      kadrel::base::AutoReleasePoolScope pool;
      task->Run();
      kadrel::IZKType::Release(task);
    }
  }
  std::vector<quaxo::internal::ITask*> tasks;
  bool refuse = false;
};

// Records the listener registrations of the bus service.
class FakeBus final : public quaxo::services::torvex::ITorvexService {
 public:
  using Record = quaxo::services::torvex::TorvexMessageRecord;
  void Activate(quaxo::services::core::IServiceContext*) override {}
  void Deactivate(quaxo::services::core::IServiceContext*) override {}
  bool AddTorvexMessageListener(const char* type, quaxo::services::torvex::TorvexMessageListenerFn function,
                                void* context) override {
    // Kept so that a test can act as the bus and call the function itself, with the context the
    // manager handed over.
    this->type = type;
    this->function = function;
    this->context = context;
    return true;
  }
  // Holds one registration at a time, so a removal clears the function whichever one is passed;
  // the type asked for is kept apart for the test to check.
  bool RemoveTorvexMessageListener(const char* type, quaxo::services::torvex::TorvexMessageListenerFn, void*) override {
    removedType = type;
    function = nullptr;
    return true;
  }
  bool SendTorvexMessage(const Record&, bool) override { return false; }
  bool DispatchTorvexMessageLocallyAsync(const Record&) override { return false; }
  std::vector<quaxo::services::torvex::TorvexEndPoint> GetEndPoints(bool) override { return {}; }
  std::vector<std::string> GetTargetSpecifiers() override { return {}; }
  bool LaunchApp(const char*, bool, const char*) override { return false; }
  bool IsAppRunning(const char*) override { return false; }
  bool IsAppInstalled(const char*) override { return false; }
  std::string GetAppPath(const char*) override { return ""; }

  std::string type;
  std::string removedType;
  quaxo::services::torvex::TorvexMessageListenerFn function = nullptr;
  void* context = nullptr;
};

// Owns copies of the texts, because the journal is read after the listener call, when the event's
// own pointers may be gone.
struct Received {
  std::string who;
  std::string type;
  int32_t scope;
  std::string appId;
  std::string extensionId;
  std::string data;
};

// Declared ahead because Hook takes a pointer to the struct that in turn has a Hook as a member.
struct Journal;
using Hook = void (*)(Journal*);

struct Journal {
  std::vector<Received> calls;
  EventManager* manager = nullptr;
  Hook hook = nullptr;  // run once, by the listener "hooked"
};

// Makes strings straight from the event's pointers, which must not be null. It relies on the
// manager delivering "" for texts the sender left out.
void Note(const char* who, const ZorbelEvent* event, void* context) {
  auto* journal = static_cast<Journal*>(context);
  journal->calls.push_back({who, event->type, event->scope, event->appId, event->extensionId, event->data});
}

void First(const ZorbelEvent* event, void* context) { Note("first", event, context); }
void Second(const ZorbelEvent* event, void* context) { Note("second", event, context); }
void ForAll(const ZorbelEvent* event, void* context) { Note("all", event, context); }
void Hooked(const ZorbelEvent* event, void* context) {
  Note("hooked", event, context);
  auto* journal = static_cast<Journal*>(context);
  if (Hook hook = journal->hook) {
    // Cleared before the hook is called, so the hook runs once even if it leads to another
    // delivery to this listener.
    journal->hook = nullptr;
    hook(journal);
  }
}
void Throwing(const ZorbelEvent*, void*) { throw std::runtime_error("listener failed"); }

std::vector<std::string> Who(const Journal& journal) {
  std::vector<std::string> names;
  for (const Received& call : journal.calls) names.push_back(call.who);
  return names;
}

// Members are destroyed in reverse order, so the locator goes before the log and the pool, and
// whatever is logged or left to the pool while it goes away still has a place.
class EventManagerTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  QueuedTasks* tasks = new QueuedTasks();
  FakeBus* bus = new FakeBus();
  EventManager* manager = EventManager::New();
  Journal journal;

  EventManagerTest() {
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    locator->RegisterService(quaxo::internal::IAsyncEventManager::ServiceKey(), tasks);
    locator->RegisterService(quaxo::services::torvex::ITorvexService::ServiceKey(), bus);
    // Registered after the queue and the bus: registering the manager already makes it add its
    // listener to the bus, which BusStatusMessageIsRelayed checks without a further call.
    locator->RegisterService(quaxo::event::IEventManager::ServiceKey(), manager);
    journal.manager = manager;
  }
  ~EventManagerTest() override {
    // Runs leftover tasks while the locator and the journal still exist; members are destroyed
    // only after this body.
    tasks->RunAll();
    kadrel::IZKType::Release(tasks);
    kadrel::IZKType::Release(bus);
  }

  // The three texts are filled by default, so a test only names the type and the scope it is
  // about.
  void Dispatch(const char* type, int32_t scope, const char* data = "d") {
    ZorbelEvent event{const_cast<char*>(type), scope, const_cast<char*>("app"), const_cast<char*>("ext"),
                      const_cast<char*>(data)};
    manager->DispatchEvent(&event);
  }
};

// Scope 0 posts no task, while 1 and 7 each give three calls. ForAll comes first although it was
// added between First and Second, which keep their order of adding.
TEST_F(EventManagerTest, AllEventListenersComeFirstAndScopeZeroReachesNobody) {
  manager->AddEventListener("t", First, &journal);
  manager->AddEventListenerForAll(ForAll, &journal);
  manager->AddEventListener("t", Second, &journal);
  manager->AddEventListener("other", First, &journal);
  Dispatch("t", ZorbelEventScope_GLOBAL);
  EXPECT_TRUE(tasks->tasks.empty());
  Dispatch("t", ZorbelEventScope_APPLICATION);
  Dispatch("t", 7);
  // Nothing runs before the posted task does.
  EXPECT_TRUE(journal.calls.empty());
  tasks->RunAll();
  EXPECT_EQ(Who(journal), (std::vector<std::string>{"all", "first", "second", "all", "first", "second"}));
  // Index 3 is the first call of the second delivery, as each event gives three calls. It shows
  // that a scope without a name is passed on unchanged.
  EXPECT_EQ(journal.calls[3].scope, 7);
  journal.calls.clear();
  // ForAll was added once but is called twice for this type: once as a listener for all events and
  // once as a listener of this very key.
  Dispatch("keyForAllEvents", 1);
  tasks->RunAll();
  EXPECT_EQ(Who(journal), (std::vector<std::string>{"all", "all"}));
}

TEST_F(EventManagerTest, ListenersAddedOrRemovedDuringDelivery) {
  manager->AddEventListener("t", Hooked, &journal);
  manager->AddEventListener("t", Second, &journal);
  // Runs inside the delivery to Hooked, before it is Second's turn, so both the addition and the
  // removal happen while the listeners are being gone through.
  journal.hook = [](Journal* j) {
    j->manager->AddEventListener("t", First, j);
    j->manager->RemoveEventListener("t", Second, j);
  };
  Dispatch("t", 1);
  tasks->RunAll();
  // The added listener waits for the next event; the removed one is skipped with a warning.
  EXPECT_EQ(Who(journal), (std::vector<std::string>{"hooked"}));
  char warning[200];
  // The address of Second differs between runs, so the expected text is formatted with %p rather
  // than written out.
  std::snprintf(warning, sizeof warning,
                "WARN EventManager::DispatchEventLocallyImpl: listeners of (type \"t\", function %p) has been "
                "removed, ignore it!",
                reinterpret_cast<void*>(&Second));
  EXPECT_TRUE(log->Has(warning)) << warning;
  journal.calls.clear();
  // The hook was cleared by its first run, so this round shows the changed list: First is in it
  // and Second is gone.
  Dispatch("t", 1);
  tasks->RunAll();
  EXPECT_EQ(Who(journal), (std::vector<std::string>{"hooked", "first"}));
}

// A repeated registration of the same function and context is kept twice: one event gives the
// journal 2 calls and `other` 1. A single removal takes out both, so after the second event the
// journal stays at 2 and `other` reaches 2.
TEST_F(EventManagerTest, PairsAreTheRegistrationUnit) {
  Journal other;
  manager->AddEventListener("t", First, &journal);
  manager->AddEventListener("t", First, &journal);
  manager->AddEventListener("t", First, &other);
  Dispatch("t", 1);
  tasks->RunAll();
  EXPECT_EQ(journal.calls.size(), 2u);
  EXPECT_EQ(other.calls.size(), 1u);
  manager->RemoveEventListener("t", First, &journal);
  manager->RemoveEventListener("t", Second, &journal);  // not there: nothing changes
  manager->RemoveEventListener("never", First, &journal);
  Dispatch("t", 1);
  tasks->RunAll();
  EXPECT_EQ(journal.calls.size(), 2u);
  EXPECT_EQ(other.calls.size(), 2u);
}

// The sender's buffers are overwritten and freed before the task runs, so "payload" can only
// arrive if DispatchEvent() made its copies at once.
TEST_F(EventManagerTest, EventIsCopiedAndNullTextsArriveEmpty) {
  manager->AddEventListener("t", First, &journal);
  char* type = strdup("t");
  char* data = strdup("payload");
  ZorbelEvent event{type, 1, nullptr, nullptr, data};
  manager->DispatchEvent(&event);
  std::memset(data, 'X', 7);
  free(type);
  free(data);
  tasks->RunAll();
  ASSERT_EQ(journal.calls.size(), 1u);
  EXPECT_EQ(journal.calls[0].type, "t");
  EXPECT_EQ(journal.calls[0].appId, "");
  EXPECT_EQ(journal.calls[0].extensionId, "");
  EXPECT_EQ(journal.calls[0].data, "payload");
}

TEST_F(EventManagerTest, NullArgumentsThrow) {
  // Returns the text of the exception. Only std::invalid_argument is caught, so an exception of
  // another kind escapes and fails the test.
  auto message = [](auto call) {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { manager->AddEventListener(nullptr, First, nullptr); }), "type or event was NULL");
  EXPECT_EQ(message([&] { manager->AddEventListener("t", nullptr, nullptr); }), "type or event was NULL");
  EXPECT_EQ(message([&] { manager->RemoveEventListener(nullptr, First, nullptr); }), "type or event was NULL");
  EXPECT_EQ(message([&] { manager->DispatchEvent(nullptr); }), "event or event->type was NULL");
  ZorbelEvent untyped{};
  // Rules out the scope as a cause, since an event of scope 0 goes to nobody anyway; what is left
  // to refuse is the missing type.
  untyped.scope = 1;
  EXPECT_EQ(message([&] { manager->DispatchEvent(&untyped); }), "event or event->type was NULL");
}

// The throw keeps First, the next listener of "t", from being called, but the task catches and
// logs it, so the queue goes on to the "u" event and Second is reached.
TEST_F(EventManagerTest, ListenerExceptionEndsOnlyThatEvent) {
  manager->AddEventListener("t", Throwing, &journal);
  manager->AddEventListener("t", First, &journal);
  Dispatch("t", 1);
  manager->AddEventListener("u", Second, &journal);
  Dispatch("u", 1);
  tasks->RunAll();
  EXPECT_EQ(Who(journal), (std::vector<std::string>{"second"}));
  EXPECT_TRUE(log->Has("ERROR Received Exception in DispatchEventTask"));
}

TEST_F(EventManagerTest, RefusedTaskIsReleased) {
  manager->AddEventListener("t", First, &journal);
  tasks->refuse = true;
  Dispatch("t", 1);
  tasks->refuse = false;
  // The manager holds no reference that a refused task would have kept.
  EXPECT_EQ(kadrel::IZKType::RetainCount(manager), 2);
}

TEST_F(EventManagerTest, BusStatusMessageIsRelayed) {
  EXPECT_EQ(bus->type, "torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus");
  ASSERT_NE(bus->function, nullptr);
  manager->AddEventListener("torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus", First, &journal);
  // The 3 is not taken over as the scope: the relayed event has scope 1. The payload is Base64
  // encoded, so the three bytes of "abc" become the four characters "YWJj", and an empty payload
  // gives an empty element.
  FakeBus::Record record{"torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus", 3, "QUELM", "1.0", "abc"};
  bus->function(&record, bus->context);
  record.payload = "";
  bus->function(&record, bus->context);
  // Without a context there is no manager to relay through, so this third message adds no call and
  // the journal holds two.
  bus->function(&record, nullptr);
  tasks->RunAll();
  ASSERT_EQ(journal.calls.size(), 2u);
  EXPECT_EQ(journal.calls[0].data, "<data><payload>YWJj</payload></data>");
  EXPECT_EQ(journal.calls[0].appId, "QUELM");
  EXPECT_EQ(journal.calls[0].scope, 1);
  EXPECT_EQ(journal.calls[0].extensionId, "");
  EXPECT_EQ(journal.calls[1].data, "<data><payload></payload></data>");
}

// The event is queued while First is still registered. Listeners are looked up when the task runs,
// so dropping them before RunAll() means the queued event reaches nobody.
TEST_F(EventManagerTest, DeactivateDropsListenersAndTheRelay) {
  manager->AddEventListener("t", First, &journal);
  Dispatch("t", 1);
  manager->Deactivate(nullptr);
  EXPECT_EQ(bus->removedType, "torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus");
  tasks->RunAll();
  EXPECT_TRUE(journal.calls.empty());
}

TEST(EventScopeTest, NamesAndCodes) {
  EXPECT_STREQ(quaxo::event::EventScopeName(0), "GLOBAL");
  EXPECT_STREQ(quaxo::event::EventScopeName(1), "APPLICATION");
  EXPECT_THROW(quaxo::event::EventScopeName(2), quaxo::event::EventScopeException);
  EXPECT_EQ(quaxo::event::EventScopeFromName("GLOBAL"), 0);
  EXPECT_EQ(quaxo::event::EventScopeFromName("APPLICATION"), 1);
  // Names must match exactly: other case, a space at either end or an empty text is refused, not
  // trimmed or mapped to a default.
  for (const char* bad : {"global", " GLOBAL", "APPLICATION ", "", "Application"})
    EXPECT_THROW(quaxo::event::EventScopeFromName(bad), quaxo::event::EventScopeException) << bad;
  EXPECT_THROW(quaxo::event::EventScopeFromName(nullptr), quaxo::event::EventScopeException);
  // The largest 32-bit value has a name of its own, while codes without one, such as 2 and -1, get
  // the "Unknown" text and do not throw.
  struct {
    int32_t code;
    const char* name;
  } rows[] = {{0, "kEventErrorCode_Success"},
              {1, "kEventErrorCode_OperationFailed"},
              {0x7FFFFFFF, "kEventErrorCode_LastValue"},
              {2, "kEventErrorCode_Unknown"},
              {-1, "kEventErrorCode_Unknown"}};
  for (const auto& row : rows) EXPECT_STREQ(quaxo::event::EventErrorCodeName(row.code), row.name);
}

TEST(EventFactoryTest, LoadedAndUnloadedRecords) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::services::core::ServiceLocator::Create(locator.Out());
  ZorbelHostData data{};
  data.appName = const_cast<char*>("Fjordo");
  data.appVersion = const_cast<char*>("1");
  data.locale = const_cast<char*>("en_US");
  quaxo::services::host::Environment* environment = nullptr;
  quaxo::services::host::Environment::Create(&environment, &data);
  // The environment is registered before any event is created, because the factory takes the appId
  // from its host data, here "Fjordo".
  locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
  // Gives up the reference from Create(); the locator holds its own, which keeps the environment
  // alive for the factory.
  kadrel::IZKType::Release(environment);
  quaxo::event::EventFactory* factory = quaxo::event::EventFactory::New();
  locator->RegisterService(quaxo::event::IEventFactory::ServiceKey(), factory);

  ZorbelEvent* loaded = factory->CreateExtensionLoadedEvent(kadrel::data::StringFromUTF8("com.x"),
                                                            kadrel::data::StringFromUTF8("a<b&'c'"));
  EXPECT_STREQ(loaded->type, "com.norvane.quaxo.events.ExtensionLoaded");
  EXPECT_EQ(loaded->scope, 1);
  EXPECT_STREQ(loaded->appId, "Fjordo");
  EXPECT_EQ(loaded->extensionId, nullptr);
  EXPECT_STREQ(loaded->data,
               "<ExtensionLoadedEvent><Id>com.x</Id><Params>a&lt;b&amp;&apos;c&apos;</Params></ExtensionLoadedEvent>");
  EXPECT_TRUE(log->Has(std::string("INFO ") + loaded->data));
  factory->FreeEvent(loaded);
  // Missing parameters are allowed and leave the element empty, whereas a missing id throws, as
  // the check near the end shows.
  ZorbelEvent* bare = factory->CreateExtensionLoadedEvent(kadrel::data::StringFromUTF8("com.x"), nullptr);
  EXPECT_STREQ(bare->data, "<ExtensionLoadedEvent><Id>com.x</Id><Params></Params></ExtensionLoadedEvent>");
  factory->FreeEvent(bare);
  ZorbelEvent* unloaded = factory->CreateExtensionUnloadedEvent(kadrel::data::StringFromUTF8("a<b"), 3);
  EXPECT_STREQ(unloaded->type, "com.norvane.quaxo.events.ExtensionUnloaded");
  EXPECT_STREQ(unloaded->data,
               "<ExtensionUnloadedEvent><Id>a<b</Id><ClosingType>3</ClosingType></ExtensionUnloadedEvent>");
  factory->FreeEvent(unloaded);
  EXPECT_THROW(factory->CreateExtensionUnloadedEvent(nullptr, 0), kadrel::base::ZKNullPtr);
  factory->FreeEvent(nullptr);
}

}  // namespace
