// The local RPC client: string bindings, binding handles and calls.
//
// A binding keeps the connections of its finished calls for the next ones, so a call costs
// one message each way. A kept connection that the server closed meanwhile (it stopped, or
// ended) fails before any reply byte arrives; the call then goes once more over a new
// connection, which finds the server that listens now, or none.
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Internal.h"
#include "RpcTransport.h"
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

void DropKept(Binding* binding) {
  std::lock_guard<std::mutex> held(binding->lock);
  for (int connection : binding->idle) close(connection);
  binding->idle.clear();
}

// One exchange over a kept connection or a new one. `*retry` when a kept one turned out closed.
RPC_STATUS Exchange(Binding* binding, bool useKept, const std::vector<uint8_t>& call, const Win32PosixRpcProcedure& procedure,
                    CallOutputs* outputs, RPC_STATUS* serverStatus, bool* retry) {
  *retry = false;
  int connection = -1;
  if (useKept) {
    std::lock_guard<std::mutex> held(binding->lock);
    if (!binding->idle.empty()) {
      connection = binding->idle.back();
      binding->idle.pop_back();
    }
  }
  bool kept = connection >= 0;
  if (!kept) connection = ConnectTo(binding->endpoint);
  if (connection < 0) return RPC_S_SERVER_UNAVAILABLE;
  std::vector<uint8_t> reply;
  bool nothingRead = true;
  if (!SendMessage(connection, call) || !ReceiveMessage(connection, kMaxMessageBytes, &reply, &nothingRead)) {
    close(connection);
    if (kept && nothingRead) {
      *retry = true;
      return RPC_S_OK;
    }
    return RPC_S_CALL_FAILED;
  }
  if (!DecodeReply(reply.data(), reply.size(), procedure.kinds, procedure.kindCount, serverStatus, outputs)) {
    close(connection);
    return RPC_S_PROTOCOL_ERROR;
  }
  std::lock_guard<std::mutex> held(binding->lock);
  binding->idle.push_back(connection);
  return RPC_S_OK;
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
  bool retry = false;
  status = Exchange(binding, true, call, signature, &outputs, &serverStatus, &retry);
  if (retry) {
    // The other kept connections were closed by the same server.
    DropKept(binding);
    status = Exchange(binding, false, call, signature, &outputs, &serverStatus, &retry);
  }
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
