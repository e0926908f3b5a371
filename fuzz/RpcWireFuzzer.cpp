// The platform layer's local RPC reader: the call a server reads from a client (DecodeCall)
// and the reply a client reads from a server (DecodeReply), both another process's bytes.
//
// Input: a first byte whose low bit chooses the reader. A call is the rest of the input. A
// reply is preceded by a count byte and that many bytes naming the output kinds the client
// expects (each taken modulo the three output kinds).
//
// Properties: reading refuses or accepts without a fault; an accepted call gives arguments of
// the kinds it names, and writing those arguments again gives the same bytes (one encoding
// per call); an accepted reply written again from what was read gives the same bytes; every
// string read is owned and freed exactly once (the sanitizers see any leak or double free).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "RpcWire.h"

namespace {

using zorbel::fuzz::Check;
using namespace win32posix::rpc;

void ReadCall(const uint8_t* data, size_t size) {
  DecodedCall call;
  if (!DecodeCall(data, size, &call)) return;
  Check(call.kinds.size() == call.values.size(), "a value per kind");
  std::vector<const char*> arrays;
  CallOutputs outputs;
  std::vector<Win32PosixRpcArgument> arguments = ArgumentsFor(call, &arrays, &outputs);
  for (size_t i = 0; i < arguments.size(); ++i) {
    Check(arguments[i].kind == call.kinds[i], "an argument of another kind");
    if (arguments[i].kind == WIN32POSIX_RPC_IN_STRING)
      Check(std::strlen(arguments[i].value.text) == call.values[i].text.size(), "a string with a zero byte");
  }
  Win32PosixRpcInterface description{call.uuid, call.versionMajor, call.versionMinor, nullptr, 0};
  std::vector<uint8_t> written;
  EncodeCall(description, call.procedure, arguments.data(), static_cast<uint32_t>(arguments.size()), &written);
  Check(written.size() == size && std::memcmp(written.data(), data, size) == 0, "the call is written otherwise");
  FreeOutputs(&outputs);
}

void ReadReply(const uint8_t* data, size_t size) {
  if (size == 0) return;
  size_t count = data[0];
  if (count > size - 1) return;
  std::vector<Win32PosixRpcKind> kinds;
  for (size_t i = 0; i < count; ++i)
    kinds.push_back(static_cast<Win32PosixRpcKind>(WIN32POSIX_RPC_OUT_STRING + data[1 + i] % 3));
  data += 1 + count;
  size -= 1 + count;
  RPC_STATUS status = -1;
  CallOutputs outputs;
  if (!DecodeReply(data, size, kinds.data(), static_cast<uint32_t>(kinds.size()), &status, &outputs)) {
    Check(status == -1 && outputs.texts.empty(), "a refused reply left outputs");
    return;
  }
  std::vector<uint8_t> written;
  EncodeReply(status, kinds, outputs, &written);
  Check(written.size() == size && std::memcmp(written.data(), data, size) == 0, "the reply is written otherwise");
  FreeOutputs(&outputs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    ReadReply(data + 1, size - 1);
  else
    ReadCall(data + 1, size - 1);
  return 0;
}
