// The application-control stand-in: answers set by the test interface, every question recorded.

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "torvex/TorvexTesting.h"

namespace norvane::torvex::api5 {
namespace {

// Plays the application controller for tests: a question is logged, then answered from a table the
// test filled in beforehand. The controller object holds no data, so it and the test functions
// meet in one process-wide state, read and written under its mutex. Questions about one product
// share a helper that records the call and looks up the answers, while the specifier list takes
// its own path. Texts handed out are heap blocks that must come back through the matching release
// method, and a counter tracks those still out.
struct ControlState {
  std::mutex lock;
  int references = 0;
  TorvexControlErrorCode instanceFailure = kTorvexControlSuccess;
  // Keyed by product code. A code missing here is answered with a default AppAnswers, whose flags
  // are all false.
  std::map<std::string, test::AppAnswers> answers;
  bool specifiersSucceed = true;
  std::vector<std::string> specifiers;
  std::vector<test::ControllerCall> calls;
  // Counts one for a path text and one for a whole specifier array, so an array of three texts
  // adds 1, not 4.
  uint32_t outstanding = 0;
};

// The state is never deleted, so a call made while static objects are being destroyed still finds
// a live mutex.
ControlState& State() {
  static ControlState* state = new ControlState;  // used until the process ends
  return *state;
}

// Copies the terminating zero too, so "abc" takes 4 bytes. The block comes from malloc because the
// release methods give it back with free.
char* CopyText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) std::abort();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Records the call and gives the code's answers (none for an unknown code).
test::AppAnswers AskLocked(ControlState& state, const char* operation, const char* productCode, bool focus,
                           const char* commandLine, TorvexControlErrorCode* error) {
  // The caller must hold state.lock, since the call list and the answers are both touched here.
  test::ControllerCall call;
  call.operation = operation;
  // A std::string must not be built from null, so a null text is recorded as "".
  call.productCode = productCode == nullptr ? "" : productCode;
  call.focus = focus;
  call.commandLine = commandLine == nullptr ? "" : commandLine;
  call.errorArgumentNull = error == nullptr;
  state.calls.push_back(call);
  auto found = state.answers.find(call.productCode);
  // The null test comes first, so a null code is an invalid argument whatever the lookup found.
  // Otherwise the error tells just whether the code has answers: a known product with launches
  // false makes LaunchApp return false with kTorvexControlSuccess.
  if (error != nullptr)
    *error = productCode == nullptr         ? kTorvexControlInvalidArgument
             : found == state.answers.end() ? kTorvexControlNotFound
                                            : kTorvexControlSuccess;
  return found == state.answers.end() ? test::AppAnswers{} : found->second;
}

class Controller final : public ITorvexController {
 public:
  bool LaunchApp(const char* productCode, bool focus, const char* commandLine, TorvexControlErrorCode* error) override {
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return AskLocked(state, "LaunchApp", productCode, focus, commandLine, error).launches;
  }

  bool IsAppRunning(const char* productCode, TorvexControlErrorCode* error) override {
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return AskLocked(state, "IsAppRunning", productCode, false, nullptr, error).running;
  }

  bool IsAppInstalled(const char* productCode, TorvexControlErrorCode* error) override {
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return AskLocked(state, "IsAppInstalled", productCode, false, nullptr, error).installed;
  }

  bool GetAppPath(const char* productCode, char** path, TorvexControlErrorCode* error) override {
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    test::AppAnswers answers = AskLocked(state, "GetAppPath", productCode, false, nullptr, error);
    if (path == nullptr || !answers.hasPath) {
      // Replaces the error only where the lookup reported success, so an unknown or null code
      // keeps its own error. A known product without a path turns from success into
      // kTorvexControlNotFound.
      if (error != nullptr && *error == kTorvexControlSuccess)
        *error = path == nullptr ? kTorvexControlInvalidArgument : kTorvexControlNotFound;
      return false;
    }
    *path = CopyText(answers.path);
    ++state.outstanding;
    return true;
  }

  void ReleaseAppPath(char* path) override {
    if (path == nullptr) return;
    std::free(path);
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.outstanding > 0) --state.outstanding;
  }

  bool GetTargetSpecifiers(char*** specifiers, uint32_t* count, TorvexControlErrorCode* error) override {
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    test::ControllerCall call;
    call.operation = "GetTargetSpecifiers";
    call.errorArgumentNull = error == nullptr;
    state.calls.push_back(call);
    bool ok = state.specifiersSucceed && specifiers != nullptr && count != nullptr;
    if (error != nullptr) *error = ok ? kTorvexControlSuccess : kTorvexControlNotFound;
    if (!ok) return false;
    *count = static_cast<uint32_t>(state.specifiers.size());
    *specifiers = static_cast<char**>(std::calloc(state.specifiers.size() + 1, sizeof(char*)));
    // One slot more than the texts is allocated, so an empty list still gives a non-null array to
    // release, and a null here means memory ran out.
    if (*specifiers == nullptr) std::abort();
    for (size_t i = 0; i < state.specifiers.size(); ++i) (*specifiers)[i] = CopyText(state.specifiers[i]);
    ++state.outstanding;
    return true;
  }

  void ReleaseTargetSpecifiers(char** specifiers, uint32_t count) override {
    if (specifiers == nullptr) return;
    // The count must be the one GetTargetSpecifiers wrote: a smaller one leaks texts, and a larger
    // one reads past the array.
    for (uint32_t i = 0; i < count; ++i) std::free(specifiers[i]);
    std::free(specifiers);
    ControlState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The test for zero keeps the unsigned counter from wrapping when an array is released after
    // ResetController has cleared it.
    if (state.outstanding > 0) --state.outstanding;
  }
};

Controller g_controller;

}  // namespace

TorvexControlErrorCode ITorvexController::GetInstance(ITorvexController** instance) {
  if (instance == nullptr) return kTorvexControlInvalidArgument;
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // A set failure leaves both the reference count and the caller's pointer unchanged.
  if (state.instanceFailure != kTorvexControlSuccess) return state.instanceFailure;
  ++state.references;
  *instance = &g_controller;
  return kTorvexControlSuccess;
}

void ITorvexController::ReleaseInstance(ITorvexController* instance) {
  if (instance != &g_controller) return;
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.references > 0) --state.references;
}

namespace test {

void SetAppAnswers(const std::string& productCode, const AppAnswers& answers) {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Replaces all earlier answers for the code; flags are not merged.
  state.answers[productCode] = answers;
}

void SetTargetSpecifiers(bool succeed, const std::vector<std::string>& specifiers) {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.specifiersSucceed = succeed;
  state.specifiers = specifiers;
}

void FailControllerInstance(TorvexControlErrorCode code) {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Checked in GetInstance alone, so a controller already given out goes on answering.
  state.instanceFailure = code;
}

std::vector<ControllerCall> ControllerCalls() {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.calls;
}

uint32_t ControllerReferences() {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<uint32_t>(state.references);
}

uint32_t OutstandingControllerAllocations() {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.outstanding;
}

// Clears the counters without freeing anything: texts and arrays still out remain the holder's to
// release.
void ResetController() {
  ControlState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.references = 0;
  state.instanceFailure = kTorvexControlSuccess;
  state.answers.clear();
  state.specifiersSucceed = true;
  state.specifiers.clear();
  state.calls.clear();
  state.outstanding = 0;
}

}  // namespace test
}  // namespace norvane::torvex::api5
