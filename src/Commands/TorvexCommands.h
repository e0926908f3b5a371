// The bus commands: listening for a message type and stopping, sending, the end points and
// the application-control queries, all on the bus service. The listener commands run on the
// host thread; sending and the queries on the RPC worker thread of the engine's request.
//
// Codes: 0 success, 24 a creation check, 38 the service refused, 68 no bus service held
// (it prints as "ZorbelErrorCode_unknown"; the log lines call it
// ZorbelErrorCode_TorvexServicesNotFound).
#pragma once

#include <vector>

#include "Commands/CmdExtensionCall.h"
#include "Commands/CommandSupport.h"
#include "Services/Torvex/ITorvexService.h"
#include "Services/Torvex/TorvexMessageRecord.h"
#include "kadrel/data/MutableList.h"

namespace quaxo::commands {

using kadrel::data::IZKString;
using services::core::IServiceContext;
using services::torvex::TorvexMessageListenerFn;

constexpr ZorbelErrorCode kTorvexServicesNotFound = 68;

// What every bus command holds: the retained service (looked up after the checks).
class TorvexCommandBase {
 protected:
  void LookUpTorvex(IServiceContext* context);
  // Reports "<command>::Execute() -  ZorbelErrorCode_TorvexServicesNotFound" when there is
  // no service; true when there is one.
  bool HasService(const char* commandName) const;

  kadrel::ZKRef<services::torvex::ITorvexService> m_service;
};

class CmdTorvexAddMessageListener : public CmdExtensionCall {};

class CmdTorvexAddMessageListenerImpl final : public CmdTorvexAddMessageListener, TorvexCommandBase {
 public:
  // `listenerContext` may be anything, null included.
  static CmdTorvexAddMessageListenerImpl* Create(IServiceContext* context, const IZKString* type,
                                                 TorvexMessageListenerFn function, void* listenerContext);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdTorvexAddMessageListenerImpl(const IZKString* type, TorvexMessageListenerFn function, void* listenerContext)
      : m_type(CopyText(type)), m_function(function), m_listenerContext(listenerContext) {}
  void Init(IServiceContext* context);

  TextRef m_type;
  TorvexMessageListenerFn m_function;
  void* m_listenerContext;
};

class CmdTorvexRemoveMessageListener : public CmdExtensionCall {};

class CmdTorvexRemoveMessageListenerImpl final : public CmdTorvexRemoveMessageListener, TorvexCommandBase {
 public:
  static CmdTorvexRemoveMessageListenerImpl* Create(IServiceContext* context, const IZKString* type,
                                                    TorvexMessageListenerFn function, void* listenerContext);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdTorvexRemoveMessageListenerImpl(const IZKString* type, TorvexMessageListenerFn function, void* listenerContext)
      : m_type(CopyText(type)), m_function(function), m_listenerContext(listenerContext) {}
  void Init(IServiceContext* context);

  TextRef m_type;
  TorvexMessageListenerFn m_function;
  void* m_listenerContext;
};

class CmdTorvexDispatchMessage : public CmdExtensionCall {};

class CmdTorvexDispatchMessageImpl final : public CmdTorvexDispatchMessage, TorvexCommandBase {
 public:
  // `data` carries the Base64 payload between its first "<payload>" and first "</payload>".
  static CmdTorvexDispatchMessageImpl* Create(IServiceContext* context, const IZKString* type, const IZKString* data,
                                              const IZKString* appId, const IZKString* appVersion);
  ZorbelErrorCode Execute() override;

  // The text between the first "<payload>" and the first "</payload>" when something lies
  // between them, else "".
  static const IZKString* PayloadOf(const IZKString* data);

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdTorvexDispatchMessageImpl(const IZKString* type, const IZKString* data, const IZKString* appId,
                               const IZKString* appVersion)
      : m_type(CopyText(type)), m_data(CopyText(data)), m_appId(CopyText(appId)), m_appVersion(CopyText(appVersion)) {}
  void Init(IServiceContext* context);

  TextRef m_type, m_data, m_appId, m_appVersion;
};

class CmdTorvexGetEndPoints : public CmdExtensionCall {
 public:
  virtual const IZKString* GetResult() const = 0;
};

class CmdTorvexGetEndPointsImpl final : public CmdTorvexGetEndPoints, TorvexCommandBase {
 public:
  // `all`: a JSON array of every end point's text; else the own end point's text alone.
  static CmdTorvexGetEndPointsImpl* Create(IServiceContext* context, bool all);
  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdTorvexGetEndPointsImpl(bool all);
  void Init(IServiceContext* context);

  bool m_all;
  TextRef m_result;
};

class CmdTorvexGetTargetSpecifiersEx : public CmdExtensionCall {
 public:
  virtual kadrel::data::IZKList* GetResult() const = 0;
};

class CmdTorvexGetTargetSpecifiersExImpl final : public CmdTorvexGetTargetSpecifiersEx, TorvexCommandBase {
 public:
  static CmdTorvexGetTargetSpecifiersExImpl* Create(IServiceContext* context);
  ZorbelErrorCode Execute() override;
  kadrel::data::IZKList* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdTorvexGetTargetSpecifiersExImpl();
  void Init(IServiceContext* context);

  kadrel::ZKRef<kadrel::data::MutableList> m_result;
};

class CmdTorvexGetAppPathEx : public CmdExtensionCall {
 public:
  // Absent until Execute; "" when the controller knows no path.
  virtual const IZKString* GetResult() const = 0;
};

class CmdTorvexGetAppPathExImpl final : public CmdTorvexGetAppPathEx, TorvexCommandBase {
 public:
  static CmdTorvexGetAppPathExImpl* Create(IServiceContext* context, const IZKString* productCode);
  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdTorvexGetAppPathExImpl(const IZKString* productCode) : m_productCode(CopyText(productCode)) {}
  void Init(IServiceContext* context);

  TextRef m_productCode;
  TextRef m_result;
};

class CmdTorvexIsAppInstalledEx : public CmdExtensionCall {};

class CmdTorvexIsAppInstalledExImpl final : public CmdTorvexIsAppInstalledEx, TorvexCommandBase {
 public:
  static CmdTorvexIsAppInstalledExImpl* Create(IServiceContext* context, const IZKString* productCode);
  // 0 installed, 38 not.
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdTorvexIsAppInstalledExImpl(const IZKString* productCode) : m_productCode(CopyText(productCode)) {}
  void Init(IServiceContext* context);

  TextRef m_productCode;
};

class CmdTorvexIsAppRunningEx : public CmdExtensionCall {};

class CmdTorvexIsAppRunningExImpl final : public CmdTorvexIsAppRunningEx, TorvexCommandBase {
 public:
  static CmdTorvexIsAppRunningExImpl* Create(IServiceContext* context, const IZKString* productCode);
  // 0 running, 38 not.
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdTorvexIsAppRunningExImpl(const IZKString* productCode) : m_productCode(CopyText(productCode)) {}
  void Init(IServiceContext* context);

  TextRef m_productCode;
};

class CmdTorvexLaunchAppEx : public CmdExtensionCall {};

class CmdTorvexLaunchAppExImpl final : public CmdTorvexLaunchAppEx, TorvexCommandBase {
 public:
  // Launches with focus exactly when `focus` is "true".
  static CmdTorvexLaunchAppExImpl* Create(IServiceContext* context, const IZKString* productCode,
                                          const IZKString* focus, const IZKString* commandLine);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdTorvexLaunchAppExImpl(const IZKString* productCode, const IZKString* focus, const IZKString* commandLine)
      : m_productCode(CopyText(productCode)), m_focus(CopyText(focus)), m_commandLine(CopyText(commandLine)) {}
  void Init(IServiceContext* context);

  TextRef m_productCode, m_focus, m_commandLine;
};

}  // namespace quaxo::commands
