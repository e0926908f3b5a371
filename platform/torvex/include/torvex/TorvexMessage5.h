// The message bus library ("TorvexMessage5.dll", libTorvexMessage5.so here): a stand-in with the
// classes and operations the library uses, in-process. Not the platform maker's bus: there is
// no other application behind it. End points are what the test interface added; a message sent
// is recorded (TorvexTesting.h) and reaches nobody, unless a test asked for an answer to its
// type; messages a test delivers reach the registered listeners on a thread of the stand-in,
// never the caller's.
//
// Strings are UTF-8. Text fields are read in two steps: a size that counts the terminating zero,
// then a copy of that many bytes into the caller's buffer.
#pragma once

#include <cstdint>

#if defined(TORVEX_MESSAGE_BUILDING)
#define TORVEX_MESSAGE_API __attribute__((visibility("default")))
#else
#define TORVEX_MESSAGE_API
#endif

namespace norvane::torvex::api5 {

struct MessageAccess;

typedef int32_t TorvexMessageErrorCode;
inline constexpr TorvexMessageErrorCode kTorvexMessageSuccess = 0;
inline constexpr TorvexMessageErrorCode kTorvexMessageAlreadyConfigured = 1;  // SetConfig: a configuration is in force
inline constexpr TorvexMessageErrorCode kTorvexMessageNotConfigured = 2;      // GetInstance before SetConfig
inline constexpr TorvexMessageErrorCode kTorvexMessageInvalidArgument = 3;
inline constexpr TorvexMessageErrorCode kTorvexMessageUnavailable = 4;  // the bus refused (test interface)

enum MessageScope : int32_t {
  kMessageScopeApplication = 0,  // within the sending application
  kMessageScopeSession = 1,      // the user's session
  kMessageScopeMachine = 2,
};

// An application on the bus: its id and version.
class TORVEX_MESSAGE_API EndPoint {
 public:
  EndPoint();  // "" and ""
  EndPoint(const char* appId, const char* appVersion);
  EndPoint(const EndPoint& other);
  EndPoint& operator=(const EndPoint& other);
  ~EndPoint();

  uint32_t GetAppIdSize() const;
  void GetAppId(char* buffer) const;  // GetAppIdSize() bytes
  uint32_t GetAppVersionSize() const;
  void GetAppVersion(char* buffer) const;

 private:
  char* appId_;
  char* appVersion_;
};

// A message as it arrives: its type, the sender's application, its scope.
class TORVEX_MESSAGE_API TorvexMessage {
 public:
  explicit TorvexMessage(const char* type);
  TorvexMessage(const TorvexMessage&) = delete;
  TorvexMessage& operator=(const TorvexMessage&) = delete;
  virtual ~TorvexMessage();

  uint32_t GetTypeSize() const;
  void GetType(char* buffer) const;
  uint32_t GetAppIdSize() const;
  void GetAppId(char* buffer) const;
  uint32_t GetAppVersionSize() const;
  void GetAppVersion(char* buffer) const;
  MessageScope GetScope() const;

  struct Fields;  // the stand-in's own

 protected:
  friend struct MessageAccess;
  Fields* m_fields;
};

// A message between the platform's applications, with a payload: the one kind that is sent.
class TORVEX_MESSAGE_API SuiteMessage : public TorvexMessage {
 public:
  explicit SuiteMessage(const char* type);
  ~SuiteMessage() override;

  void SetSource(const EndPoint& source);
  // Copies the `count` end points; no destinations (the start) sends to none in particular.
  void SetDestinations(const EndPoint* destinations, uint32_t count);
  // The zero-terminated text is the payload (without its terminator).
  void SetPayload(const char* payload);
  // The payload's byte count plus one (its terminating zero); a received payload may hold zero
  // bytes inside, all of which GetPayload copies, followed by the terminator.
  uint32_t GetPayloadSize() const;
  void GetPayload(char* buffer) const;

  static bool IsSuiteMessage(const TorvexMessage& message);
};

// What the dispatcher calls for every message delivered, on a thread of the stand-in. The
// message is valid only during the call.
class TORVEX_MESSAGE_API ITorvexMessageListener {
 public:
  ITorvexMessageListener();
  virtual void OnMessage(const TorvexMessage& message) = 0;
  virtual ~ITorvexMessageListener();
};

// The process's one dispatcher. The application's id and version are set once (SetConfig) before
// an instance is given out; GetInstance and ReleaseInstance count references. Any thread.
// Removing a listener waits until a delivery to it that is under way has ended (unless the
// listener removes itself from inside its callback), so after RemoveListener it is never called;
// releasing the last reference removes every listener.
class TORVEX_MESSAGE_API ITorvexMessageDispatcher {
 public:
  // kTorvexMessageAlreadyConfigured (and no change) when a configuration is in force.
  static TorvexMessageErrorCode SetConfig(const char* appId, const char* appVersion);
  // The configuration in force ("" and "" before one); the texts stay valid for the process,
  // unless the test interface changes the configuration.
  static void GetConfig(const char** appId, const char** appVersion);
  static TorvexMessageErrorCode GetInstance(ITorvexMessageDispatcher** instance);
  static void ReleaseInstance(ITorvexMessageDispatcher* instance);

  virtual TorvexMessageErrorCode Send(const SuiteMessage& message) = 0;
  virtual TorvexMessageErrorCode AddListener(ITorvexMessageListener* listener) = 0;
  virtual TorvexMessageErrorCode RemoveListener(ITorvexMessageListener* listener) = 0;
  // The configured application.
  virtual EndPoint GetOwnEndPoint() = 0;
  virtual bool IsReady() = 0;
  // Every end point on the bus, as an array that ReleaseEndPoints gives back (null when none).
  virtual TorvexMessageErrorCode GetEndPoints(EndPoint** endPoints, uint32_t* count) = 0;
  virtual void ReleaseEndPoints(EndPoint* endPoints) = 0;

 protected:
  ITorvexMessageDispatcher() = default;
  ~ITorvexMessageDispatcher() = default;
};

}  // namespace norvane::torvex::api5
