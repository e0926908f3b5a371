// The exported identity functions: each passes its arguments unchanged to the operation of the
// same name of the identity service, which comes from outside the library (see KyroExport.h
// for the results). Host thread.
#include "IZorbel.h"
#include "KyroExport.h"
#include "Services/Zorbel/IKyroService.h"
#include "ZorbelState.h"

using quaxo::services::zorbel::IKyroService;

namespace {

// Common path of the identity exports: it hands RunKyroExport the export's name, whether a core
// exists, a way to fetch the service, and the call to make on it. The getter dereferences the core
// without a test of its own, so it may run only when the flag is true. The core is not retained,
// which is why these exports belong to the host thread.
int32_t KyroExport(const char* name, const quaxo::internal::KyroServiceCall& call) {
  quaxo::internal::IZorbel* core = quaxo::internal::CurrentCore();
  return quaxo::internal::RunKyroExport(
      name, core != nullptr, [core](IKyroService** out) { core->GetKyroService(out); }, call);
}

using V = ZorbelKyroValue;

}  // namespace

// The lambda borrows the parameters by reference, here and in the exports below, so the service
// call has to be finished when KyroExport returns.
extern "C" ZORBEL_API int32_t ZorbelKyroConnect(const char* extensionId, char** outReference) {
  return KyroExport("ZorbelKyroConnect",
                    [&](IKyroService* service) { return service->Connect(extensionId, outReference); });
}

extern "C" ZORBEL_API int32_t ZorbelKyroConnectWithEndpoint(const char* extensionId, const char* endpoint,
                                                            char** outReference) {
  return KyroExport("ZorbelKyroConnectWithEndpoint", [&](IKyroService* service) {
    // The one argument in this file that is changed on its way: an empty endpoint becomes null, so
    // the service sees "" and a missing endpoint as the same thing, while "stage" would pass as it
    // is. The null test must come first, because the second test reads the first character.
    const char* given = endpoint != nullptr && *endpoint == '\0' ? nullptr : endpoint;
    return service->ConnectWithEndpoint(extensionId, given, outReference);
  });
}

// Neither string is checked here; a null reaches the service as null.
extern "C" ZORBEL_API int32_t ZorbelKyroDisconnect(const char* extensionId, const char* kyroRef) {
  return KyroExport("ZorbelKyroDisconnect",
                    [&](IKyroService* service) { return service->Disconnect(extensionId, kyroRef); });
}

extern "C" ZORBEL_API int32_t ZorbelKyroFetchAccounts(const char* extensionId, const char* kyroRef,
                                                      const char* clientId, char** outAccounts) {
  return KyroExport("ZorbelKyroFetchAccounts", [&](IKyroService* service) {
    return service->FetchAccounts(extensionId, kyroRef, clientId, outAccounts);
  });
}

// The eight values are handed on by position and not interpreted. They share one type, so the
// compiler would not notice two of them being swapped.
extern "C" ZORBEL_API int32_t ZorbelKyroFetchAccessTokenWithStatus(V a, V b, V c, V d, V e, V f, V g, V h) {
  return KyroExport("ZorbelKyroFetchAccessTokenWithStatus",
                    [&](IKyroService* service) { return service->FetchAccessTokenWithStatus(a, b, c, d, e, f, g, h); });
}

// Takes the same parameters as the export above, so only the method name in the lambda tells the
// two apart.
extern "C" ZORBEL_API int32_t ZorbelKyroFetchAccessToken(V a, V b, V c, V d, V e, V f, V g, V h) {
  return KyroExport("ZorbelKyroFetchAccessToken",
                    [&](IKyroService* service) { return service->FetchAccessToken(a, b, c, d, e, f, g, h); });
}

// Nine values, one more than the two token exports above.
extern "C" ZORBEL_API int32_t ZorbelKyroFetchContinueToken(V a, V b, V c, V d, V e, V f, V g, V h, V i) {
  return KyroExport("ZorbelKyroFetchContinueToken",
                    [&](IKyroService* service) { return service->FetchContinueToken(a, b, c, d, e, f, g, h, i); });
}

// Only the export's name is given to KyroExport as text; the user name and password go nowhere but
// into the service call.
extern "C" ZORBEL_API int32_t ZorbelKyroSetProxyCredentials(const char* extensionId, const char* proxyUsername,
                                                            const char* proxyPassword) {
  return KyroExport("ZorbelKyroSetProxyCredentials", [&](IKyroService* service) {
    return service->SetProxyCredentials(extensionId, proxyUsername, proxyPassword);
  });
}

extern "C" ZORBEL_API int32_t ZorbelKyroLogoutUser(V a, V b, V c, V d, V e) {
  return KyroExport("ZorbelKyroLogoutUser", [&](IKyroService* service) { return service->LogoutUser(a, b, c, d, e); });
}

extern "C" ZORBEL_API int32_t ZorbelKyroFetchUserProfileData(const char* extensionId, const char* kyroRef,
                                                             const char* userAccountGuid, char** outProfile) {
  return KyroExport("ZorbelKyroFetchUserProfileData", [&](IKyroService* service) {
    return service->FetchUserProfileData(extensionId, kyroRef, userAccountGuid, outProfile);
  });
}

// The third parameter is a real bool among values of type V and takes the place of the letter c.
// It has to stay third, since the service receives all thirteen by position.
extern "C" ZORBEL_API int32_t ZorbelKyroAttemptSSOJumpWorkflows(V a, V b, bool openBrowser, V d, V e, V f, V g, V h,
                                                                V i, V j, V k, V l, V m) {
  return KyroExport("ZorbelKyroAttemptSSOJumpWorkflows", [&](IKyroService* service) {
    return service->AttemptSSOJumpWorkflows(a, b, openBrowser, d, e, f, g, h, i, j, k, l, m);
  });
}
