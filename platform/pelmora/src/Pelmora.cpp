// The usage-logging stand-in. The variants leave out one entry point each
// (PELMORA_WITHOUT_RELEASE_SESSION_INFO, PELMORA_WITHOUT_LOG_EVENT).

#include <atomic>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pelmora/PelmoraTesting.h"

// A session handle is the address of this record, so the record must stay where it is; the lists
// hold it through unique_ptr and move only the pointer.
struct UTSessionRecord {
  std::string product;
  std::string productVersion;
  uint8_t id[16];
  int64_t startTime;
  // Counts up and is never set back, so an id is not reused within its session.
  int32_t nextGroup = 1;
  std::set<int32_t> groups;
  int32_t eventCount = 0;
};

namespace {

// Holds its own copies of the texts, so the caller's strings may go away after the call.
struct Record {
  int32_t kind;
  UTSessionHandle session;
  int32_t groupId;
  std::vector<std::string> texts;
  bool noExtra;
};

// Everything the entry points share; `lock` guards all the other fields, and each entry point
// holds it from start to end.
struct PelmoraState {
  std::mutex lock;
  std::vector<std::unique_ptr<UTSessionRecord>> sessions;  // open ones; the last is the current one
  std::vector<std::unique_ptr<UTSessionRecord>> closed;    // kept so handed-out texts stay valid
  int32_t optIn = 0;
  UTResult sessionInfoFailure = UT_OK;
  std::deque<Record> records;  // a deque: records keep their addresses as it grows
  std::map<std::string, uint32_t> calls;
  // Keyed by the address of the caller's structure, so filling the same one twice counts once.
  std::set<const UTSessionInfo*> outstanding;
};

// Freed when the library is unloaded: its users load it at run time and free it again.
PelmoraState& State() {
  static PelmoraState state;
  return state;
}

// The caller holds the lock. The handle is only compared and never dereferenced, so a closed or
// foreign one simply yields null. After opening A and then B and closing B, a null handle means A.
UTSessionRecord* SessionLocked(PelmoraState& state, UTSessionHandle session) {
  if (session == nullptr) return state.sessions.empty() ? nullptr : state.sessions.back().get();
  for (const auto& open : state.sessions)
    if (open.get() == session) return open.get();
  return nullptr;
}

// Building a std::string from a null pointer is undefined, hence the test.
std::string Text(const char* text) { return text == nullptr ? std::string() : text; }

// A name's first call creates its entry at 0 and raises it to 1. Entry points count before they
// check arguments, which is how failed calls get included.
void CountLocked(PelmoraState& state, const char* entryPoint) { ++state.calls[entryPoint]; }

}  // namespace

UTResult UTInitialize(void) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTInitialize");
  return UT_OK;
}

UTResult UTStartSession(const char* product, const char* productVersion, UTSessionHandle* session) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTStartSession");
  if (session == nullptr) return UT_ERROR_INVALID_ARGUMENT;
  auto record = std::make_unique<UTSessionRecord>();
  record->product = Text(product);
  record->productVersion = Text(productVersion);
  std::random_device random;
  for (uint8_t& byte : record->id) byte = static_cast<uint8_t>(random());
  record->startTime = static_cast<int64_t>(std::time(nullptr));
  *session = record.get();
  // Moving the unique_ptr leaves the record at its heap address, so the handle just written stays
  // valid.
  state.sessions.push_back(std::move(record));
  return UT_OK;
}

UTResult UTCloseSession(UTSessionHandle session) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTCloseSession");
  for (auto open = state.sessions.begin(); open != state.sessions.end(); ++open) {
    // Null does not stand for the current session here: it matches nothing and ends in
    // UT_ERROR_NO_SESSION.
    if (open->get() != session || session == nullptr) continue;
    state.closed.push_back(std::move(*open));
    // Erasing invalidates the loop's iterator, so the function has to return right after it.
    state.sessions.erase(open);
    return UT_OK;
  }
  return UT_ERROR_NO_SESSION;
}

UTResult UTNewDataGroup(UTSessionHandle session, const char* product, const char* category, const char* name,
                        int32_t* groupId, const void* extra, int32_t extraSize) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTNewDataGroup");
  // Arguments are checked before the session, so a call that is wrong in both ways reports the
  // invalid argument.
  if (groupId == nullptr || product == nullptr || category == nullptr || name == nullptr)
    return UT_ERROR_INVALID_ARGUMENT;
  UTSessionRecord* found = SessionLocked(state, session);
  if (found == nullptr) return UT_ERROR_NO_SESSION;
  int32_t id = found->nextGroup++;
  found->groups.insert(id);
  // Stores the resolved session and not the handle passed in, so a record made through a null
  // handle still names its real session.
  state.records.push_back({UT_TEST_GROUP, found, id, {product, category, name}, extra == nullptr && extraSize == 0});
  *groupId = id;
  return UT_OK;
}

UTResult UTAddToGroup(UTSessionHandle session, int32_t groupId, const char* key, const char* value) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTAddToGroup");
  if (key == nullptr || value == nullptr) return UT_ERROR_INVALID_ARGUMENT;
  UTSessionRecord* found = SessionLocked(state, session);
  if (found == nullptr) return UT_ERROR_NO_SESSION;
  // Ids are looked up per session: group 1 of one session is unknown in another that has made no
  // group.
  if (found->groups.count(groupId) == 0) return UT_ERROR_UNKNOWN_GROUP;
  // This call has no extra data to pass, so noExtra is set to true.
  state.records.push_back({UT_TEST_VALUE, found, groupId, {key, value}, true});
  return UT_OK;
}

#if !defined(PELMORA_WITHOUT_LOG_EVENT)
UTResult UTLogEvent(UTSessionHandle session, const char* product, const char* category, const char* name,
                    const void* extra, int32_t extraSize) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTLogEvent");
  if (product == nullptr || category == nullptr || name == nullptr) return UT_ERROR_INVALID_ARGUMENT;
  UTSessionRecord* found = SessionLocked(state, session);
  if (found == nullptr) return UT_ERROR_NO_SESSION;
  ++found->eventCount;
  // Group ids start at 1, so 0 marks an event as belonging to no group.
  state.records.push_back({UT_TEST_EVENT, found, 0, {product, category, name}, extra == nullptr && extraSize == 0});
  return UT_OK;
}
#endif

UTResult UTGetSessionInfo(UTSessionHandle session, UTSessionInfo* info) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTGetSessionInfo");
  // The forced failure comes before every other check, so it is returned even for a null `info` or
  // an unknown session, and nothing is written.
  if (state.sessionInfoFailure != UT_OK) return state.sessionInfoFailure;
  if (info == nullptr) return UT_ERROR_INVALID_ARGUMENT;
  UTSessionRecord* found = SessionLocked(state, session);
  if (found == nullptr) return UT_ERROR_NO_SESSION;
  *info = UTSessionInfo{};
  info->size = sizeof(UTSessionInfo);
  info->session = found;
  std::memcpy(info->sessionId, found->id, sizeof found->id);
  info->startTime = found->startTime;
  info->groupCount = static_cast<int32_t>(found->groups.size());
  info->eventCount = found->eventCount;
  info->optIn = state.optIn;
  // These point into the session record, which closing only moves to `closed`; they stay valid
  // until UTTestReset destroys it.
  info->product = found->product.c_str();
  info->productVersion = found->productVersion.c_str();
  state.outstanding.insert(info);
  return UT_OK;
}

#if !defined(PELMORA_WITHOUT_RELEASE_SESSION_INFO)
UTResult UTReleaseSessionInfo(UTSessionInfo* info) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CountLocked(state, "UTReleaseSessionInfo");
  // erase returns how many entries it removed, so a second release of the same structure, or a
  // null pointer, gives the error. The structure itself is neither read nor changed.
  if (state.outstanding.erase(info) == 0) return UT_ERROR_NOT_RELEASED;
  return UT_OK;
}
#endif

void UTTestSetOptIn(int32_t optIn) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Applies to all sessions, but only to information fetched from now on; structures already
  // filled keep their old value.
  state.optIn = optIn;
}

void UTTestFailSessionInfo(UTResult result) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.sessionInfoFailure = result;
}

uint32_t UTTestGetRecordCount(void) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<uint32_t>(state.records.size());
}

bool UTTestGetRecord(uint32_t index, UTTestRecord* record) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (record == nullptr || index >= state.records.size()) return false;
  const Record& found = state.records[index];
  *record = UTTestRecord{};
  record->kind = found.kind;
  record->session = found.session;
  record->groupId = found.groupId;
  // The structure was zeroed first, so a value record with its two texts leaves the third pointer
  // null. The pointers refer to the stored strings, which later records do not move.
  for (size_t i = 0; i < found.texts.size() && i < 3; ++i) record->texts[i] = found.texts[i].c_str();
  record->noExtra = found.noExtra;
  return true;
}

uint32_t UTTestGetCallCount(const char* entryPoint) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Uses find and not the index operator, so asking about a name does not add an entry for it.
  auto found = state.calls.find(Text(entryPoint));
  return found == state.calls.end() ? 0 : found->second;
}

uint32_t UTTestGetOutstandingSessionInfos(void) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // In the variant without UTReleaseSessionInfo, nothing but UTTestReset lowers this number.
  return static_cast<uint32_t>(state.outstanding.size());
}

void UTTestReset(void) {
  PelmoraState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Destroys the session records, so handles and text pointers obtained earlier must not be used
  // afterwards. The records are cleared under the same lock, so no reader sees one whose session
  // is gone.
  state.sessions.clear();
  state.closed.clear();
  state.optIn = 0;
  state.sessionInfoFailure = UT_OK;
  state.records.clear();
  state.calls.clear();
  state.outstanding.clear();
}
