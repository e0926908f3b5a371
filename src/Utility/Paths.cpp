/*
 * Makes paths absolute, expands the temporary folder to its long form and turns a path into a file
 * URL. All three start from kadrel's FullPath, so a relative path is resolved before anything else
 * happens to it.
 */
#include "Utility/Paths.h"

#include "Utility/TextConversion.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/io/Path.h"
#include "kadrel/system/WinEnvironment.h"
#include "kadrel/util/Log.h"
#include "win32posix/win32.h"

namespace quaxo::utility {

namespace {

// Counted in UTF-16 units, including the terminator.
constexpr DWORD kLongPathUnits = 4096;

std::string UTF8Of(const kadrel::data::IZKString* string) { return string->UTF8String(); }

// Matches "C:" by its length and colon; the letter itself is not checked.
bool IsDrive(const kadrel::data::IZKString* segment) { return segment->Length() == 2 && segment->CharAt(1) == u':'; }

}  // namespace

std::string AbsolutePath(const std::string& path) {
  auto* string = kadrel::data::StringFromUTF8Bytes(path.data(), static_cast<int32_t>(path.size()));
  return UTF8Of(kadrel::io::FullPath(string));
}

std::string LongTempPath() {
  const kadrel::data::IZKString* full =
      kadrel::io::FullPath(kadrel::system::WinEnvironment::Instance()->TempDirectory());
  char16_t buffer[kLongPathUnits];
  DWORD length = ::GetLongPathNameW(full->WideCString(), buffer, kLongPathUnits);
  // GetLongPathNameW returns 0 on failure and the needed size when the buffer is too small. Both
  // cases fall back to the full path, which may still hold short names.
  if (length > 0 && length < kLongPathUnits) return WideToUtf8(buffer, static_cast<int>(length));
  return UTF8Of(full);
}

const kadrel::data::IZKString* ChangePathToURL(const kadrel::data::IZKString* path) {
  if (path == nullptr) kadrel::base::ThrowNullPtr();
  const kadrel::data::IZKString* full = kadrel::io::FullPath(path);
  const char16_t separator = win32posix::kPathSeparator;
  kadrel::data::MutableList* segments = kadrel::data::Split(full, kadrel::data::StringFromChars(&separator, 1));
  auto* url = kadrel::data::MutableString::New(full->Length() + 100);
  url->AppendFormat("file://");
  for (int32_t i = 0; i < segments->Count(); ++i) {
    auto* segment = static_cast<const kadrel::data::IZKString*>(segments->ObjectAt(i));
    // Later segments are encoded one by one, so the slashes between them stay as they are. The
    // drive is appended without encoding to keep its colon.
    if (i > 0) {
      url->AppendFormat("/");
      url->AppendString(kadrel::data::URLEncode(segment->UTF8String(), false));
    } else if (IsDrive(segment)) {
      url->AppendFormat("/");
      url->AppendString(segment);
    } else if (segment->Length() > 0) {
      url->AppendFormat("/");
      // Such a first segment is logged and left out of the URL, and the conversion goes on.
      kadrel::util::LogWarn("ChangePathToURL contains invalid start segment : %@", segment);
    }
    // An absolute POSIX path's empty first segment stands before its leading separator: the
    // separator that follows it gives the URL's third "/".
  }
  return kadrel::data::TakeString(url);
}

}  // namespace quaxo::utility
