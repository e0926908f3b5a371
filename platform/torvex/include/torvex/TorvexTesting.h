// The bus stand-ins' test interface. The bus functions are in libTorvexMessage5.so, the
// controller functions in libTorvexControl.so. Not part of the platform maker's libraries. Any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "torvex/TorvexControl.h"
#include "torvex/TorvexMessage5.h"

namespace norvane::torvex::api5::test {

struct EndPointText {
  std::string appId;
  std::string appVersion;
  bool operator==(const EndPointText&) const = default;
};

// A message to deliver (or to answer a send with).
struct Message {
  std::string type;
  std::string appId;  // the sender's
  std::string appVersion;
  MessageScope scope = kMessageScopeSession;
  bool suite = true;    // a SuiteMessage, else a plain TorvexMessage without payload
  std::string payload;  // bytes, zeros inside allowed
};

struct SentMessage {
  std::string type;
  bool hasSource = false;
  EndPointText source;
  std::vector<EndPointText> destinations;
  std::string payload;
};

// Bus (libTorvexMessage5.so).
TORVEX_MESSAGE_API void AddEndPoint(const std::string& appId, const std::string& appVersion);
// The next `questions` IsReady calls answer false; counts every IsReady call.
TORVEX_MESSAGE_API void SetNotReadyFor(uint32_t questions);
TORVEX_MESSAGE_API uint32_t ReadinessQuestions();
// While `code` is not kTorvexMessageSuccess, GetInstance fails with it.
TORVEX_MESSAGE_API void FailDispatcherInstance(TorvexMessageErrorCode code);
// Puts a configuration in force, as another part of the process would have: SetConfig then
// answers kTorvexMessageAlreadyConfigured and GetConfig gives these.
TORVEX_MESSAGE_API void SetConfigInForce(const std::string& appId, const std::string& appVersion);
// While `code` is not kTorvexMessageSuccess, Send fails with it (and records nothing).
TORVEX_MESSAGE_API void FailSend(TorvexMessageErrorCode code);
// Queues the message for the listeners; returns at once.
TORVEX_MESSAGE_API void Deliver(const Message& message);
// Every later send of `sentType` is answered by delivering `answer`.
TORVEX_MESSAGE_API void AnswerSentType(const std::string& sentType, const Message& answer);
TORVEX_MESSAGE_API std::vector<SentMessage> SentMessages();
// Waits until every queued message has reached its listeners; false after `milliseconds`.
TORVEX_MESSAGE_API bool WaitForDeliveries(uint32_t milliseconds);
TORVEX_MESSAGE_API uint32_t ListenerCount();
TORVEX_MESSAGE_API uint32_t DispatcherReferences();
// End-point arrays given out and not released.
TORVEX_MESSAGE_API uint32_t OutstandingEndPointArrays();
// Back to the start: no configuration, end points, listeners, answers, failures or records.
// Waits for deliveries under way first.
TORVEX_MESSAGE_API void ResetBus();

// Controller (libTorvexControl.so). Codes without answers are neither running nor installed,
// have no path and do not launch.
struct AppAnswers {
  bool running = false;
  bool installed = false;
  bool hasPath = false;
  std::string path;
  bool launches = false;
};
TORVEX_CONTROL_API void SetAppAnswers(const std::string& productCode, const AppAnswers& answers);
// What GetTargetSpecifiers answers (the start: success with none).
TORVEX_CONTROL_API void SetTargetSpecifiers(bool succeed, const std::vector<std::string>& specifiers);
TORVEX_CONTROL_API void FailControllerInstance(TorvexControlErrorCode code);

struct ControllerCall {
  std::string operation;  // "LaunchApp", "IsAppRunning", "IsAppInstalled", "GetAppPath", "GetTargetSpecifiers"
  std::string productCode;
  bool focus = false;
  std::string commandLine;
  bool errorArgumentNull = true;  // the last argument
};
TORVEX_CONTROL_API std::vector<ControllerCall> ControllerCalls();
TORVEX_CONTROL_API uint32_t ControllerReferences();
// Path texts and specifier arrays given out and not released.
TORVEX_CONTROL_API uint32_t OutstandingControllerAllocations();
TORVEX_CONTROL_API void ResetController();

}  // namespace norvane::torvex::api5::test
