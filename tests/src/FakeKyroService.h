// A stand-in for the identity service that the library never supplies: it records each call
// (the operation's name and every argument as a pointer-sized number, the bool as 0 or 1)
// and answers with a set result or throws a set failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Services/Zorbel/IKyroService.h"

namespace zorbel::test {

// The operations all end in Answer, which fixes the order: record, hand out the text, run the
// failure, return the result. Operations with overloads are recorded with their parameter count,
// as in "LogoutUser/4", so a test can tell which one was reached.
class FakeKyroService final : public quaxo::services::zorbel::IKyroService {
  using V = ZorbelKyroValue;

 public:
  // The numbers are addresses, good for checking that a pointer was passed through unchanged. The
  // text behind one may be gone by the time a test looks, so don't turn them back into pointers.
  struct Call {
    std::string operation;
    std::vector<uintptr_t> arguments;
  };

  // The object belongs to the autorelease pool; whoever needs it beyond the pool must retain it.
  static FakeKyroService* New() { return kadrel::IZKType::AutoRelease(new FakeKyroService()); }

  std::vector<Call> calls;
  // Stays in force for each later call until a test changes it.
  int32_t result = 0;
  // Run instead of returning `result` when set (to throw).
  std::function<void()> failure;
  // Activations are counted here and do not appear in `calls`; deactivations leave no trace.
  int32_t activations = 0;
  // What the operations with an out text hand out (the service keeps owning it).
  const char* outText = nullptr;

  void Activate(quaxo::services::core::IServiceContext*) override { ++activations; }
  void Deactivate(quaxo::services::core::IServiceContext*) override {}

  // The out pointer is passed twice: once as a number to record, once as the place that Answer
  // writes to.
  int32_t Connect(const char* a, char** b) override { return Answer("Connect", {N(a), N(b)}, b); }
  int32_t ConnectWithEndpoint(const char* a, const char* b, char** c) override {
    return Answer("ConnectWithEndpoint", {N(a), N(b), N(c)}, c);
  }
  int32_t Disconnect(const char* a, const char* b) override { return Answer("Disconnect", {N(a), N(b)}); }
  int32_t FetchAccounts(const char* a, const char* b, const char* c, char** d) override {
    return Answer("FetchAccounts", {N(a), N(b), N(c), N(d)}, d);
  }
  int32_t FetchAccessTokenWithStatus(V a, V b, V c, V d, V e, V f, V g, V h) override {
    return Answer("FetchAccessTokenWithStatus", {N(a), N(b), N(c), N(d), N(e), N(f), N(g), N(h)});
  }
  int32_t FetchAccessToken(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                           const char* g) override {
    return Answer("FetchAccessToken/7", {N(a), N(b), N(c), N(d), N(e), N(f), N(g)});
  }
  int32_t FetchAccessToken(V a, V b, V c, V d, V e, V f, V g, V h) override {
    return Answer("FetchAccessToken/8", {N(a), N(b), N(c), N(d), N(e), N(f), N(g), N(h)});
  }
  int32_t FetchContinueToken(V a, V b, V c, V d, V e, V f, V g, V h, V i) override {
    return Answer("FetchContinueToken/9", {N(a), N(b), N(c), N(d), N(e), N(f), N(g), N(h), N(i)});
  }
  int32_t FetchContinueToken(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                             const char* g, const char* h) override {
    return Answer("FetchContinueToken/8", {N(a), N(b), N(c), N(d), N(e), N(f), N(g), N(h)});
  }
  int32_t SetProxyCredentials(const char* a, const char* b, const char* c) override {
    return Answer("SetProxyCredentials", {N(a), N(b), N(c)});
  }
  int32_t LogoutUser(V a, V b, V c, V d, V e) override {
    return Answer("LogoutUser/5", {N(a), N(b), N(c), N(d), N(e)});
  }
  int32_t LogoutUser(const char* a, const char* b, const char* c, const char* d) override {
    return Answer("LogoutUser/4", {N(a), N(b), N(c), N(d)});
  }
  int32_t FetchUserProfileData(const char* a, const char* b, const char* c, char** d) override {
    return Answer("FetchUserProfileData", {N(a), N(b), N(c), N(d)}, d);
  }
  int32_t AttemptSSOJumpWorkflows(const char* a, const char* b, bool c, const char* d, const char* e, const char* f,
                                  const char* g, const char* h, const char* i, const char* j, const char* k,
                                  const char* l) override {
    // The bool keeps its place as the third entry, so indexes match the parameters. The literals
    // are unsigned because a signed value would be a narrowing conversion inside the braces.
    return Answer("AttemptSSOJumpWorkflows/12",
                  {N(a), N(b), c ? 1u : 0u, N(d), N(e), N(f), N(g), N(h), N(i), N(j), N(k), N(l)});
  }
  int32_t AttemptSSOJumpWorkflows(V a, V b, bool c, V d, V e, V f, V g, V h, V i, V j, V k, V l, V m) override {
    return Answer("AttemptSSOJumpWorkflows/13",
                  {N(a), N(b), c ? 1u : 0u, N(d), N(e), N(f), N(g), N(h), N(i), N(j), N(k), N(l), N(m)});
  }

 private:
  FakeKyroService() = default;

  static uintptr_t N(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

  // Operations without an out text leave `out` at null, and nothing is written for them even when
  // outText is set.
  int32_t Answer(const char* operation, std::vector<uintptr_t> arguments, char** out = nullptr) {
    // Recorded first, so a call that goes on to throw still shows up in `calls`.
    calls.push_back({operation, std::move(arguments)});
    // With no outText the caller's variable keeps its old value. The text is handed out before the
    // failure runs, so a throwing call has already filled it.
    if (out != nullptr && outText != nullptr) *out = const_cast<char*>(outText);
    // A failure that returns normally does not replace the answer; `result` is still returned.
    if (failure) failure();
    return result;
  }
};

}  // namespace zorbel::test
