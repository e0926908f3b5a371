/*
 * Turns a script file into a string in two steps: the bounded reader fetches the raw bytes, then
 * DecodeScriptText looks at the leading bytes to pick an encoding and decodes. The file path
 * supplies UTF-8 as the fallback, while direct callers of DecodeScriptText choose their own.
 */
#include "Internal/ScriptFileText.h"

#include <initializer_list>
#include <string>

#include "Utility/BoundedFileChannel.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Data.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/UTF16.h"
#include "kadrel/util/UTF8.h"

namespace quaxo::internal {
namespace {

bool StartsWith(const uint8_t* bytes, int64_t length, std::initializer_list<uint8_t> mark) {
  // Tested first so that short content is not read past its end: the two bytes EF BB fail the
  // three-byte mark here.
  if (length < static_cast<int64_t>(mark.size())) return false;
  int64_t index = 0;
  for (uint8_t expected : mark)
    if (bytes[index++] != expected) return false;
  return true;
}

}  // namespace

const kadrel::data::IZKString* DecodeScriptText(const kadrel::data::IZKData* bytes,
                                                const kadrel::util::IZKEncoding* defaultEncoding) {
  if (bytes == nullptr) kadrel::base::ThrowNullPtr();
  const auto* content = static_cast<const uint8_t*>(bytes->Bytes());
  const int64_t length = bytes->Length();
  const kadrel::util::IZKEncoding* encoding = defaultEncoding;
  // No two marks share a first byte, so at most one matches. The mark is only looked at, not
  // skipped: decoding still starts at the first byte.
  if (StartsWith(content, length, {0xEF, 0xBB, 0xBF}))
    encoding = kadrel::util::UTF8::Instance();
  else if (StartsWith(content, length, {0xFE, 0xFF}))
    encoding = kadrel::util::UTF16_Flipped::Instance();
  else if (StartsWith(content, length, {0xFF, 0xFE}))
    encoding = kadrel::util::UTF16::Instance();
  // The bound keeps every script file far below the factory's 32-bit count.
  return kadrel::data::StringFromBytes(content, static_cast<int32_t>(length), encoding);
}

const kadrel::data::IZKString* ReadScriptFileText(const kadrel::data::IZKString* path) {
  std::string content = extension::ReadBoundedFile(path, kScriptFileMaxBytes);
  // The size is passed along, so zero bytes inside the file, usual in UTF-16, do not cut it short.
  kadrel::ZKRef<kadrel::data::IZKData> bytes(
      kadrel::data::Data::Create(content.data(), static_cast<int64_t>(content.size())));
  return DecodeScriptText(bytes.Get(), kadrel::util::UTF8::Instance());
}

}  // namespace quaxo::internal
