// The foundation's path functions (kadrel::io: CombinePath, ToBackslashes, ParentDirectory,
// FullPath, FileName) and the platform's shell path functions under them, over any texts: a
// manifest's paths and the host's folders reach them.
//
// Input: two paths as UTF-8, separated by a zero byte. Properties: the functions refuse only
// with a foundation exception (FileName never); the shell's fixed path buffers are never
// overrun; FullPath gives an absolute path without "." or ".." components, and is the same
// when applied again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Path.h"

namespace {

constexpr size_t kMaxInputBytes = 16 * 1024;

using kadrel::base::ZKException;
using kadrel::data::IZKString;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;

const IZKString* FromUTF8(const char* bytes, size_t size) {
  try {
    return kadrel::data::StringFromUTF8Bytes(size == 0 ? "" : bytes, static_cast<int32_t>(size));
  } catch (const ZKException&) {
    return nullptr;
  }
}

template <typename Call>
void Refusable(Call call) {
  try {
    call();
  } catch (const ZKException&) {
  }
}

void CheckFullPath(const IZKString* path) {
  const IZKString* full = kadrel::io::FullPath(path);
  Check(full != nullptr, "FullPath returned null");
  const std::u16string units(full->DirectChars() != nullptr ? full->DirectChars() : u"",
                             static_cast<size_t>(full->Length()));
  if (units.empty() || units[0] != u'/') Fail(std::string("FullPath is not absolute: ") + full->UTF8String());
  for (size_t start = 1; start <= units.size();) {
    size_t end = units.find(u'/', start);
    if (end == std::u16string::npos) end = units.size();
    const std::u16string component = units.substr(start, end - start);
    if (component == u"." || component == u"..")
      Fail(std::string("FullPath keeps a dot component: ") + full->UTF8String());
    start = end + 1;
  }
  if (!kadrel::io::FullPath(full)->Equals(full))
    Fail(std::string("FullPath changes its own result: ") + full->UTF8String());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* zero = size == 0 ? nullptr : static_cast<const char*>(std::memchr(bytes, 0, size));
  const size_t firstSize = zero == nullptr ? size : static_cast<size_t>(zero - bytes);
  const IZKString* a = FromUTF8(bytes, firstSize);
  const IZKString* b = zero == nullptr ? kadrel::data::EmptyString() : FromUTF8(zero + 1, size - firstSize - 1);
  if (a == nullptr || b == nullptr) return 0;

  Check(kadrel::io::FileName(a) != nullptr, "FileName returned null");
  Check(kadrel::io::ToBackslashes(a) != nullptr, "ToBackslashes returned null");
  Refusable([&] { Check(kadrel::io::ParentDirectory(a) != nullptr, "ParentDirectory returned null"); });
  Refusable([&] { CheckFullPath(a); });
  Refusable([&] {
    const IZKString* combined = kadrel::io::CombinePath(a, b);
    Check(combined != nullptr, "CombinePath returned null");
    kadrel::io::ParentDirectory(combined);
    kadrel::io::FileName(combined);
  });
  return 0;
}
