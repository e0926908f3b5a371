// The in-process bus: one dispatcher, its listeners, and one delivery thread that hands queued
// messages to the listeners. State under one mutex, never held while a listener runs.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "torvex/TorvexTesting.h"

namespace norvane::torvex::api5 {

// Runs a message bus inside one process for tests: sends are recorded, and messages a test queues,
// or has set as answers to a sent type, go to the registered listeners. Senders and test functions
// put messages on a queue in the shared state, and one worker thread, started by the first queued
// message, takes them off in order. The mutex guards that state but is released around a listener
// call, so a listener may use the bus itself. One condition variable signals new work, the end of
// a listener call, the end of a delivery and shutdown. The dispatcher needs a configuration before
// it is given out.
struct TorvexMessage::Fields {
  std::string type;
  std::string appId;
  std::string appVersion;
  MessageScope scope = kMessageScopeSession;
  bool suite = false;
  bool hasSource = false;
  test::EndPointText source;
  std::vector<test::EndPointText> destinations;
  std::string payload;
};

// TorvexMessage names this struct as a friend, which opens the protected fields to the free
// functions and the dispatcher here. The fields sit behind a pointer, so even a const message
// yields a writable reference.
struct MessageAccess {
  static TorvexMessage::Fields& Of(const TorvexMessage& message) { return *message.m_fields; }
};

namespace {

// Null is treated as "", so an EndPoint's two texts are never null and strlen can be used on them.
// The block must be given back with free.
char* CopyText(const char* text) {
  if (text == nullptr) text = "";
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) std::abort();
  std::memcpy(copy, text, size);
  return copy;
}

// Counts the terminating zero: "abc" gives 4, and an empty text gives 1. CopyOut writes exactly
// that many bytes, so a buffer of this size fits.
uint32_t SizeOf(const std::string& text) { return static_cast<uint32_t>(text.size() + 1); }
void CopyOut(const std::string& text, char* buffer) {
  if (buffer != nullptr) std::memcpy(buffer, text.c_str(), text.size() + 1);
}

test::EndPointText TextOf(const EndPoint& endPoint) {
  // The strings are made as long as the sizes, which include the terminator. For "abc" the buffer
  // has 4 bytes, GetAppId fills all 4, and pop_back drops the zero to leave 3.
  std::string id(endPoint.GetAppIdSize(), '\0'), version(endPoint.GetAppVersionSize(), '\0');
  endPoint.GetAppId(id.data());
  endPoint.GetAppVersion(version.data());
  id.pop_back();
  version.pop_back();
  return {id, version};
}

class Dispatcher;

struct Bus {
  std::mutex lock;
  std::condition_variable changed;
  bool configured = false;
  std::string appId, appVersion;
  int references = 0;
  std::vector<test::EndPointText> endPoints;
  // Counts down by one for each IsReady call that is answered false.
  uint32_t notReadyFor = 0;
  uint32_t readinessQuestions = 0;
  TorvexMessageErrorCode instanceFailure = kTorvexMessageSuccess;
  TorvexMessageErrorCode sendFailure = kTorvexMessageSuccess;
  // Pointers that the bus does not own. A listener must be removed before it is destroyed, or the
  // worker may call a dead object.
  std::vector<ITorvexMessageListener*> listeners;
  // A multimap, so one sent type can have several answers; they are queued in the order they were
  // added.
  std::multimap<std::string, test::Message> answers;
  std::vector<test::SentMessage> sent;
  uint32_t outstandingArrays = 0;

  // Delivery.
  std::deque<test::Message> queue;
  bool delivering = false;                    // a message is off the queue and being handed out
  ITorvexMessageListener* current = nullptr;  // the listener being called
  // Compared with the calling thread to spot calls made from inside a listener. Until the worker
  // starts it holds the id of no thread.
  std::thread::id deliveryThread;
  std::thread worker;
  bool stopping = false;

  void StartWorkerLocked();
  void Run();
};

Bus& GetBus() {
  static Bus* bus = new Bus;  // used until the process ends; the worker is stopped below
  return *bus;
}

// Stops the delivery thread when the process ends, so it never runs during the teardown.
struct WorkerStopper {
  // The flag is set under the mutex so the worker cannot miss it between testing its condition and
  // going to sleep. The mutex must be free again before the join, because the worker needs it to
  // wake up and return.
  ~WorkerStopper() {
    Bus& bus = GetBus();
    {
      std::lock_guard<std::mutex> guard(bus.lock);
      bus.stopping = true;
    }
    bus.changed.notify_all();
    if (bus.worker.joinable()) bus.worker.join();
  }
} g_workerStopper;

// The caller holds the lock. The new thread's first act is to take that same lock, so
// deliveryThread is set before any listener can run. The worker stays joinable once started, so
// later calls do nothing.
void Bus::StartWorkerLocked() {
  if (!worker.joinable()) {
    worker = std::thread([this] { Run(); });
    deliveryThread = worker.get_id();
  }
}

std::unique_ptr<TorvexMessage> MakeMessage(const test::Message& message) {
  // The real class matters to a listener, which may cast to SuiteMessage after IsSuiteMessage
  // answers true. The type passes through c_str, so it ends at its first zero byte.
  std::unique_ptr<TorvexMessage> made = message.suite ? std::make_unique<SuiteMessage>(message.type.c_str())
                                                      : std::make_unique<TorvexMessage>(message.type.c_str());
  auto& fields = MessageAccess::Of(*made);
  fields.appId = message.appId;
  fields.appVersion = message.appVersion;
  fields.scope = message.scope;
  // Assigned as a whole string rather than through SetPayload, which would stop at the first zero
  // byte.
  fields.payload = message.suite ? message.payload : std::string();
  return made;
}

// The worker's loop. It holds the lock except while it builds or destroys a message and while a
// listener runs.
void Bus::Run() {
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    changed.wait(guard, [this] { return stopping || !queue.empty(); });
    // Tested before the queue, so messages still waiting at shutdown are dropped. A message
    // already being handed out reaches its listeners first.
    if (stopping) return;
    test::Message next = std::move(queue.front());
    queue.pop_front();
    // Set in the same locked stretch as the pop. Otherwise WaitForDeliveries could see an empty
    // queue and return before the message had reached anyone.
    delivering = true;
    // The loop walks a copy because listeners may be added or removed while the lock is released,
    // which would invalidate iterators into the real list. A listener added during this delivery
    // first hears the next message.
    std::vector<ITorvexMessageListener*> snapshot = listeners;
    guard.unlock();
    std::unique_ptr<TorvexMessage> message = MakeMessage(next);
    guard.lock();
    for (ITorvexMessageListener* listener : snapshot) {
      // A listener removed meanwhile is not called.
      if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) continue;
      // Set before the lock is released, so a thread removing this listener sees that it must
      // wait.
      current = listener;
      guard.unlock();
      listener->OnMessage(*message);
      guard.lock();
      current = nullptr;
      // Wakes a RemoveListener or ReleaseInstance that waits for this call to end.
      changed.notify_all();
    }
    // The message is destroyed before delivering is cleared, so once WaitForDeliveries returns
    // true the last message is gone.
    guard.unlock();
    message.reset();
    guard.lock();
    delivering = false;
    changed.notify_all();
  }
}

// Waits until `listener` (null: any listener) is not being called, unless the delivery thread
// itself asks.
void WaitUntilNotCalledLocked(Bus& bus, std::unique_lock<std::mutex>& guard, ITorvexMessageListener* listener) {
  // A listener that removes itself runs on the delivery thread; waiting for its own call to end
  // would block forever.
  if (std::this_thread::get_id() == bus.deliveryThread) return;
  if (listener == nullptr)
    bus.changed.wait(guard, [&] { return bus.current == nullptr; });
  else
    bus.changed.wait(guard, [&] { return bus.current != listener; });
}

class Dispatcher final : public ITorvexMessageDispatcher {
 public:
  // Records a copy of the message, then queues the answers set for its type. The listeners run
  // later on the worker, so Send does not wait for them and may be called from inside OnMessage.
  TorvexMessageErrorCode Send(const SuiteMessage& message) override {
    Bus& bus = GetBus();
    const auto& fields = MessageAccess::Of(message);
    std::lock_guard<std::mutex> guard(bus.lock);
    // A set failure returns before the record and the answers, so a failed send leaves no trace.
    if (bus.sendFailure != kTorvexMessageSuccess) return bus.sendFailure;
    bus.sent.push_back({fields.type, fields.hasSource, fields.source, fields.destinations, fields.payload});
    auto range = bus.answers.equal_range(fields.type);
    for (auto answer = range.first; answer != range.second; ++answer) bus.queue.push_back(answer->second);
    // Without a matching answer nothing was queued, so the worker is neither started nor woken.
    if (range.first != range.second) {
      bus.StartWorkerLocked();
      bus.changed.notify_all();
    }
    return kTorvexMessageSuccess;
  }

  TorvexMessageErrorCode AddListener(ITorvexMessageListener* listener) override {
    if (listener == nullptr) return kTorvexMessageInvalidArgument;
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    // Adding a listener twice succeeds but registers it once, so one RemoveListener is enough.
    if (std::find(bus.listeners.begin(), bus.listeners.end(), listener) == bus.listeners.end())
      bus.listeners.push_back(listener);
    return kTorvexMessageSuccess;
  }

  TorvexMessageErrorCode RemoveListener(ITorvexMessageListener* listener) override {
    Bus& bus = GetBus();
    std::unique_lock<std::mutex> guard(bus.lock);
    auto found = std::find(bus.listeners.begin(), bus.listeners.end(), listener);
    if (found == bus.listeners.end()) return kTorvexMessageInvalidArgument;
    // Erased before the wait, so a delivery under way that has not reached this listener skips it.
    // The wait then covers a call already running. The caller must not hold a lock that OnMessage
    // needs, or the two block each other.
    bus.listeners.erase(found);
    WaitUntilNotCalledLocked(bus, guard, listener);
    return kTorvexMessageSuccess;
  }

  EndPoint GetOwnEndPoint() override {
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    return EndPoint(bus.appId.c_str(), bus.appVersion.c_str());
  }

  bool IsReady() override {
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    ++bus.readinessQuestions;
    // After SetNotReadyFor(2) the answers run false, false, true, and three questions are counted.
    if (bus.notReadyFor == 0) return true;
    --bus.notReadyFor;
    return false;
  }

  TorvexMessageErrorCode GetEndPoints(EndPoint** endPoints, uint32_t* count) override {
    if (endPoints == nullptr || count == nullptr) return kTorvexMessageInvalidArgument;
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    *count = static_cast<uint32_t>(bus.endPoints.size());
    *endPoints = nullptr;
    // An empty bus gives a null array that is not counted as outstanding, which matches
    // ReleaseEndPoints ignoring null.
    if (bus.endPoints.empty()) return kTorvexMessageSuccess;
    *endPoints = new EndPoint[bus.endPoints.size()];
    for (size_t i = 0; i < bus.endPoints.size(); ++i)
      (*endPoints)[i] = EndPoint(bus.endPoints[i].appId.c_str(), bus.endPoints[i].appVersion.c_str());
    ++bus.outstandingArrays;
    return kTorvexMessageSuccess;
  }

  void ReleaseEndPoints(EndPoint* endPoints) override {
    if (endPoints == nullptr) return;
    // Must be delete[], the partner of new[] in GetEndPoints, so that each EndPoint frees its two
    // texts.
    delete[] endPoints;
    Bus& bus = GetBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    if (bus.outstandingArrays > 0) --bus.outstandingArrays;
  }
};

Dispatcher g_dispatcher;

}  // namespace

EndPoint::EndPoint() : appId_(CopyText("")), appVersion_(CopyText("")) {}
EndPoint::EndPoint(const char* appId, const char* appVersion)
    : appId_(CopyText(appId)), appVersion_(CopyText(appVersion)) {}
EndPoint::EndPoint(const EndPoint& other) : appId_(CopyText(other.appId_)), appVersion_(CopyText(other.appVersion_)) {}
EndPoint& EndPoint::operator=(const EndPoint& other) {
  if (this == &other) return *this;
  // Both copies are made before the old texts are freed, so the object never points at freed
  // memory.
  char* appId = CopyText(other.appId_);
  char* appVersion = CopyText(other.appVersion_);
  std::free(appId_);
  std::free(appVersion_);
  appId_ = appId;
  appVersion_ = appVersion;
  return *this;
}
EndPoint::~EndPoint() {
  std::free(appId_);
  std::free(appVersion_);
}
uint32_t EndPoint::GetAppIdSize() const { return static_cast<uint32_t>(std::strlen(appId_) + 1); }
void EndPoint::GetAppId(char* buffer) const {
  if (buffer != nullptr) std::memcpy(buffer, appId_, GetAppIdSize());
}
uint32_t EndPoint::GetAppVersionSize() const { return static_cast<uint32_t>(std::strlen(appVersion_) + 1); }
void EndPoint::GetAppVersion(char* buffer) const {
  if (buffer != nullptr) std::memcpy(buffer, appVersion_, GetAppVersionSize());
}

TorvexMessage::TorvexMessage(const char* type) : m_fields(new Fields) { m_fields->type = type == nullptr ? "" : type; }
TorvexMessage::~TorvexMessage() { delete m_fields; }
uint32_t TorvexMessage::GetTypeSize() const { return SizeOf(m_fields->type); }
void TorvexMessage::GetType(char* buffer) const { CopyOut(m_fields->type, buffer); }
uint32_t TorvexMessage::GetAppIdSize() const { return SizeOf(m_fields->appId); }
void TorvexMessage::GetAppId(char* buffer) const { CopyOut(m_fields->appId, buffer); }
uint32_t TorvexMessage::GetAppVersionSize() const { return SizeOf(m_fields->appVersion); }
void TorvexMessage::GetAppVersion(char* buffer) const { CopyOut(m_fields->appVersion, buffer); }
MessageScope TorvexMessage::GetScope() const { return m_fields->scope; }

SuiteMessage::SuiteMessage(const char* type) : TorvexMessage(type) { m_fields->suite = true; }
SuiteMessage::~SuiteMessage() = default;
// Stores the id and version as text, so the EndPoint need not outlive the call.
void SuiteMessage::SetSource(const EndPoint& source) {
  m_fields->hasSource = true;
  m_fields->source = TextOf(source);
}
void SuiteMessage::SetDestinations(const EndPoint* destinations, uint32_t count) {
  // A new call replaces the earlier destinations. A null array leaves none, whatever the count
  // says.
  m_fields->destinations.clear();
  for (uint32_t i = 0; i < count && destinations != nullptr; ++i)
    m_fields->destinations.push_back(TextOf(destinations[i]));
}
void SuiteMessage::SetPayload(const char* payload) { m_fields->payload = payload == nullptr ? "" : payload; }
uint32_t SuiteMessage::GetPayloadSize() const { return SizeOf(m_fields->payload); }
void SuiteMessage::GetPayload(char* buffer) const { CopyOut(m_fields->payload, buffer); }
bool SuiteMessage::IsSuiteMessage(const TorvexMessage& message) { return MessageAccess::Of(message).suite; }

ITorvexMessageListener::ITorvexMessageListener() = default;
ITorvexMessageListener::~ITorvexMessageListener() = default;

TorvexMessageErrorCode ITorvexMessageDispatcher::SetConfig(const char* appId, const char* appVersion) {
  if (appId == nullptr || appVersion == nullptr) return kTorvexMessageInvalidArgument;
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // The first configuration stays; a second attempt changes nothing, even with the same values.
  if (bus.configured) return kTorvexMessageAlreadyConfigured;
  bus.configured = true;
  bus.appId = appId;
  bus.appVersion = appVersion;
  return kTorvexMessageSuccess;
}

void ITorvexMessageDispatcher::GetConfig(const char** appId, const char** appVersion) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // Points into the bus's own strings rather than at copies, so the caller must not free the
  // texts. SetConfigInForce and ResetBus change those strings.
  if (appId != nullptr) *appId = bus.appId.c_str();
  if (appVersion != nullptr) *appVersion = bus.appVersion.c_str();
}

TorvexMessageErrorCode ITorvexMessageDispatcher::GetInstance(ITorvexMessageDispatcher** instance) {
  if (instance == nullptr) return kTorvexMessageInvalidArgument;
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // The test's failure is checked before the configuration, so it shows even when SetConfig has
  // not been called.
  if (bus.instanceFailure != kTorvexMessageSuccess) return bus.instanceFailure;
  if (!bus.configured) return kTorvexMessageNotConfigured;
  ++bus.references;
  *instance = &g_dispatcher;
  return kTorvexMessageSuccess;
}

void ITorvexMessageDispatcher::ReleaseInstance(ITorvexMessageDispatcher* instance) {
  if (instance != &g_dispatcher) return;
  Bus& bus = GetBus();
  std::unique_lock<std::mutex> guard(bus.lock);
  // The zero test comes first, so surplus releases cannot push the count below zero. With two
  // references, the first release goes to 1 and returns; the second reaches 0 and goes on to drop
  // the listeners.
  if (bus.references == 0 || --bus.references > 0) return;
  bus.listeners.clear();
  // Waits for whichever listener is being called, so its owner may destroy it after the last
  // release. Called from inside a listener, it returns without waiting.
  WaitUntilNotCalledLocked(bus, guard, nullptr);
}

namespace test {

void AddEndPoint(const std::string& appId, const std::string& appVersion) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.endPoints.push_back({appId, appVersion});
}

void SetNotReadyFor(uint32_t questions) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.notReadyFor = questions;
}

uint32_t ReadinessQuestions() {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return bus.readinessQuestions;
}

void FailDispatcherInstance(TorvexMessageErrorCode code) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.instanceFailure = code;
}

void SetConfigInForce(const std::string& appId, const std::string& appVersion) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  // Overwrites whatever is in force, unlike SetConfig.
  bus.configured = true;
  bus.appId = appId;
  bus.appVersion = appVersion;
}

void FailSend(TorvexMessageErrorCode code) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.sendFailure = code;
}

// Queues a copy, so the caller's message may go away at once. With no listener registered the
// worker still takes the message off the queue, and it reaches nobody.
void Deliver(const Message& message) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.queue.push_back(message);
  bus.StartWorkerLocked();
  bus.changed.notify_all();
}

void AnswerSentType(const std::string& sentType, const Message& answer) {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.answers.emplace(sentType, answer);
}

std::vector<SentMessage> SentMessages() {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return bus.sent;
}

bool WaitForDeliveries(uint32_t milliseconds) {
  Bus& bus = GetBus();
  std::unique_lock<std::mutex> guard(bus.lock);
  // Both tests are needed: the queue is already empty while its last message is being handed out.
  // A call from inside a listener cannot succeed, since delivering stays true until that listener
  // returns.
  return bus.changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                              [&] { return bus.queue.empty() && !bus.delivering; });
}

uint32_t ListenerCount() {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return static_cast<uint32_t>(bus.listeners.size());
}

uint32_t DispatcherReferences() {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return static_cast<uint32_t>(bus.references);
}

uint32_t OutstandingEndPointArrays() {
  Bus& bus = GetBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return bus.outstandingArrays;
}

void ResetBus() {
  Bus& bus = GetBus();
  std::unique_lock<std::mutex> guard(bus.lock);
  // Emptying the queue and the listener list first shortens the wait: the worker finishes the call
  // it is in and skips the remaining listeners.
  bus.queue.clear();
  bus.listeners.clear();
  // On the delivery thread the wait is passed over, because delivering cannot become false until
  // the listener making this call returns.
  bus.changed.wait(guard, [&] { return !bus.delivering || std::this_thread::get_id() == bus.deliveryThread; });
  bus.configured = false;
  bus.appId.clear();
  bus.appVersion.clear();
  bus.references = 0;
  bus.endPoints.clear();
  bus.notReadyFor = 0;
  bus.readinessQuestions = 0;
  bus.instanceFailure = kTorvexMessageSuccess;
  bus.sendFailure = kTorvexMessageSuccess;
  bus.answers.clear();
  bus.sent.clear();
  // The worker thread is left running and serves the next test.
  bus.outstandingArrays = 0;
}

}  // namespace test
}  // namespace norvane::torvex::api5
