/*
 * Turns a procedure call and its reply into bytes and back. The calling side runs CheckArguments,
 * then EncodeCall; the serving side runs DecodeCall, lets ArgumentsFor build an argument list for
 * the routine, and answers with EncodeReply, which DecodeReply reads. Integers are little-endian,
 * and strings are a 4-byte length plus their bytes. Outputs sit in one vector per type without an
 * index on the wire, so ArgumentsFor, EncodeReply and DecodeReply must walk the same kinds in the
 * same order.
 */
#include "RpcWire.h"

#include <cstdlib>
#include <cstring>

namespace win32posix::rpc {
namespace {

// The two marks differ in the last byte, so a call handed to DecodeReply, or a reply to
// DecodeCall, fails at once.
constexpr uint8_t kCallMagic[4] = {'Z', 'R', 'P', 'C'};
constexpr uint8_t kReplyMagic[4] = {'Z', 'R', 'P', 'R'};

// 300 is written as 2C 01 00 00, whatever the host's byte order.
void PutU32(uint32_t value, std::vector<uint8_t>* out) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}
void PutU16(uint16_t value, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}
// The final zero is not sent: "abc" takes 7 bytes, 03 00 00 00 and the three letters. The text
// must not be null.
void PutString(const char* text, std::vector<uint8_t>* out) {
  size_t length = std::strlen(text);
  PutU32(static_cast<uint32_t>(length), out);
  out->insert(out->end(), text, text + length);
}
// Written field by field rather than copied whole, so host byte order does not matter. The 4 + 2 +
// 2 + 8 bytes are the 16 that DecodeCall takes in one piece.
void PutUuid(const UUID& uuid, std::vector<uint8_t>* out) {
  PutU32(uuid.Data1, out);
  PutU16(uuid.Data2, out);
  PutU16(uuid.Data3, out);
  out->insert(out->end(), uuid.Data4, uuid.Data4 + 8);
}

// Reads from a byte range; every read fails once the range is short.
class Reader {
 public:
  // Borrows the range: pointers handed out by Bytes are good only as long as the caller's data.
  Reader(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  // Comparing the count with what is left, instead of adding it to the pointer first, keeps a huge
  // count from overflowing. A failed read consumes nothing.
  bool Bytes(size_t count, const uint8_t** at) {
    if (count > left_) return false;
    *at = data_;
    data_ += count;
    left_ -= count;
    return true;
  }
  bool U8(uint8_t* value) {
    const uint8_t* at;
    if (!Bytes(1, &at)) return false;
    *value = at[0];
    return true;
  }
  bool U16(uint16_t* value) {
    const uint8_t* at;
    if (!Bytes(2, &at)) return false;
    *value = static_cast<uint16_t>(at[0] | at[1] << 8);
    return true;
  }
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would run
  // into the sign bit.
  bool U32(uint32_t* value) {
    const uint8_t* at;
    if (!Bytes(4, &at)) return false;
    *value = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
             static_cast<uint32_t>(at[3]) << 24;
    return true;
  }
  // A string holds no zero byte: the routine gets it as a C string.
  bool String(std::string* text) {
    uint32_t length;
    const uint8_t* at;
    // Bytes checks the length against the range before the string allocates anything.
    if (!U32(&length) || !Bytes(length, &at)) return false;
    if (std::memchr(at, 0, length) != nullptr) return false;
    text->assign(reinterpret_cast<const char*>(at), length);
    return true;
  }
  bool Magic(const uint8_t (&magic)[4]) {
    const uint8_t* at;
    return Bytes(4, &at) && std::memcmp(at, magic, 4) == 0;
  }
  size_t Left() const { return left_; }

 private:
  const uint8_t* data_;
  size_t left_;
};

}  // namespace

// Relies on the enum's values running without gaps from IN_STRING to OUT_SMALL; a new kind outside
// that range would be refused by DecodeCall.
bool IsKnownKind(uint8_t kind) { return kind >= WIN32POSIX_RPC_IN_STRING && kind <= WIN32POSIX_RPC_OUT_SMALL; }

// Holds only while every output kind is declared from OUT_STRING on and every input kind before
// it.
bool IsOutputKind(Win32PosixRpcKind kind) { return kind >= WIN32POSIX_RPC_OUT_STRING; }

// Makes sure EncodeCall can follow the pointers it is given. The first argument that fails decides
// the status.
RPC_STATUS CheckArguments(const Win32PosixRpcProcedure& procedure, const Win32PosixRpcArgument* arguments,
                          uint32_t count) {
  // A procedure without parameters may come with a null argument list.
  if (count != procedure.kindCount || (count > 0 && arguments == nullptr)) return RPC_S_INVALID_ARG;
  for (uint32_t i = 0; i < count; ++i) {
    const Win32PosixRpcArgument& argument = arguments[i];
    if (argument.kind != procedure.kinds[i]) return RPC_S_INVALID_ARG;
    switch (argument.kind) {
      case WIN32POSIX_RPC_IN_STRING:
        if (argument.value.text == nullptr) return RPC_X_NULL_REF_POINTER;
        break;
      case WIN32POSIX_RPC_IN_STRINGS:
        // EncodeCall sends the count as unsigned, so a negative one must stop here. Null items
        // inside the array are allowed, since each travels with a presence byte.
        if (argument.value.texts.count < 0) return RPC_X_INVALID_BOUND;
        if (argument.value.texts.count > 0 && argument.value.texts.items == nullptr) return RPC_X_NULL_REF_POINTER;
        break;
      case WIN32POSIX_RPC_OUT_STRING:
        if (argument.value.outText == nullptr) return RPC_X_NULL_REF_POINTER;
        break;
      case WIN32POSIX_RPC_OUT_LONG:
        if (argument.value.outNumber == nullptr) return RPC_X_NULL_REF_POINTER;
        break;
      case WIN32POSIX_RPC_OUT_SMALL:
        if (argument.value.outSmall == nullptr) return RPC_X_NULL_REF_POINTER;
        break;
      default:
        break;
    }
  }
  return RPC_S_OK;
}

// Expects arguments that passed CheckArguments and repeats none of its tests. The fixed part is 4
// + 16 + 2 + 2 + 4 + 1 = 29 bytes, then come one byte per kind and the input values. A call with
// the single string "abc" takes 29 + 1 + 7 = 37 bytes.
void EncodeCall(const Win32PosixRpcInterface& description, uint32_t procedure, const Win32PosixRpcArgument* arguments,
                uint32_t count, std::vector<uint8_t>* out) {
  out->insert(out->end(), kCallMagic, kCallMagic + 4);
  PutUuid(description.uuid, out);
  PutU16(description.versionMajor, out);
  PutU16(description.versionMinor, out);
  PutU32(procedure, out);
  // The count has one byte on the wire, and DecodeCall accepts at most kMaxKinds.
  out->push_back(static_cast<uint8_t>(count));
  // All kinds precede all values. An output appears only here, as its kind, so the server knows to
  // make room for it.
  for (uint32_t i = 0; i < count; ++i) out->push_back(arguments[i].kind);
  for (uint32_t i = 0; i < count; ++i) {
    const Win32PosixRpcArgument& argument = arguments[i];
    switch (argument.kind) {
      case WIN32POSIX_RPC_IN_STRING:
        PutString(argument.value.text, out);
        break;
      case WIN32POSIX_RPC_IN_LONG:
        PutU32(static_cast<uint32_t>(argument.value.number), out);
        break;
      case WIN32POSIX_RPC_IN_SMALL:
        out->push_back(static_cast<uint8_t>(argument.value.small));
        break;
      case WIN32POSIX_RPC_IN_STRINGS:
        PutU32(static_cast<uint32_t>(argument.value.texts.count), out);
        for (int32_t item = 0; item < argument.value.texts.count; ++item) {
          const char* text = argument.value.texts.items[item];
          // The presence byte keeps null apart from "": null is 00, while "" is 01 00 00 00 00.
          out->push_back(text == nullptr ? 0 : 1);
          if (text != nullptr) PutString(text, out);
        }
        break;
      default:
        break;
    }
  }
}

// On false, `call` may be partly filled and must not be used.
bool DecodeCall(const uint8_t* data, size_t size, DecodedCall* call) {
  Reader reader(data, size);
  const uint8_t* uuid;
  uint8_t kindCount;
  if (!reader.Magic(kCallMagic) || !reader.Bytes(16, &uuid) || !reader.U16(&call->versionMajor) ||
      !reader.U16(&call->versionMinor) || !reader.U32(&call->procedure) || !reader.U8(&kindCount))
    return false;
  call->uuid.Data1 = static_cast<uint32_t>(uuid[0]) | static_cast<uint32_t>(uuid[1]) << 8 |
                     static_cast<uint32_t>(uuid[2]) << 16 | static_cast<uint32_t>(uuid[3]) << 24;
  call->uuid.Data2 = static_cast<uint16_t>(uuid[4] | uuid[5] << 8);
  call->uuid.Data3 = static_cast<uint16_t>(uuid[6] | uuid[7] << 8);
  std::memcpy(call->uuid.Data4, uuid + 8, 8);
  // Checked before any kind is read, which bounds both vectors below.
  if (kindCount > kMaxKinds) return false;
  call->kinds.clear();
  for (uint8_t i = 0; i < kindCount; ++i) {
    uint8_t kind;
    if (!reader.U8(&kind) || !IsKnownKind(kind)) return false;
    call->kinds.push_back(static_cast<Win32PosixRpcKind>(kind));
  }
  // Outputs get an unused Value as well, so values[i] belongs to kinds[i] throughout.
  call->values.assign(kindCount, DecodedCall::Value());
  for (uint8_t i = 0; i < kindCount; ++i) {
    DecodedCall::Value& value = call->values[i];
    switch (call->kinds[i]) {
      case WIN32POSIX_RPC_IN_STRING:
        if (!reader.String(&value.text)) return false;
        break;
      case WIN32POSIX_RPC_IN_LONG: {
        uint32_t number;
        if (!reader.U32(&number)) return false;
        // Restores the sign that EncodeCall cast away: FF FF FF FF becomes -1.
        value.number = static_cast<int32_t>(number);
        break;
      }
      case WIN32POSIX_RPC_IN_SMALL: {
        uint8_t small;
        if (!reader.U8(&small)) return false;
        value.small = static_cast<int8_t>(small);
        break;
      }
      case WIN32POSIX_RPC_IN_STRINGS: {
        uint32_t count;
        // Every item takes at least one byte, so the count cannot promise more than is left.
        if (!reader.U32(&count) || count > INT32_MAX || count > reader.Left()) return false;
        value.texts.reserve(count);
        for (uint32_t item = 0; item < count; ++item) {
          uint8_t present;
          if (!reader.U8(&present) || present > 1) return false;
          if (present == 0) {
            // An empty optional stands for a null item; ArgumentsFor turns it back into a null
            // pointer.
            value.texts.emplace_back();
            continue;
          }
          std::string text;
          if (!reader.String(&text)) return false;
          value.texts.emplace_back(std::move(text));
        }
        break;
      }
      default:
        break;
    }
  }
  // Bytes left over mean the kinds and values do not match, so the whole call is refused.
  return reader.Left() == 0;
}

// Works in two passes: count what each vector must hold, then size them and hand out pointers. The
// arguments own nothing; they point into `call`, `arrayStorage` and `outputs`, which must stay
// alive and keep their size while the arguments are in use.
std::vector<Win32PosixRpcArgument> ArgumentsFor(const DecodedCall& call, std::vector<const char*>* arrayStorage,
                                                CallOutputs* outputs) {
  size_t arrayItems = 0, texts = 0, numbers = 0, smalls = 0;
  for (size_t i = 0; i < call.kinds.size(); ++i) {
    switch (call.kinds[i]) {
      case WIN32POSIX_RPC_IN_STRINGS:
        arrayItems += call.values[i].texts.size();
        break;
      case WIN32POSIX_RPC_OUT_STRING:
        ++texts;
        break;
      case WIN32POSIX_RPC_OUT_LONG:
        ++numbers;
        break;
      case WIN32POSIX_RPC_OUT_SMALL:
        ++smalls;
        break;
      default:
        break;
    }
  }
  // Sized before any pointer into them is taken.
  arrayStorage->assign(arrayItems, nullptr);
  // Outputs start as null or zero, so one that the routine leaves unset still has a defined value
  // for EncodeReply.
  outputs->texts.assign(texts, nullptr);
  outputs->numbers.assign(numbers, 0);
  outputs->smalls.assign(smalls, 0);
  std::vector<Win32PosixRpcArgument> arguments(call.kinds.size());
  size_t item = 0;
  // The totals now become the next free slots. For OUT_LONG, OUT_STRING, OUT_LONG, the second long
  // gets numbers[1] and the string texts[0].
  texts = numbers = smalls = 0;
  for (size_t i = 0; i < call.kinds.size(); ++i) {
    Win32PosixRpcArgument& argument = arguments[i];
    const DecodedCall::Value& value = call.values[i];
    argument.kind = call.kinds[i];
    switch (argument.kind) {
      case WIN32POSIX_RPC_IN_STRING:
        argument.value.text = value.text.c_str();
        break;
      case WIN32POSIX_RPC_IN_LONG:
        argument.value.number = value.number;
        break;
      case WIN32POSIX_RPC_IN_SMALL:
        argument.value.small = value.small;
        break;
      case WIN32POSIX_RPC_IN_STRINGS:
        argument.value.texts.count = static_cast<int32_t>(value.texts.size());
        // All string arrays share one block: if the first has 2 items, the second starts at slot
        // 2.
        argument.value.texts.items = arrayStorage->data() + item;
        for (const std::optional<std::string>& text : value.texts)
          (*arrayStorage)[item++] = text ? text->c_str() : nullptr;
        break;
      case WIN32POSIX_RPC_OUT_STRING:
        argument.value.outText = &outputs->texts[texts++];
        break;
      case WIN32POSIX_RPC_OUT_LONG:
        argument.value.outNumber = &outputs->numbers[numbers++];
        break;
      case WIN32POSIX_RPC_OUT_SMALL:
        argument.value.outSmall = &outputs->smalls[smalls++];
        break;
    }
  }
  return arguments;
}

// `kinds` must be the list ArgumentsFor sized `outputs` from, as the slots are indexed without a
// check. The texts still belong to `outputs` afterwards and are not freed here.
void EncodeReply(RPC_STATUS status, const std::vector<Win32PosixRpcKind>& kinds, const CallOutputs& outputs,
                 std::vector<uint8_t>* out) {
  out->insert(out->end(), kReplyMagic, kReplyMagic + 4);
  PutU32(static_cast<uint32_t>(status), out);
  // A failed call's reply is just the mark and the status, 8 bytes.
  if (status != RPC_S_OK) return;
  size_t texts = 0, numbers = 0, smalls = 0;
  for (Win32PosixRpcKind kind : kinds) {
    switch (kind) {
      case WIN32POSIX_RPC_OUT_STRING: {
        const char* text = outputs.texts[texts++];
        out->push_back(text == nullptr ? 0 : 1);
        if (text != nullptr) PutString(text, out);
        break;
      }
      case WIN32POSIX_RPC_OUT_LONG:
        PutU32(static_cast<uint32_t>(outputs.numbers[numbers++]), out);
        break;
      case WIN32POSIX_RPC_OUT_SMALL:
        out->push_back(static_cast<uint8_t>(outputs.smalls[smalls++]));
        break;
      // Input kinds take no slot and send nothing back.
      default:
        break;
    }
  }
}

// The reply does not name its kinds, so the caller's own list decides how the bytes are read. On
// false, `status` and `outputs` are untouched. On success `outputs` is replaced without freeing
// its old texts, so pass one that owns none, and release the result with FreeOutputs.
bool DecodeReply(const uint8_t* data, size_t size, const Win32PosixRpcKind* kinds, uint32_t kindCount,
                 RPC_STATUS* status, CallOutputs* outputs) {
  Reader reader(data, size);
  uint32_t code;
  if (!reader.Magic(kReplyMagic) || !reader.U32(&code)) return false;
  // Collected locally so that a reply failing halfway can be freed without touching the caller's
  // data.
  CallOutputs read;
  auto readOutput = [&](Win32PosixRpcKind kind) {
    switch (kind) {
      case WIN32POSIX_RPC_OUT_STRING: {
        uint8_t present;
        std::string text;
        if (!reader.U8(&present) || present > 1 || (present == 1 && !reader.String(&text))) return false;
        char* copy = nullptr;
        if (present == 1) {
          // Taken from malloc because FreeOutputs releases texts with free. The extra byte holds
          // the final zero, which is not on the wire.
          copy = static_cast<char*>(std::malloc(text.size() + 1));
          if (copy == nullptr) return false;
          std::memcpy(copy, text.c_str(), text.size() + 1);
        }
        // A null text is stored too, or later strings would move to the wrong slot.
        read.texts.push_back(copy);
        return true;
      }
      case WIN32POSIX_RPC_OUT_LONG: {
        uint32_t number;
        if (!reader.U32(&number)) return false;
        read.numbers.push_back(static_cast<int32_t>(number));
        return true;
      }
      case WIN32POSIX_RPC_OUT_SMALL: {
        uint8_t small;
        if (!reader.U8(&small)) return false;
        read.smalls.push_back(static_cast<int8_t>(small));
        return true;
      }
      default:
        return true;
    }
  };
  // With any other status no outputs follow, and the vectors stay empty whatever `kinds` lists.
  if (code == RPC_S_OK) {
    for (uint32_t i = 0; i < kindCount; ++i) {
      if (!readOutput(kinds[i])) {
        FreeOutputs(&read);
        return false;
      }
    }
  }
  // Catches a reply with more outputs than `kinds` expects, and extra bytes after a failure
  // status.
  if (reader.Left() != 0) {
    FreeOutputs(&read);
    return false;
  }
  *status = static_cast<RPC_STATUS>(code);
  *outputs = std::move(read);
  return true;
}

// The texts must come from malloc or be null, which free ignores. Clearing the vectors makes a
// second call harmless.
void FreeOutputs(CallOutputs* outputs) {
  for (char* text : outputs->texts) std::free(text);
  outputs->texts.clear();
  outputs->numbers.clear();
  outputs->smalls.clear();
}

}  // namespace win32posix::rpc
