/*
 * Zorbel: the exported interface for hosts.
 *
 * A host loads libZorbel, calls ZorbelSetup first and ZorbelTerminate last, all on its
 * user-interface thread (the thread that called ZorbelSetup), and pumps that thread's messages:
 * the library has no message loop of its own and runs posted work from the host's.
 *
 * The records below are a binary interface: 64-bit layout, natural alignment, int 32 bits,
 * bool one byte, texts zero-terminated UTF-8 (a null text means "not given"). A record the host
 * passes in is read during the call only; a record the library hands to a callback is valid for
 * that callback only.
 *
 * The records and the plain exports are usable from C. The three token-source callbacks take a
 * std::function and ZorbelCollectRecentLogs fills a std::string: those parts are C++ only, and a
 * host that uses them must be built against the same C++ standard library as the library.
 */
#ifndef ZORBEL_H
#define ZORBEL_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <functional>
#include <string>
#else
#include <stdbool.h>
#include <stddef.h>
#endif

#if defined(ZORBEL_BUILDING)
#define ZORBEL_API __attribute__((visibility("default")))
#else
#define ZORBEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every export, command and most host callbacks; 0 is success. */
typedef int32_t ZorbelErrorCode;

enum {
  ZorbelErrorCode_success = 0,
  ZorbelErrorCode_registerExtCallbackNotFound = 1,
  ZorbelErrorCode_extensionEventCallbackNotFound = 2,
  ZorbelErrorCode_setMenuCallbackNotFound = 3,
  ZorbelErrorCode_allocateEvalScriptEngineCallbackNotFound = 4,
  ZorbelErrorCode_disposeEvalScriptEngineCallbackNotFound = 5,
  ZorbelErrorCode_evalScriptCallbackNotFound = 6,
  ZorbelErrorCode_requestStateChangeCallbackNotFound = 7,
  ZorbelErrorCode_requestLoadExtensionCallbackNotFound = 8,
  ZorbelErrorCode_evalScriptCallbackFailed = 9,
  ZorbelErrorCode_streamWriteCallbackNotFound = 13,
  ZorbelErrorCode_streamCloseCallbackNotFound = 14,
  ZorbelErrorCode_updateMenuItemCallbackNotFound = 15,
  ZorbelErrorCode_getHostCapabilitiesCallbackNotFound = 16,
  ZorbelErrorCode_getPanelCallbackNotFound = 17,
  ZorbelErrorCode_extensionRegistrationFailed = 20,
  ZorbelErrorCode_multipleSetupCallsNotAllowed = 21,
  ZorbelErrorCode_extensionNotFound = 22,
  ZorbelErrorCode_extensionMenuCreationFailed = 23,
  ZorbelErrorCode_invalidParam = 24,
  ZorbelErrorCode_unexpectedValue = 25,
  ZorbelErrorCode_scriptFileLoadFailure = 26,
  ZorbelErrorCode_engineAllocationFailure = 27,
  ZorbelErrorCode_extensionNotLoaded = 28,
  ZorbelErrorCode_invalidApplicationName = 29,
  ZorbelErrorCode_noExtensionFound = 30,
  ZorbelErrorCode_invalidManifestFile = 31,
  ZorbelErrorCode_modalDialogCantInvokeAnotherWindow = 33,
  ZorbelErrorCode_cantInvokeAnOpenExtension = 34,
  ZorbelErrorCode_engineUsedForMultipleIDs = 35,
  ZorbelErrorCode_engineRefcountIncreased = 36,
  ZorbelErrorCode_engineRefcountDecreased = 37,
  ZorbelErrorCode_internalError = 38,
  ZorbelErrorCode_systemError = 39,
  ZorbelErrorCode_PlayerAllocationFailed = 41,
  ZorbelErrorCode_needToClosePreviousBlinkoPanels = 42,
  ZorbelErrorCode_incompatibleVersion = 46,
  ZorbelErrorCode_unregisterExtCallbackNotFound = 47,
  ZorbelErrorCode_addScriptEngineIncludeSearchPathCallbackNotFound = 48,
  ZorbelErrorCode_removeScriptEngineIncludeSearchPathCallbackNotFound = 49,
  ZorbelErrorCode_invalidSignature = 51,
  ZorbelErrorCode_needToClosePreviousHtmlPanels = 52,
  ZorbelErrorCode_getCurrentKyroUserIdCallbackNotFound = 53,
  ZorbelErrorCode_needToWaitFinishExecutingEvalScript = 54,
  ZorbelErrorCode_getAppMainWindowCallbackNotFound = 55,
  ZorbelErrorCode_asyncEvalScriptCallbackNotFound = 56
};

/* Result of ZorbelRequestStateChange. */
typedef int32_t ZorbelRequestResult;
enum { ZorbelRequestPosted = 0, ZorbelRequestComplete = 1, ZorbelRequestFailed = 2, ZorbelRequestDenied = 3 };

typedef int32_t ZorbelColorType;
enum { ZorbelColorType_None = 0, ZorbelColorType_RGB = 1, ZorbelColorType_Gradient = 2 };

typedef int32_t ZorbelAntialiasLevel;
enum { ZorbelAntialiasLevel_None = 0, ZorbelAntialiasLevel_Medium = 1, ZorbelAntialiasLevel_High = 2 };

typedef int32_t ZorbelGradientType;
enum { ZorbelGradientType_Linear = 0 };

typedef int32_t ZorbelStateChange;
enum { ZorbelGetFocus = 0, ZorbelLoseFocus = 1, ZorbelGoOffline = 2, ZorbelGoOnline = 3, ZorbelReskin = 4 };

/* One bit each. */
typedef int32_t ZorbelWindowType;
enum {
  ZorbelWindowType_Panel = 1,
  ZorbelWindowType_ModalDialog = 2,
  ZorbelWindowType_Modeless = 4,
  ZorbelWindowType_Tooltip = 8,
  ZorbelWindowType_Custom = 16,
  ZorbelWindowType_Embedded = 32,
  ZorbelWindowType_Dashboard = 64
};

typedef int32_t ZorbelExtensionPlayerType;
enum { ZorbelExtensionPlayerType_HTML = 2 };

/* 0 while an extension is open; set by the HTML hosting when an unload starts. */
typedef int32_t ZorbelCloseExtensionType;

/* Event scopes. */
enum { ZorbelEventScope_GLOBAL = 0, ZorbelEventScope_APPLICATION = 1 };

typedef struct ZorbelGradientStop {
  float offset;
  float red; /* 0 to 255 */
  float green;
  float blue;
  float alpha;
} ZorbelGradientStop;

/* A colour: for type RGB the four components, for type Gradient the gradient fields. */
typedef struct ZorbelColor {
  ZorbelColorType type;
  ZorbelAntialiasLevel antialiasLevel;
  union {
    struct {
      float red; /* 0 to 255 */
      float green;
      float blue;
      float alpha; /* 255 is opaque */
    } rgb;
    struct {
      ZorbelGradientType type; /* only Linear is accepted */
      float x;                 /* direction */
      float y;
      int32_t numStops;
      ZorbelGradientStop* arrGradientStop;
    } gradient;
  } value;
} ZorbelColor;

typedef struct ZorbelSkinInfo {
  int32_t baseFontSize;
  char* baseFontFamily;
  ZorbelColor* appBarBackgroundColor;
  ZorbelColor* panelBackgroundColor;
  ZorbelColor* appBarBackgroundColorSRGB;
  ZorbelColor* panelBackgroundColorSRGB;
  ZorbelColor* systemHighlightColor;
} ZorbelSkinInfo;

typedef struct ZorbelMenuItem {
  char* menuId; /* reported back by ZorbelMenuCall */
  char* nameUtf8;
  char* extensionId;
  struct ZorbelMenuItem* submenu;
  struct ZorbelMenuItem* next;
  bool enabled;
  bool checked;
} ZorbelMenuItem;

typedef struct ZorbelWindowGeometry {
  int32_t topleftx;
  int32_t toplefty;
  int32_t width;
  int32_t height;
} ZorbelWindowGeometry;

/* A window's position (device pixels) and size, as handed to SaveWindowGeometry. */
typedef struct ZorbelWindowGeometryEx {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} ZorbelWindowGeometryEx;

typedef struct ZorbelExtensionVersion {
  int32_t major;
  int32_t minor;
  int32_t micro;
  char* text; /* "%d.%d.%d" of the three */
} ZorbelExtensionVersion;

typedef struct ZorbelVersionBound {
  int32_t major;
  int32_t minor;
  int32_t micro;
  char* special; /* "" when the bound has none */
  bool inclusive;
} ZorbelVersionBound;

typedef struct ZorbelExtensionHostInfo {
  char* title; /* host name from the manifest */
  ZorbelVersionBound lower;
  ZorbelVersionBound upper;
  char* versionStr; /* the manifest's version range text */
} ZorbelExtensionHostInfo;

/* The host-facing description of one extension; owned by the library. */
typedef struct ZorbelExtensionData {
  ZorbelExtensionPlayerType inPlayerType; /* 2: HTML */
  char* mainUTF8Path;
  char* iconPathNormal;
  char* iconPathRollOver;
  char* iconPathDisable;
  ZorbelWindowType windowType; /* one bit; 0x7fffffff for an unknown type */
  int32_t showWindowOnCreate;
  ZorbelWindowGeometry* defaultGeometry;
  ZorbelWindowGeometry* minSize;
  ZorbelWindowGeometry* maxSize;
  char* iconPathDarkNormal;
  char* iconPathDarkRollOver;
  char* menuName;
  char* extensionId;
  char* bundleId;
  ZorbelCloseExtensionType closeType;
  ZorbelExtensionVersion* version;
  char* basePath;
  bool isVendorExtension;
  int32_t hostCount;
  ZorbelExtensionHostInfo* hostList;
  int32_t hideOnClose;
} ZorbelExtensionData;

typedef struct ZorbelEvent {
  char* type;
  int32_t scope; /* ZorbelEventScope_GLOBAL or ZorbelEventScope_APPLICATION */
  char* appId;
  char* extensionId;
  char* data;
} ZorbelEvent;

/* One job; the second text is the job id. */
typedef struct ZorbelJob {
  char* text[5];
} ZorbelJob;

typedef struct ZorbelLoadExtensionOptions {
  ZorbelWindowGeometry* geometry; /* position of a modal-dialog or modeless window, or null */
  bool reserved;
} ZorbelLoadExtensionOptions;

typedef struct ZorbelStateChangeData {
  ZorbelStateChange change;
  void* reserved;
  ZorbelSkinInfo* skinInfo; /* the new skin, for ZorbelReskin */
} ZorbelStateChangeData;

/* Five capability bytes the host fills in GetHostCapabilities. */
typedef struct ZorbelHostCapabilities {
  bool EXTENDED_PANEL_MENU;
  bool EXTENDED_PANEL_ICONS;
  bool DELEGATE_FRAX_ENGINE;
  bool SUPPORT_HTML_EXTENSIONS;
  bool DISABLE_BLINKO_EXTENSIONS;
} ZorbelHostCapabilities;

/* Filled by the host in GetPanel, if it wants to hear of a panel closing. */
typedef struct ZorbelHtmlViewCallbacks {
  void (*onClose)(const char* extensionId);
} ZorbelHtmlViewCallbacks;

/* One node of the list given to ZorbelSetHtmlPanelList. */
typedef struct ZorbelHtmlPanel {
  struct ZorbelHtmlPanel* next;
  char* scriptPath; /* optional */
  ZorbelExtensionData data;
} ZorbelHtmlPanel;

/* A pointer-sized argument of the identity exports that the library passes on to the identity
 * service without reading it. */
typedef const void* ZorbelKyroValue;

/* A host window handle (HWND). */
typedef void* ZorbelWindowHandle;

/* The host's event listener: receives a copy of the event and the context given when added. */
typedef void (*ZorbelEventListener)(const ZorbelEvent* event, void* context);

/* Completion of ZorbelEvalScriptAsyncFn. */
typedef void (*ZorbelEvalScriptAsyncCompletion)(void* context, ZorbelErrorCode result, const char* resultText);

/* Host callbacks (see ZorbelHostData for the record version that carries each). */
typedef ZorbelErrorCode (*ZorbelRegisterExtensionFn)(const char* extensionId, const char* trust,
                                                     ZorbelExtensionData* data);
typedef ZorbelErrorCode (*ZorbelSetMenuFn)(const char* extensionId, const char* menuPosition,
                                           ZorbelMenuItem* firstItem);
typedef ZorbelRequestResult (*ZorbelRequestStateChangeFn)(const char* extensionId, ZorbelStateChangeData data);
typedef ZorbelErrorCode (*ZorbelAllocateEvalScriptEngineFn)(const char* engineId);
typedef ZorbelErrorCode (*ZorbelDisposeEvalScriptEngineFn)(const char* engineId);
typedef ZorbelErrorCode (*ZorbelEvalScriptFnType)(const char* engineId, const char* script, char** outResult);
typedef ZorbelErrorCode (*ZorbelUnregisterExtensionFn)(const char* extensionId);
typedef ZorbelErrorCode (*ZorbelAddScriptEngineIncludeSearchPathFn)(const char* engineId, const char* path);
typedef ZorbelErrorCode (*RemoveScriptEngineIncludeSearchPathFn)(const char* engineId, const char* path);
typedef ZorbelErrorCode (*ZorbelUpdateMenuItemFn)(const char* extensionId, const char* label, bool enabled,
                                                  bool checked);
typedef ZorbelErrorCode (*GetHostCapabilitiesFn)(ZorbelHostCapabilities* capabilities);
typedef ZorbelErrorCode (*GetPanelFn)(const char* extensionId, ZorbelWindowHandle* outWindow,
                                      ZorbelHtmlViewCallbacks* viewCallbacks);
typedef ZorbelErrorCode (*EngineAllocatedFn)(void* engine);
typedef ZorbelErrorCode (*EngineDisposedFn)(void* engine);
typedef ZorbelErrorCode (*ZorbelAllocateEvalScriptEngineTypeFn)(const char* engineId, ZorbelExtensionPlayerType type);
typedef ZorbelErrorCode (*GetCurrentKyroUserIdFn)(char** outUserId);
typedef ZorbelErrorCode (*GetAppMainWindowFn)(ZorbelWindowHandle* outWindow);
typedef ZorbelErrorCode (*ZorbelEvalScriptAsyncFnType)(const char* engineId, const char* script,
                                                       ZorbelEvalScriptAsyncCompletion completion, void* context);
typedef ZorbelErrorCode (*SetWindowTitleFn)(const char* extensionId, const char* title);
typedef ZorbelErrorCode (*GetWindowTitleFn)(const char* extensionId, char** outTitle);
typedef ZorbelErrorCode (*SaveWindowGeometryFn)(const char* extensionId, const ZorbelWindowGeometryEx* geometry);
typedef ZorbelErrorCode (*NotifyVerificationResultFn)(const char* extensionId, bool signatureVerified);
typedef bool (*GetExtensionScaleFactorFn)(const char* extensionId, float* outScaleFactor);
typedef ZorbelErrorCode (*NotifyPanelResultFn)(const char* extensionId, bool hostPanelObtained);
/* The staging flag is passed by reference (a pointer to one byte). */
typedef ZorbelErrorCode (*GetIngestEnvironmentStageFn)(bool* outIsStaging);

#ifdef __cplusplus
/* Completion of the token-source callbacks: (status, UTF-8 text). */
typedef std::function<void(int32_t, const char*)> ZorbelKyroTokenCompletion;
typedef ZorbelErrorCode (*GrendGetKyroAccessTokenAsyncFn)(const char* clientId, const char* clientSecret,
                                                          const char* scope, bool forceRefresh,
                                                          ZorbelKyroTokenCompletion completion);
typedef ZorbelErrorCode (*GrendGetKyroContinueTokenAsyncFn)(const char* targetClientId, const char* scope,
                                                            const char* redirectUri, const char* responseType,
                                                            const char* accessToken,
                                                            ZorbelKyroTokenCompletion completion);
typedef ZorbelErrorCode (*GrendGetKyroProfileAsyncFn)(const char* accessToken, bool forceRefresh,
                                                      ZorbelKyroTokenCompletion completion);
#else
/* Seen from C these three fields are opaque: C cannot build the std::function they take. */
typedef void* GrendGetKyroAccessTokenAsyncFn;
typedef void* GrendGetKyroContinueTokenAsyncFn;
typedef void* GrendGetKyroProfileAsyncFn;
#endif

/* The host-data record, first argument of ZorbelSetup: 432 bytes at version 20, zeros in every
 * field the host does not fill. A field whose minimum version (in brackets) is above `version`
 * is treated as absent. */
typedef struct ZorbelHostData {
  int32_t version;                                                 /* [0] 0 to 20 */
  char* appName;                                                   /* [0] required; also the application id */
  char* appVersion;                                                /* [0] required; numbers separated by "." */
  char* locale;                                                    /* [0] required */
  char* userInterfaceLocale;                                       /* [0] null: the same as locale */
  int32_t supportedTypes;                                          /* [0] */
  char* fraxVersion;                                               /* [0] null is read as "" */
  char* overrideManifestLocation;                                  /* [0] logged only */
  ZorbelRegisterExtensionFn ZorbelRegisterExtension;               /* [0] */
  ZorbelSetMenuFn ZorbelSetMenu;                                   /* [0] */
  ZorbelRequestStateChangeFn ZorbelRequestStateChange;             /* [0] */
  ZorbelAllocateEvalScriptEngineFn ZorbelAllocateEvalScriptEngine; /* [0] */
  ZorbelDisposeEvalScriptEngineFn ZorbelDisposeEvalScriptEngine;   /* [0] */
  ZorbelEvalScriptFnType ZorbelEvalScriptFn;                       /* [0] */
  void* unused112;
  void* reserved[5];                                                               /* never read */
  ZorbelUnregisterExtensionFn ZorbelUnregisterExtension;                           /* [0] */
  ZorbelAddScriptEngineIncludeSearchPathFn ZorbelAddScriptEngineIncludeSearchPath; /* [0] */
  RemoveScriptEngineIncludeSearchPathFn RemoveScriptEngineIncludeSearchPath;       /* [0] */
  ZorbelUpdateMenuItemFn ZorbelUpdateMenuItem;                                     /* [1] */
  GetHostCapabilitiesFn GetHostCapabilities;                                       /* [2] */
  GetPanelFn GetPanel;                                                             /* [3] */
  EngineAllocatedFn EngineAllocated;                                               /* [3] */
  EngineDisposedFn EngineDisposed;                                                 /* [3] */
  int32_t unloadOnDialogClose;                                                     /* [0] */
  ZorbelAllocateEvalScriptEngineTypeFn ZorbelAllocateEvalScriptEngineType;         /* [0] */
  char* hostLumaroHtmlEngineDirectory;                                             /* [4] */
  char* hostExtensionDirectory;                                                    /* [5] */
  char* hostStageManagerDirectory;                                                 /* [5] */
  GetCurrentKyroUserIdFn GetCurrentKyroUserId;                                     /* [5] */
  char* kyroLibPath;                                                               /* [6] logged only */
  bool reserved280;                                                                /* [8] kept, unused */
  GetAppMainWindowFn GetAppMainWindow;                                             /* [9] */
  float initialScaleFactor;                                                        /* [10] taken when > 0 */
  ZorbelEvalScriptAsyncFnType ZorbelEvalScriptAsyncFn;                             /* [11] */
  SetWindowTitleFn SetWindowTitle;                                                 /* [12] */
  GetWindowTitleFn GetWindowTitle;                                                 /* [12] */
  SaveWindowGeometryFn SaveWindowGeometry;                                         /* [12] */
  bool verificationDelegatedToEngine;                                              /* [13] */
  NotifyVerificationResultFn NotifyVerificationResult;                             /* [13] */
  void* usageSessionHandle;                                                        /* [14] */
  bool asyncEvalScriptEnabled;                                                     /* [14] */
  bool hasSystemHighlightColor;                                                    /* [15] */
  GetExtensionScaleFactorFn GetExtensionScaleFactor;                               /* [16] */
  NotifyPanelResultFn NotifyPanelResult;                                           /* [17] */
  GetIngestEnvironmentStageFn GetIngestEnvironmentStage;                           /* [18] */
  void* unused392;
  GrendGetKyroAccessTokenAsyncFn GrendGetKyroAccessTokenAsync;     /* [19] */
  GrendGetKyroContinueTokenAsyncFn GrendGetKyroContinueTokenAsync; /* [19] */
  GrendGetKyroProfileAsyncFn GrendGetKyroProfileAsync;             /* [19] */
  bool traceEnabled;                                               /* [20] */
} ZorbelHostData;

/* The newest host-data record version this library reads. */
#define ZORBEL_HOST_DATA_VERSION 20

/* Set-up and teardown. `offline` is 1 when the host is offline. 21: a second set-up; 24: an
 * invalid host-data or skin record; 46: a host-data version above 20. */
ZORBEL_API ZorbelErrorCode ZorbelSetup(ZorbelHostData* hostData, ZorbelSkinInfo* skinInfo, int32_t offline);
/* 0, or 38 when no set-up is in force. */
ZORBEL_API ZorbelErrorCode ZorbelTerminate(void);

/* Extensions. */
ZORBEL_API ZorbelErrorCode ZorbelLoadExtension(const char* extensionId);
ZORBEL_API ZorbelErrorCode ZorbelLoadExtensionEx(const char* extensionId, ZorbelLoadExtensionOptions* options);
ZORBEL_API ZorbelErrorCode ZorbelUnloadExtension(const char* extensionId);

/* Events: 0, or 1 on any failure. ZorbelDispatchEvent may be called from any thread; the event
 * is copied and delivered later on the set-up thread. */
ZORBEL_API ZorbelErrorCode ZorbelAddEventListener(const char* type, ZorbelEventListener listener, void* context);
ZORBEL_API ZorbelErrorCode ZorbelRemoveEventListener(const char* type, ZorbelEventListener listener, void* context);
ZORBEL_API ZorbelErrorCode ZorbelDispatchEvent(ZorbelEvent* event);

/* Menus and state. */
ZORBEL_API ZorbelErrorCode ZorbelFlyoutMenuOpened(const char* extensionId);
ZORBEL_API ZorbelErrorCode ZorbelFlyoutMenuClosed(const char* extensionId);
ZORBEL_API ZorbelErrorCode ZorbelMenuCall(const char* extensionId, const char* menuId);
ZORBEL_API ZorbelErrorCode ZorbelNotifyStateChange(const char* extensionId, ZorbelStateChangeData* change);
ZORBEL_API ZorbelErrorCode ZorbelSetScaleFactor(float scaleFactor);

/* Host-supplied HTML panels. Every node whose data asks for a Panel (windowType 1) with an
 * existing ".html" or ".htm" page becomes a panel extension registered with the host, with an
 * item in the host-panel menu that is then given to ZorbelSetMenu; it replaces the panels of
 * the previous list. The list is read during the call only, each node once. 24: a null list;
 * 52: a host panel is loaded (nothing changes); 25: no node qualified (the previous panels
 * stay); 23: the host refused the menu. */
ZORBEL_API ZorbelErrorCode ZorbelSetHtmlPanelList(const char* menuPosition, ZorbelHtmlPanel* panels);

/* Identity. Each export passes its arguments unchanged to the operation of the same name of
 * the identity service, a component outside this library that the host may supply; the
 * export returns the operation's result. 65535 when no identity service is registered or it
 * fails otherwise; 156 before set-up or for a failure it reports with a code, 2 for an
 * invalid-argument failure (24). An empty endpoint is passed on as null. */
ZORBEL_API int32_t ZorbelKyroConnect(const char* extensionId, char** outReference);
ZORBEL_API int32_t ZorbelKyroConnectWithEndpoint(const char* extensionId, const char* endpoint, char** outReference);
ZORBEL_API int32_t ZorbelKyroDisconnect(const char* extensionId, const char* kyroRef);
ZORBEL_API int32_t ZorbelKyroFetchAccounts(const char* extensionId, const char* kyroRef, const char* clientId,
                                           char** outAccounts);
ZORBEL_API int32_t ZorbelKyroFetchAccessTokenWithStatus(ZorbelKyroValue value1, ZorbelKyroValue value2,
                                                        ZorbelKyroValue value3, ZorbelKyroValue value4,
                                                        ZorbelKyroValue value5, ZorbelKyroValue value6,
                                                        ZorbelKyroValue value7, ZorbelKyroValue value8);
ZORBEL_API int32_t ZorbelKyroFetchAccessToken(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                                              ZorbelKyroValue value4, ZorbelKyroValue value5, ZorbelKyroValue value6,
                                              ZorbelKyroValue value7, ZorbelKyroValue value8);
ZORBEL_API int32_t ZorbelKyroFetchContinueToken(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                                                ZorbelKyroValue value4, ZorbelKyroValue value5, ZorbelKyroValue value6,
                                                ZorbelKyroValue value7, ZorbelKyroValue value8, ZorbelKyroValue value9);
ZORBEL_API int32_t ZorbelKyroSetProxyCredentials(const char* extensionId, const char* proxyUsername,
                                                 const char* proxyPassword);
ZORBEL_API int32_t ZorbelKyroLogoutUser(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                                        ZorbelKyroValue value4, ZorbelKyroValue value5);
ZORBEL_API int32_t ZorbelKyroFetchUserProfileData(const char* extensionId, const char* kyroRef,
                                                  const char* userAccountGuid, char** outProfile);
ZORBEL_API int32_t ZorbelKyroAttemptSSOJumpWorkflows(ZorbelKyroValue value1, ZorbelKyroValue value2, bool openBrowser,
                                                     ZorbelKyroValue value4, ZorbelKyroValue value5,
                                                     ZorbelKyroValue value6, ZorbelKyroValue value7,
                                                     ZorbelKyroValue value8, ZorbelKyroValue value9,
                                                     ZorbelKyroValue value10, ZorbelKyroValue value11,
                                                     ZorbelKyroValue value12, ZorbelKyroValue value13);

/* Jobs and diagnostics. ZorbelGetVersion works without set-up. */
ZORBEL_API void ZorbelGetVersion(int32_t* major, int32_t* minor, int32_t* micro);
ZORBEL_API ZorbelErrorCode ZorbelGetJobs(ZorbelJob*** outJobs);
ZORBEL_API ZorbelErrorCode ZorbelPurgeJobs(ZorbelJob** jobs);
/* `buffer` has 4096 bytes; it receives the dump file's full path. 25 when the path was cut. */
ZORBEL_API ZorbelErrorCode ZorbelDumpInstallationInfo(char* buffer);

/* Exports without effect, kept for hosts that call them. */
ZORBEL_API ZorbelErrorCode ZorbelExtensionCall(void* unused);
ZORBEL_API ZorbelErrorCode ZorbelSetBlinkoPanelList(void* unused);
ZORBEL_API ZorbelErrorCode ZorbelRequestUrl(void* unused);

/* Aliases of the Zorbel-prefixed exports. */
ZORBEL_API ZorbelErrorCode AddEventListener(const char* type, ZorbelEventListener listener, void* context);
ZORBEL_API ZorbelErrorCode DispatchEvent(ZorbelEvent* event);
ZORBEL_API ZorbelErrorCode LoadExtension(const char* extensionId);
ZORBEL_API ZorbelErrorCode LoadExtensionEx(const char* extensionId, ZorbelLoadExtensionOptions* options);
ZORBEL_API ZorbelErrorCode RemoveEventListener(const char* type, ZorbelEventListener listener, void* context);
ZORBEL_API ZorbelErrorCode UnloadExtension(const char* extensionId);

#ifdef __cplusplus
} /* extern "C" */

/* Fills `logs` with the recent-log buffer's text, which stays in the buffer. May be called from
 * any thread. */
extern "C" ZORBEL_API ZorbelErrorCode ZorbelCollectRecentLogs(std::string& logs);
#endif

#endif /* ZORBEL_H */
