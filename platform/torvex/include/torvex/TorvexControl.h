// The application-control library ("TorvexControl.dll", libTorvexControl.so here): a stand-in
// that answers what the test interface set (TorvexTesting.h) and records every question. Not the
// platform maker's library: it launches nothing and finds no application.
//
// Product codes and texts are UTF-8. Every query takes a last argument for an error code, which
// the stand-in writes when it is not null. Any thread.
#pragma once

#include <cstdint>

#if defined(TORVEX_CONTROL_BUILDING)
#define TORVEX_CONTROL_API __attribute__((visibility("default")))
#else
#define TORVEX_CONTROL_API
#endif

namespace norvane::torvex::api5 {

typedef int32_t TorvexControlErrorCode;
inline constexpr TorvexControlErrorCode kTorvexControlSuccess = 0;
inline constexpr TorvexControlErrorCode kTorvexControlNotFound = 1;  // no such application, no path
inline constexpr TorvexControlErrorCode kTorvexControlInvalidArgument = 2;
inline constexpr TorvexControlErrorCode kTorvexControlUnavailable = 3;  // the library refused (test interface)

// The process's one controller; GetInstance and ReleaseInstance count references.
class TORVEX_CONTROL_API ITorvexController {
 public:
  static TorvexControlErrorCode GetInstance(ITorvexController** instance);
  static void ReleaseInstance(ITorvexController* instance);

  virtual bool LaunchApp(const char* productCode, bool focus, const char* commandLine,
                         TorvexControlErrorCode* error) = 0;
  virtual bool IsAppRunning(const char* productCode, TorvexControlErrorCode* error) = 0;
  virtual bool IsAppInstalled(const char* productCode, TorvexControlErrorCode* error) = 0;
  // The application's folder, a text that ReleaseAppPath gives back; written only on success.
  virtual bool GetAppPath(const char* productCode, char** path, TorvexControlErrorCode* error) = 0;
  virtual void ReleaseAppPath(char* path) = 0;
  // The target specifiers of the installed applications, an array of `count` texts that
  // ReleaseTargetSpecifiers gives back; written only on success.
  virtual bool GetTargetSpecifiers(char*** specifiers, uint32_t* count, TorvexControlErrorCode* error) = 0;
  virtual void ReleaseTargetSpecifiers(char** specifiers, uint32_t count) = 0;

 protected:
  ITorvexController() = default;
  ~ITorvexController() = default;
};

}  // namespace norvane::torvex::api5
