// The text of an extension's script file, as the host's script engine is given it: read with a
// bound and decoded by its byte-order mark. Any thread; nothing is kept.
#pragma once

#include <cstdint>

namespace kadrel::data {
class IZKData;
class IZKString;
}  // namespace kadrel::data
namespace kadrel::util {
class IZKEncoding;
}

namespace quaxo::internal {

// Larger script files are refused rather than read on the host thread.
inline constexpr int64_t kScriptFileMaxBytes = 64 * 1024 * 1024;

// The whole content decoded, mark included: UTF-8 after EF BB BF, UTF-16 big-endian after
// FE FF, little-endian after FF FE, else `defaultEncoding`. Autoreleased. Null bytes raise
// ZKNullPtr; undecodable bytes raise ZKIllegalArgument "decode failed".
const kadrel::data::IZKString* DecodeScriptText(const kadrel::data::IZKData* bytes,
                                                const kadrel::util::IZKEncoding* defaultEncoding);

// The file at `path` read through the bounded reader (regular files only, at most
// kScriptFileMaxBytes) and decoded with UTF-8 as the default. Autoreleased. Every refusal and
// read or decode failure raises a foundation exception.
const kadrel::data::IZKString* ReadScriptFileText(const kadrel::data::IZKString* path);

}  // namespace quaxo::internal
