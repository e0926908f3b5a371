// The local RPC client: string bindings, binding handles and calls.
//
// A binding keeps the connections of its finished calls for the next ones, so a call costs
// one message each way. A kept connection that the server retired meanwhile (it stopped) is
// seen closed, or answers the call with a goodbye saying it did not run it; a new connection
// then finds the server that listens now, or none. A connection that fails otherwise after
// the call was sent fails the call, which is never sent again: the server may have run it.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Internal.h"
#include "LocalSocket.h"
#include "RpcWire.h"
#include "win32posix/rpc.h"

namespace win32posix::rpc {
namespace {

constexpr char16_t kPrefix[] = u"ncalrpc:";

struct Binding {
  std::string endpoint;
  std::mutex lock;
  std::vector<int> idle;
  ~Binding() {
    for (int connection : idle) close(connection);
  }
};

// Whether a kept connection is still open: a server that stopped or ended has closed it,
// which shows as the end of the stream before anything is sent.
bool StillOpen(int connection) {
  pollfd polled{connection, POLLIN, 0};
  int result;
  while ((result = poll(&polled, 1, 0)) < 0 && errno == EINTR) {
  }
  return result == 0;
}

// A kept connection that is still open (`*kept`), else a new one; -1 when no server listens.
int TakeConnection(Binding* binding, bool* kept) {
  *kept = true;
  for (;;) {
    int connection = -1;
    {
      std::lock_guard<std::mutex> held(binding->lock);
      if (binding->idle.empty()) break;
      connection = binding->idle.back();
      binding->idle.pop_back();
    }
    if (StillOpen(connection)) return connection;
    close(connection);
  }
  *kept = false;
  int folder = OpenRuntimeFolder(kEndpointFolder, false);
  if (folder < 0) return -1;
  int connection = ConnectAt(folder, binding->endpoint);
  close(folder);
  return connection;
}

// One exchange. A call is sent again (over a new connection) only when the server said it did
// not run it: a server that stopped answers RPC_S_SERVER_UNAVAILABLE on the connections it
// keeps no more, instead of a reply.
RPC_STATUS Exchange(Binding* binding, const std::vector<uint8_t>& call, const Win32PosixRpcProcedure& procedure,
                    CallOutputs* outputs, RPC_STATUS* serverStatus) {
  for (;;) {
    bool kept = false;
    int connection = TakeConnection(binding, &kept);
    if (connection < 0) return RPC_S_SERVER_UNAVAILABLE;
    std::vector<uint8_t> reply;
    // A server that closed its end may have said goodbye first: read that even when sending failed.
    bool sent = SendFrame(connection, call.data(), call.size());
    if (!ReceiveFrame(connection, &reply, kMaxMessageBytes, -1)) {
      close(connection);
      return RPC_S_CALL_FAILED;
    }
    if (!DecodeReply(reply.data(), reply.size(), procedure.kinds, procedure.kindCount, serverStatus, outputs)) {
      close(connection);
      return RPC_S_PROTOCOL_ERROR;
    }
    if (*serverStatus == RPC_S_SERVER_UNAVAILABLE) {
      close(connection);
      if (kept) continue;
      return RPC_S_SERVER_UNAVAILABLE;
    }
    if (!sent) {
      FreeOutputs(outputs);
      close(connection);
      return RPC_S_CALL_FAILED;
    }
    std::lock_guard<std::mutex> held(binding->lock);
    binding->idle.push_back(connection);
    return RPC_S_OK;
  }
}

}  // namespace
}  // namespace win32posix::rpc

using namespace win32posix;
using namespace win32posix::rpc;

RPC_STATUS WINAPI RpcStringBindingComposeW(RPC_WSTR objectUuid, RPC_WSTR protseq, RPC_WSTR networkAddress,
                                           RPC_WSTR endpoint, RPC_WSTR options, RPC_WSTR* stringBinding) {
  auto empty = [](RPC_WSTR text) { return text == nullptr || text[0] == 0; };
  if (stringBinding == nullptr || !empty(objectUuid) || !empty(networkAddress) || !empty(options))
    return RPC_S_INVALID_ARG;
  if (protseq == nullptr || std::u16string(protseq) != u"ncalrpc") return RPC_S_PROTSEQ_NOT_SUPPORTED;
  if (endpoint == nullptr || !IsValidEndpointName(Utf8FromUtf16(endpoint))) return RPC_S_INVALID_ENDPOINT_FORMAT;
  std::u16string text = std::u16string(kPrefix) + u"[" + endpoint + u"]";
  auto* copy = static_cast<WCHAR*>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return RPC_S_OUT_OF_MEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *stringBinding = copy;
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* text) {
  if (text == nullptr) return RPC_S_INVALID_ARG;
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcBindingFromStringBindingW(RPC_WSTR stringBinding, RPC_BINDING_HANDLE* binding) {
  if (stringBinding == nullptr || binding == nullptr) return RPC_S_INVALID_ARG;
  std::u16string text(stringBinding);
  const std::u16string prefix(kPrefix);
  if (text.compare(0, prefix.size(), prefix) != 0) return RPC_S_PROTSEQ_NOT_SUPPORTED;
  if (text.size() < prefix.size() + 2 || text[prefix.size()] != u'[' || text.back() != u']')
    return RPC_S_INVALID_STRING_BINDING;
  std::string endpoint = Utf8FromUtf16(text.data() + prefix.size() + 1, text.size() - prefix.size() - 2);
  if (!IsValidEndpointName(endpoint)) return RPC_S_INVALID_ENDPOINT_FORMAT;
  auto* made = new (std::nothrow) Binding;
  if (made == nullptr) return RPC_S_OUT_OF_MEMORY;
  made->endpoint = endpoint;
  *binding = made;
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcBindingFree(RPC_BINDING_HANDLE* binding) {
  if (binding == nullptr || *binding == nullptr) return RPC_S_INVALID_BINDING;
  delete static_cast<Binding*>(*binding);
  *binding = nullptr;
  return RPC_S_OK;
}

RPC_STATUS WINAPI Win32PosixRpcCall(RPC_BINDING_HANDLE handle, const Win32PosixRpcInterface* description,
                                    uint32_t procedure, Win32PosixRpcArgument* arguments, uint32_t argumentCount) {
  if (handle == nullptr) return RPC_S_INVALID_BINDING;
  if (description == nullptr) return RPC_S_INVALID_ARG;
  if (procedure >= description->procedureCount) return RPC_S_PROCNUM_OUT_OF_RANGE;
  const Win32PosixRpcProcedure& signature = description->procedures[procedure];
  RPC_STATUS status = CheckArguments(signature, arguments, argumentCount);
  if (status != RPC_S_OK) return status;
  std::vector<uint8_t> call;
  EncodeCall(*description, procedure, arguments, argumentCount, &call);
  if (call.size() > kMaxMessageBytes) return RPC_S_INVALID_ARG;
  auto* binding = static_cast<Binding*>(handle);
  CallOutputs outputs;
  RPC_STATUS serverStatus = RPC_S_OK;
  status = Exchange(binding, call, signature, &outputs, &serverStatus);
  if (status != RPC_S_OK) return status;
  if (serverStatus != RPC_S_OK) return serverStatus;
  size_t texts = 0, numbers = 0, smalls = 0;
  for (uint32_t i = 0; i < argumentCount; ++i) {
    switch (arguments[i].kind) {
      case WIN32POSIX_RPC_OUT_STRING:
        *arguments[i].value.outText = outputs.texts[texts++];
        break;
      case WIN32POSIX_RPC_OUT_LONG:
        *arguments[i].value.outNumber = outputs.numbers[numbers++];
        break;
      case WIN32POSIX_RPC_OUT_SMALL:
        *arguments[i].value.outSmall = outputs.smalls[smalls++];
        break;
      default:
        break;
    }
  }
  return RPC_S_OK;
}
