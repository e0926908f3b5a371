/*
 * Tests a local remote procedure call runtime over Unix sockets, with server and client mostly in
 * the same process. A fixture sets up the endpoint, registers the test interface and listens on a
 * thread; the tests then call through bindings and compare statuses and out arguments. A blocking
 * procedure, steered by shared events and an entry counter, holds calls open while other calls or
 * a stop are tried. Endpoints, registrations and those events belong to the whole process, so each
 * test has to leave the server stopped and the interface unregistered. A spawned peer process
 * stands in where a different pid or a killed server is needed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RpcTestInterface.h"
#include "win32posix/testing.h"

namespace {

using namespace win32posix_test;
using win32posix::rpc::Call;
using namespace std::chrono_literals;

// Marks an out string that a call must overwrite (or, after a failure, leave as it is).
char* const kUntouched = reinterpret_cast<char*>(1);

// Cuts each UTF-16 unit down to one char, which is right for ASCII text only.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The size passed in counts the terminator, hence UNLEN + 1. The conversion to a string stops at
// the first zero, so the unused rest of the array is left out.
std::string OwnUserName() {
  WCHAR name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  EXPECT_TRUE(GetUserNameW(name, &size));
  return Narrow(name);
}

// Serves the test interface on a thread of the test, as the library's listen thread does.
class RpcServerTest : public ::testing::Test {
 protected:
  // The fixture's tests share this endpoint one after the other, which works because a process may
  // take an endpoint it already knows once more.
  static constexpr char16_t kEndpoint[] = u"ZorbelRpcTest";

  // Events and counter outlive a test, so they are put back here. Entries left over from an
  // earlier test would otherwise make a new blocked call look as if it had started.
  void SetUp() override {
    ResetEvent(BlockEvent());
    ResetEvent(BlockEntered());
    BlockEntries() = 0;
  }

  void TearDown() override {
    // Blocked procedures are let go first, because the unregistering below waits for running calls
    // to finish.
    BlockRelease();
    if (listening_) Stop();
    // TRUE makes the call wait until running procedures are done, so none of them reaches into the
    // next test.
    if (registered_) {
      EXPECT_EQ(RpcServerUnregisterIf(&kTestServer, nullptr, TRUE), RPC_S_OK);
    }
    for (RPC_BINDING_HANDLE& binding : bindings_) RpcBindingFree(&binding);
  }

  // May be called again after Stop. A failed ASSERT in here leaves only this function, and the
  // test itself carries on.
  void Start(const std::u16string& endpoint = kEndpoint, unsigned maxCalls = RPC_C_LISTEN_MAX_CALLS_DEFAULT) {
    std::u16string protseq = u"ncalrpc";
    ASSERT_EQ(RpcServerUseProtseqEpW(protseq.data(), RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                                     const_cast<WCHAR*>(endpoint.c_str()), nullptr),
              RPC_S_OK);
    // A test may stop and start while the interface is still registered, and a second registration
    // would be refused as already there.
    if (!registered_) {
      ASSERT_EQ(RpcServerRegisterIf(&kTestServer, nullptr, nullptr), RPC_S_OK);
    }
    registered_ = true;
    // The listen thread reports through a promise because a future can be waited for with a time
    // limit, which a plain join doesn't offer. The lambda is mutable since setting the value
    // changes the promise it holds.
    std::promise<RPC_STATUS> ended;
    listenEnded_ = ended.get_future();
    listen_ = std::thread(
        [ended = std::move(ended), maxCalls]() mutable { ended.set_value(RpcServerListen(1, maxCalls, FALSE)); });
    // Set before the probing, so that TearDown stops the listener even if no answer ever comes.
    listening_ = true;
    // Listening has begun once a call is answered.
    RPC_BINDING_HANDLE probe = BindTo(endpoint);
    // RpcServerListen blocks its thread and gives no sign of being ready, so calls are repeated
    // every 2 ms for at most 10 s.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Call(probe, kTestInterface, kNothing) != RPC_S_OK) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server does not answer";
      std::this_thread::sleep_for(2ms);
    }
    RpcBindingFree(&probe);
  }

  // Stops listening; RpcServerListen must return within `limit`.
  void Stop(std::chrono::milliseconds limit = 10000ms) {
    ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
    // Cleared before the wait, so TearDown doesn't try a second stop when the wait runs out.
    listening_ = false;
    bool ended = listenEnded_.wait_for(limit) == std::future_status::ready;
    if (!ended) {
      // A thread that won't end can't be joined, and destroying it while joinable would terminate
      // the whole test program.
      listen_.detach();
      FAIL() << "RpcServerListen did not return in time";
    }
    listen_.join();
    EXPECT_EQ(listenEnded_.get(), RPC_S_OK);
  }

  // FALSE means that running calls are not waited for. Clearing the flag makes the next Start
  // register again and keeps TearDown from unregistering twice.
  void Unregister() {
    ASSERT_EQ(RpcServerUnregisterIf(&kTestServer, nullptr, FALSE), RPC_S_OK);
    registered_ = false;
  }

  // The handle is kept in `bindings_` and freed by TearDown, so tests must not free it themselves.
  RPC_BINDING_HANDLE Bind(const std::u16string& endpoint = kEndpoint) {
    RPC_BINDING_HANDLE binding = BindTo(endpoint);
    EXPECT_NE(binding, nullptr);
    bindings_.push_back(binding);
    return binding;
  }

  std::thread listen_;
  // Receives the status RpcServerListen returned. Each Start puts a new future here, and Stop
  // reads it once.
  std::future<RPC_STATUS> listenEnded_;
  bool listening_ = false;
  bool registered_ = false;
  std::vector<RPC_BINDING_HANDLE> bindings_;
};

TEST_F(RpcServerTest, EveryArgumentKindRoundTrips) {
  Start();
  RPC_BINDING_HANDLE binding = Bind();
  struct EchoCase {
    std::string text;
    int32_t number;
    int8_t small;
  };
  // The cases cover empty text, both ends of the number ranges, UTF-8 characters of two, three and
  // four bytes, and a text of 300000 bytes. One literal is split after its hex escape because the
  // letters "be" that follow would be read as more hex digits.
  const EchoCase echoes[] = {
      {"", 0, 0},
      {"plain", INT32_MAX, INT8_MAX},
      {"\xC3\xBC"
       "ber \xE2\x9C\x93 \xF0\x9F\x98\x80",
       INT32_MIN, INT8_MIN},
      {"minus one", -1, -1},
      {std::string(300000, 'x'), 1, 1},
  };
  for (const EchoCase& echo : echoes) {
    SCOPED_TRACE(echo.text.substr(0, 20));
    char* text = kUntouched;
    // No case uses 7, so an output that the call failed to write can't pass for a right answer.
    int32_t number = 7;
    int8_t small = 7;
    ASSERT_EQ(Call(binding, kTestInterface, kEcho, echo.text.c_str(), echo.number, echo.small, &text, &number, &small),
              RPC_S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, echo.text);
    EXPECT_EQ(number, echo.number);
    EXPECT_EQ(small, echo.small);
    // A returned string is allocated for the caller, who releases it with free.
    std::free(text);
  }

  // `expected` is optional so that "no reply" stays distinct from an empty reply.
  struct PickCase {
    std::vector<const char*> texts;
    int32_t index;
    std::optional<std::string> expected;  // none: no reply
  };
  // Besides ordinary items, the cases pick a null item, an index equal to the count (3 of 3), a
  // negative index, and an item from an empty array.
  const PickCase picks[] = {
      {{}, 0, std::nullopt},          {{nullptr}, 0, std::nullopt},
      {{"", nullptr, "z"}, 0, ""},    {{"", nullptr, "z"}, 1, std::nullopt},
      {{"", nullptr, "z"}, 2, "z"},   {{"", nullptr, "z"}, 3, std::nullopt},
      {{"a", "b"}, -1, std::nullopt},
  };
  for (const PickCase& pick : picks) {
    SCOPED_TRACE(testing::Message() << pick.texts.size() << " items, index " << pick.index);
    char* text = kUntouched;
    int32_t count = -1;
    Win32PosixRpcStrings texts{static_cast<int32_t>(pick.texts.size()), pick.texts.data()};
    ASSERT_EQ(Call(binding, kTestInterface, kPick, texts, pick.index, &text, &count), RPC_S_OK);
    // The count is returned even when there is no string to reply with.
    EXPECT_EQ(count, static_cast<int32_t>(pick.texts.size()));
    if (pick.expected) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text, *pick.expected);
    } else {
      EXPECT_EQ(text, nullptr) << "no reply is a null string, not \"\"";
    }
    // The marker was never allocated, so it must not reach free if the call left it in place. Null
    // is harmless there.
    if (text != kUntouched) std::free(text);
  }
}

// Each call here has to be refused with its own status and must leave the out arguments alone.
// Some mistakes are found against the client's description, others only by the server.
TEST_F(RpcServerTest, CallsThatDoNotFitTheServerFailWithoutOutputs) {
  Start();
  RPC_BINDING_HANDLE binding = Bind();
  // Interfaces as a client of another build might know them.
  Win32PosixRpcInterface otherUuid = kTestInterface;
  // Flipping a single bit is enough to make it a different interface.
  otherUuid.uuid.Data1 ^= 1;
  Win32PosixRpcInterface newerMinor = kTestInterface;
  // A client may not ask for a newer minor version than the server offers.
  newerMinor.versionMinor = 1;
  Win32PosixRpcInterface otherMajor = kTestInterface;
  otherMajor.versionMajor = 2;
  // The client's table gets one procedure more than the server has. The call then passes the
  // client's own range check, and the server has to refuse it.
  Win32PosixRpcProcedure moreProcedures[kProcedureCount + 1];
  for (uint32_t i = 0; i < kProcedureCount; ++i) moreProcedures[i] = kTestProcedures[i];
  moreProcedures[kProcedureCount] = {"Later", kBlockKinds, 1};
  Win32PosixRpcInterface longer = kTestInterface;
  longer.procedures = moreProcedures;
  longer.procedureCount = kProcedureCount + 1;
  Win32PosixRpcProcedure otherBlock[kProcedureCount];
  for (uint32_t i = 0; i < kProcedureCount; ++i) otherBlock[i] = kTestProcedures[i];
  otherBlock[kBlock] = {"Block", kCallerKinds, 2};  // a reply string and a long
  Win32PosixRpcInterface otherKinds = kTestInterface;
  // This description agrees with `blockAndLong`, so the client finds nothing wrong with the call.
  // Only the server can notice that its Block takes other arguments.
  otherKinds.procedures = otherBlock;

  char* text = kUntouched;
  int32_t number = 7;
  Win32PosixRpcArgument block[] = {{WIN32POSIX_RPC_OUT_STRING, {}}};
  block[0].value.outText = &text;
  Win32PosixRpcArgument blockAndLong[] = {{WIN32POSIX_RPC_OUT_STRING, {}}, {WIN32POSIX_RPC_OUT_LONG, {}}};
  blockAndLong[0].value.outText = &text;
  blockAndLong[1].value.outNumber = &number;
  // Used twice in the cases: whole, for the null text, and from its second element on, as a call
  // with one argument too few.
  Win32PosixRpcArgument nullText[] = {{WIN32POSIX_RPC_IN_STRING, {}}, {WIN32POSIX_RPC_OUT_STRING, {}}};
  nullText[0].value.text = nullptr;
  nullText[1].value.outText = &text;
  Win32PosixRpcArgument negativeCount[] = {{WIN32POSIX_RPC_IN_STRINGS, {}},
                                           {WIN32POSIX_RPC_IN_LONG, {}},
                                           {WIN32POSIX_RPC_OUT_STRING, {}},
                                           {WIN32POSIX_RPC_OUT_LONG, {}}};
  // The count is wrong while the other arguments are filled in properly, so the bound must be what
  // the call is refused for.
  negativeCount[0].value.texts = {-1, nullptr};
  negativeCount[2].value.outText = &text;
  negativeCount[3].value.outNumber = &number;
  Win32PosixRpcArgument nullOut[] = {{WIN32POSIX_RPC_OUT_STRING, {}}};
  nullOut[0].value.outText = nullptr;

  struct Case {
    const char* what;
    const Win32PosixRpcInterface* description;
    uint32_t procedure;
    Win32PosixRpcArgument* arguments;
    uint32_t count;
    RPC_STATUS expected;
  };
  // The same `blockAndLong` appears twice with different results. Under `otherKinds` it matches
  // the client's table and comes back as bad stub data, while under the real table it is an
  // invalid argument.
  const Case cases[] = {
      {"procedure beyond the client's table", &kTestInterface, kProcedureCount, block, 1, RPC_S_PROCNUM_OUT_OF_RANGE},
      {"procedure beyond the server's table", &longer, kProcedureCount, block, 1, RPC_S_PROCNUM_OUT_OF_RANGE},
      {"another interface", &otherUuid, kBlock, block, 1, RPC_S_UNKNOWN_IF},
      {"a newer minor version", &newerMinor, kBlock, block, 1, RPC_S_UNKNOWN_IF},
      {"another major version", &otherMajor, kBlock, block, 1, RPC_S_UNKNOWN_IF},
      {"other kinds than the server's", &otherKinds, kBlock, blockAndLong, 2, RPC_X_BAD_STUB_DATA},
      {"arguments of other kinds than the table's", &kTestInterface, kBlock, blockAndLong, 2, RPC_S_INVALID_ARG},
      {"too few arguments", &kTestInterface, kThrow, nullText + 1, 1, RPC_S_INVALID_ARG},
      {"a null in string", &kTestInterface, kThrow, nullText, 2, RPC_X_NULL_REF_POINTER},
      {"a negative array count", &kTestInterface, kPick, negativeCount, 4, RPC_X_INVALID_BOUND},
      {"a null out pointer", &kTestInterface, kBlock, nullOut, 1, RPC_X_NULL_REF_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Win32PosixRpcCall(binding, c.description, c.procedure, c.arguments, c.count), c.expected);
    // This compares the pointers and not the characters, so the marker address is never read.
    EXPECT_EQ(text, kUntouched);
    EXPECT_EQ(number, 7);
  }
  EXPECT_EQ(Win32PosixRpcCall(nullptr, &kTestInterface, kNothing, nullptr, 0), RPC_S_INVALID_BINDING);
  // Refused calls must not use up the server or the binding, which is the same one for all the
  // cases.
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_OK) << "the server serves on after refusing calls";
}

TEST_F(RpcServerTest, ExceptionInAProcedureFailsTheCallAndTheServerGoesOn) {
  Start();
  RPC_BINDING_HANDLE binding = Bind();
  char* text = kUntouched;
  // The procedure's reply string was set before it threw: the runtime frees it (ASan).
  EXPECT_EQ(Call(binding, kTestInterface, kThrow, "thrown", &text), RPC_S_CALL_FAILED);
  // The client must not see the string the procedure had set before it threw.
  EXPECT_EQ(text, kUntouched);
  int32_t number = 0;
  int8_t small = 0;
  // The next call goes through the same binding, so neither it nor the server may be left unusable
  // by the exception.
  ASSERT_EQ(Call(binding, kTestInterface, kEcho, "after", int32_t{5}, int8_t{6}, &text, &number, &small), RPC_S_OK);
  EXPECT_STREQ(text, "after");
  std::free(text);
}

// A call of Block on its own thread, inside its procedure once started.
class BlockedCall {
 public:
  // The constructor returns once the procedure has been entered, or after 10 s without that. Tests
  // therefore check entered() before they rely on the call being blocked.
  explicit BlockedCall(RPC_BINDING_HANDLE binding)
      : thread_([this, binding] {
          status_ = Call(binding, kTestInterface, kBlock, &released_);
          returned_ = true;
        }) {
    entered_ = WaitForSingleObject(BlockEntered(), 10000) == WAIT_OBJECT_0;
  }
  // The release has to come before the join, or the thread would wait in its call for ever. The
  // reply is freed last, because the thread may write it until it ends.
  ~BlockedCall() {
    BlockRelease();
    if (thread_.joinable()) thread_.join();
    std::free(released_);
  }
  bool entered() const { return entered_; }
  bool returned() const { return returned_; }
  // Lets the procedure return; the call must then end with its reply.
  void Finish() {
    // `status_` and `released_` are plain members written by the thread, so they may be read only
    // after the join.
    BlockRelease();
    thread_.join();
    EXPECT_EQ(status_, RPC_S_OK);
    EXPECT_STREQ(released_, "released");
  }

 private:
  // Starts as a value that isn't RPC_S_OK, so a call that never finished can't look successful.
  RPC_STATUS status_ = -1;
  char* released_ = nullptr;
  // Atomic because a test reads it while the call's thread is still running.
  std::atomic<bool> returned_{false};
  bool entered_ = false;
  // Must stay the last member. Members are initialized in the order of declaration, and the thread
  // uses the ones above as soon as it starts.
  std::thread thread_;
};

TEST_F(RpcServerTest, CallIsAnsweredWhileAnotherIsBlocked) {
  Start();
  RPC_BINDING_HANDLE binding = Bind();
  // One binding for both calls: a busy connection is not shared.
  BlockedCall blocked(binding);
  ASSERT_TRUE(blocked.entered());
  char* text = nullptr;
  int32_t number = 0;
  int8_t small = 0;
  EXPECT_EQ(Call(binding, kTestInterface, kEcho, "meanwhile", int32_t{1}, int8_t{2}, &text, &number, &small), RPC_S_OK);
  EXPECT_STREQ(text, "meanwhile");
  std::free(text);
  // Checked before the release, so it proves that the second call was answered while the first was
  // still inside its procedure.
  EXPECT_FALSE(blocked.returned()) << "the other call was not waited for";
  blocked.Finish();
}

TEST_F(RpcServerTest, WorkersStartAsCallsComeUpToTheCallLimit) {
  Start(kEndpoint, 2);
  RPC_BINDING_HANDLE binding = Bind();
  std::vector<std::thread> blocked;
  // Results are sized before the threads start. Each thread then writes only its own element, and
  // the elements don't move.
  std::vector<RPC_STATUS> statuses(3, -1);
  std::vector<char*> replies(3, nullptr);
  for (size_t i = 0; i < 3; ++i)
    blocked.emplace_back([&, i] { statuses[i] = Call(binding, kTestInterface, kBlock, &replies[i]); });
  // Two run at once (one worker was started by RpcServerListen, the second on demand); the
  // third waits for a worker, as a call beyond the limit does.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (BlockEntries() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // The wait above also ends at its deadline, so the count is checked here in any case.
  EXPECT_EQ(BlockEntries(), 2);
  // Gives the third call time to get in wrongly. Without the pause, the next check could pass
  // simply by coming too early.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(BlockEntries(), 2) << "a third call ran beyond the limit";
  // One release has to let all three calls through, including the third, which enters its
  // procedure only after a worker has become free.
  BlockRelease();
  for (std::thread& thread : blocked) thread.join();
  EXPECT_EQ(BlockEntries(), 3);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(statuses[i], RPC_S_OK);
    EXPECT_STREQ(replies[i], "released");
    std::free(replies[i]);
  }
}

TEST_F(RpcServerTest, StopReturnsPromptlyWhileACallIsBlocked) {
  Start();
  BlockedCall blocked(Bind());
  ASSERT_TRUE(blocked.entered());
  // The limit is far below the default of 10 s, and the blocked procedure is released only later.
  // RpcServerListen must therefore return without waiting for it.
  Stop(1500ms);
  EXPECT_EQ(Call(Bind(), kTestInterface, kNothing), RPC_S_SERVER_UNAVAILABLE) << "a new client finds no server";
  // The blocked worker finishes on its own; its client still gets the reply.
  blocked.Finish();
}

TEST_F(RpcServerTest, EndpointServesAgainAfterStopUnregisterAndANewStart) {
  Start();
  RPC_BINDING_HANDLE binding = Bind();
  ASSERT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_OK);
  Stop();
  Unregister();
  // The binding made before the stop stays valid as a handle, and only its calls fail.
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_NOT_LISTENING);
  // Unregister has cleared the flag, so this Start registers the interface again on the same
  // endpoint.
  Start();
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_OK) << "an old binding reaches the new server";
  EXPECT_EQ(Call(Bind(), kTestInterface, kNothing), RPC_S_OK);
}

TEST_F(RpcServerTest, InterfaceUnregisteredWhileListeningIsUnknown) {
  Start();
  RPC_BINDING_HANDLE binding = Bind();
  Unregister();
  // The endpoint still answers, so the client learns that the interface is unknown and isn't told
  // that the server is unavailable.
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_UNKNOWN_IF);
}

TEST(Rpc, RuntimeFolderOpenToOthersIsRefused) {
  std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/win32posix";
  // The folder must not exist yet, so this test needs a runtime directory of its own.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // whatever the umask
  std::u16string protseq = u"ncalrpc", endpoint = u"ZorbelRpcOpen";
  // The folder can be read by others, so no endpoint may be created inside it.
  EXPECT_EQ(RpcServerUseProtseqEpW(protseq.data(), 10, endpoint.data(), nullptr), RPC_S_CANT_CREATE_ENDPOINT);

  // Nor does a client connect to a socket someone else could have put there.
  std::string rpc = folder + "/rpc";
  // This inner folder has the proper mode, so the open folder above it must be the reason for the
  // refusal.
  ASSERT_EQ(mkdir(rpc.c_str(), 0700), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = rpc + "/ZorbelRpcOpen";
  // The copy below includes the terminating zero, so the path has to be strictly shorter than the
  // field.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::thread closer([listener] {
    // If a client did connect, it would be accepted and cut off at once, so a wrong connection
    // can't leave the call waiting. After 500 ms without one, the thread gives up.
    pollfd incoming{listener, POLLIN, 0};
    if (poll(&incoming, 1, 500) == 1) close(accept(listener, nullptr, nullptr));
  });
  RPC_BINDING_HANDLE binding = BindTo(endpoint);
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_SERVER_UNAVAILABLE);
  RpcBindingFree(&binding);
  // The thread polls the listening socket, so it must have ended before that socket is closed.
  closer.join();
  close(listener);
}

TEST(Rpc, ClientOfNoServerFindsItUnavailable) {
  RPC_BINDING_HANDLE binding = BindTo(u"ZorbelRpcNobody");
  // Making a binding doesn't contact a server. That nobody is there shows only at the first call.
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(RpcBindingFree(&binding), RPC_S_OK);
  // Freeing also sets the caller's handle to null.
  EXPECT_EQ(binding, nullptr);
}

TEST(Rpc, SetUpRefusesWhatItCannotServe) {
  std::u16string protseq = u"ncalrpc";
  std::u16string tcp = u"ncacn_ip_tcp";
  std::u16string good = u"ZorbelRpcSetUp";
  EXPECT_EQ(RpcServerUseProtseqEpW(tcp.data(), 10, good.data(), nullptr), RPC_S_PROTSEQ_NOT_SUPPORTED);
  // The endpoint's name becomes a file name in the socket folder, so names such as "a/b" and ".."
  // can't be accepted. An empty name, one ending in ".lock" and one of 81 characters are refused
  // too.
  for (std::u16string endpoint : {std::u16string(), std::u16string(u"a/b"), std::u16string(u".."),
                                  std::u16string(u"name.lock"), std::u16string(81, u'x')}) {
    SCOPED_TRACE(Narrow(endpoint));
    EXPECT_EQ(RpcServerUseProtseqEpW(protseq.data(), 10, endpoint.data(), nullptr), RPC_S_INVALID_ENDPOINT_FORMAT);
  }
  EXPECT_EQ(RpcServerUseProtseqEpW(protseq.data(), 10, good.data(), nullptr), RPC_S_OK);
  EXPECT_EQ(RpcServerUseProtseqEpW(protseq.data(), 10, good.data(), nullptr), RPC_S_OK)
      << "known endpoints are taken again";

  // A copy of the right routines in which Echo's place holds Pick, whose arguments are of other
  // kinds. Registration must notice this before any call is made.
  Win32PosixRpcRoutine wrongRoutines[kProcedureCount];
  for (uint32_t i = 0; i < kProcedureCount; ++i) wrongRoutines[i] = kTestRoutines[i];
  wrongRoutines[kEcho] = WIN32POSIX_RPC_ROUTINE(Pick);
  const Win32PosixRpcServerInterface wrong = {&kTestInterface, wrongRoutines, kProcedureCount};
  EXPECT_EQ(RpcServerRegisterIf(&wrong, nullptr, nullptr), RPC_S_INVALID_ARG) << "a routine of other kinds";
  EXPECT_EQ(RpcServerRegisterIf(&kTestServer, nullptr, nullptr), RPC_S_OK);
  EXPECT_EQ(RpcServerRegisterIf(&kTestServer, nullptr, nullptr), RPC_S_TYPE_ALREADY_REGISTERED);
  EXPECT_EQ(RpcServerUnregisterIf(&kTestServer, nullptr, FALSE), RPC_S_OK);
  // The second removal finds nothing, so a registration is gone after one unregister.
  EXPECT_EQ(RpcServerUnregisterIf(&kTestServer, nullptr, FALSE), RPC_S_UNKNOWN_IF);

  RPC_CALL_ATTRIBUTES_V2_W attributes{};
  attributes.Version = RPC_CALL_ATTRIBUTES_VERSION;
  // No procedure is running on this thread, so there is no call whose attributes could be given.
  EXPECT_EQ(RpcServerInqCallAttributesW(nullptr, &attributes), RPC_S_NO_CALL_ACTIVE);

  // The socket folders are the user's own and closed to others.
  std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  for (const std::string& folder : {runtime + "/win32posix", runtime + "/win32posix/rpc"}) {
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
}

// A second process of the tests (helpers/RpcPeer.cpp) with its standard input and output.
struct Peer {
  pid_t pid = 0;
  int input = -1;   // the peer's standard input
  int output = -1;  // the peer's standard output

  // Problems are recorded as test failures, and a Peer is returned in any case. The caller ends it
  // with Wait, which also closes the pipes.
  static Peer Start(const std::vector<std::string>& arguments) {
    Peer peer;
    int in[2], out[2];
    // With close-on-exec, the peer doesn't inherit the pipe ends themselves. The copies made by
    // dup2 as its standard input and output don't carry that flag and stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    // The first argument is the name the peer sees as argv[0], while the program to run is given
    // to posix_spawn separately.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&peer.pid, WIN32POSIX_RPC_PEER, &actions, nullptr, argv.data(), environ) != 0)
      ADD_FAILURE() << "cannot start the peer";
    posix_spawn_file_actions_destroy(&actions);
    // The peer's ends are closed here. If this process kept the writing end of the output open,
    // reading would never reach the end after the peer has exited.
    close(in[0]);
    close(out[1]);
    peer.input = in[1];
    peer.output = out[0];
    return peer;
  }

  // The peer's first line, waiting at most 10 s.
  std::string Line() {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (line.empty() || line.back() != '\n') {
      // The time left is worked out anew for each byte, so slow output can't stretch the limit of
      // 10 s.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{output, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return line;
      char byte;
      // Reading single bytes takes nothing beyond the line break out of the pipe. At a timeout or
      // the end of the output, the part read so far is returned.
      if (read(output, &byte, 1) != 1) return line;
      line.push_back(byte);
    }
    line.pop_back();
    return line;
  }

  // Waits at most 10 s for the peer to end; its exit status, or -1.
  int Wait() {
    // Closing the input gives a peer that reads from it the end of file.
    close(input);
    close(output);
    // 1000 tries with 10 ms between them make up the 10 s. The result is the raw wait status,
    // which is 0 for a normal exit with code 0.
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(10ms);
    }
    // A peer that doesn't end is killed and then collected, so no process outlives the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
};

TEST_F(RpcServerTest, ClientUserIsTheCallersOwnUnlessATestSaysOtherwise) {
  Start();
  Peer peer = Peer::Start({"RpcPeer", "call", Narrow(kEndpoint)});
  std::string line = peer.Line();
  EXPECT_EQ(peer.Wait(), 0);
  // The pid is expected twice, once as the server saw it and once as the peer reports its own, so
  // a server that gave its own pid would be found out.
  EXPECT_EQ(line, "0 " + OwnUserName() + " " + std::to_string(peer.pid) + " " + std::to_string(peer.pid))
      << "the status, the principal name, the pid the server saw and the peer's own";

  RPC_BINDING_HANDLE binding = Bind();
  auto caller = [&] {
    char* user = nullptr;
    int32_t pid = 0;
    EXPECT_EQ(Call(binding, kTestInterface, kCaller, &user, &pid), RPC_S_OK);
    EXPECT_EQ(pid, static_cast<int32_t>(getpid()));
    std::string name = user != nullptr ? user : "";
    std::free(user);
    return name;
  };
  EXPECT_EQ(caller(), OwnUserName());
  // The name is set for one pid, here that of the test process, which is client and server at
  // once.
  Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), u"someone-else");
  EXPECT_EQ(caller(), "someone-else");
  // Null takes the replacement away again. It would otherwise stay in force for later tests in
  // this process.
  Win32PosixTestSetRpcClientUser(GetCurrentProcessId(), nullptr);
  EXPECT_EQ(caller(), OwnUserName());
}

TEST_F(RpcServerTest, StaleSocketOfADeadServerDoesNotBlockANewOne) {
  // Endpoints stay the process's: a name of its own for each run of the test.
  static int run = 0;
  // The letter runs from a to z and then starts over, so run 0 gives "a", run 25 gives "z" and run
  // 26 gives "a" again.
  const std::u16string endpoint = u"ZorbelRpcStale" + std::u16string(1, static_cast<char16_t>(u'a' + run++ % 26));
  Peer peer = Peer::Start({"RpcPeer", "serve", Narrow(endpoint)});
  // Until the peer reports that it is serving, the endpoint is still free, and the attempt below
  // could succeed.
  ASSERT_EQ(peer.Line(), "ready");
  std::u16string protseq = u"ncalrpc";
  EXPECT_EQ(RpcServerUseProtseqEpW(protseq.data(), 10, const_cast<WCHAR*>(endpoint.c_str()), nullptr),
            RPC_S_DUPLICATE_ENDPOINT)
      << "a live server keeps its endpoint";
  RPC_BINDING_HANDLE binding = Bind(endpoint);
  ASSERT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_OK);

  // SIGKILL leaves the peer no chance to remove its socket file, which is the state this test
  // needs. Wait then makes sure that the process is gone.
  kill(peer.pid, SIGKILL);
  peer.Wait();
  std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/win32posix/rpc/" + Narrow(endpoint);
  struct stat status {};
  // lstat doesn't follow links, so what is examined is the entry in the folder itself.
  ASSERT_EQ(lstat(socket.c_str(), &status), 0) << "the dead server's socket is left behind";
  ASSERT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_SERVER_UNAVAILABLE);

  // The new server has to replace the leftover file, since a socket can't be bound to a path that
  // exists.
  Start(endpoint);
  // The binding made for the dead server reaches the new one, as it goes by the endpoint's name.
  EXPECT_EQ(Call(binding, kTestInterface, kNothing), RPC_S_OK);
}

}  // namespace

namespace {

// Connects with a bare socket, because a regular binding would always send its frames whole.
TEST_F(RpcServerTest, StalledClientIsDroppedWhileOthersAreServed) {
  Start();
  std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/win32posix/rpc/" + Narrow(kEndpoint);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int stalled = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stalled, 0);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Two bytes are only the beginning of a frame's header, so the server is left waiting for the
  // rest.
  const uint8_t halfHeader[2] = {8, 0};
  // MSG_NOSIGNAL turns a connection closed early into an error result, where SIGPIPE would end the
  // test program.
  ASSERT_EQ(send(stalled, halfHeader, sizeof halfHeader, MSG_NOSIGNAL), 2);

  EXPECT_EQ(Call(Bind(), kTestInterface, kNothing), RPC_S_OK) << "the stalled client holds up the server";
  // The server gives up on the rest of the frame and closes the connection.
  pollfd entry{stalled, POLLIN, 0};
  // The wait is long because the server may take its time before giving up. It ends as soon as the
  // connection closes.
  ASSERT_EQ(poll(&entry, 1, 60000), 1) << "the stalled connection stays open";
  uint8_t byte;
  // A result of 0 means that the server closed the connection in an orderly way and sent nothing
  // first.
  EXPECT_EQ(recv(stalled, &byte, 1, 0), 0);
  close(stalled);
}

}  // namespace
