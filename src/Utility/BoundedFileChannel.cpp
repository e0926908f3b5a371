#include "Utility/BoundedFileChannel.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Win32FileChannel.h"
#include "kadrel/win32/SystemCalls.h"

namespace quaxo::extension {

namespace {

[[noreturn]] void ThrowTooLarge(const kadrel::data::IZKString* path, int64_t maxBytes) {
  kadrel::base::ThrowIllegalArgument("'%@' is larger than %lld bytes", path, static_cast<long long>(maxBytes));
}

}  // namespace

BoundedFileChannel* BoundedFileChannel::Open(const kadrel::data::IZKString* path, int64_t maxBytes) {
  if (path == nullptr) kadrel::base::ThrowNullPtr();
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  kadrel::win32::GetFileAttributesExW(path->WideCString(), GetFileExInfoStandard, &attributes);
  return Open(path, maxBytes, attributes);
}

BoundedFileChannel* BoundedFileChannel::Open(const kadrel::data::IZKString* path, int64_t maxBytes,
                                             const WIN32_FILE_ATTRIBUTE_DATA& attributes) {
  if (path == nullptr) kadrel::base::ThrowNullPtr();
  if ((attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    kadrel::base::ThrowIllegalArgument("'%@' is not a regular file", path);
  const int64_t size = (static_cast<int64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  if (size > maxBytes) ThrowTooLarge(path, maxBytes);
  kadrel::io::Win32FileChannel* file = nullptr;
  // The name may have been pointed elsewhere since the query: the bounded reads still refuse
  // what has grown past the bound, with the same message, so the size is not asked again.
  if (size > 0) file = kadrel::io::OpenFileForReading(path);
  return AutoRelease(new BoundedFileChannel(path, file, maxBytes));
}

BoundedFileChannel::BoundedFileChannel(const kadrel::data::IZKString* path, kadrel::io::Win32FileChannel* file,
                                       int64_t maxBytes)
    : m_path(path->Clone()), m_file(Retain(file)), m_remaining(maxBytes), m_maxBytes(maxBytes) {}

BoundedFileChannel::~BoundedFileChannel() = default;

int32_t BoundedFileChannel::Read(void* buffer, int32_t count) {
  if (m_file == nullptr || count <= 0) return 0;
  // One byte more than the budget tells a file that grew past the bound from one that ends there.
  int64_t allowed = m_remaining + 1;
  int32_t asked = count < allowed ? count : static_cast<int32_t>(allowed);
  int32_t read = m_file->Read(buffer, asked);
  if (read > m_remaining) ThrowTooLarge(m_path.Get(), m_maxBytes);
  m_remaining -= read;
  return read;
}

int32_t BoundedFileChannel::Write(const void*, int32_t) {
  kadrel::base::ThrowUnsupportedOperation("'%@' is open for reading only", m_path.Get());
}

void BoundedFileChannel::Close() {
  if (m_file) m_file->Close();
}

HANDLE BoundedFileChannel::Handle() const { return m_file == nullptr ? INVALID_HANDLE_VALUE : m_file->Handle(); }

std::string ReadBoundedFile(const kadrel::data::IZKString* path, int64_t maxBytes) {
  std::string bytes;
  ReadBoundedFile(path, maxBytes, &bytes);
  return bytes;
}

namespace {

void ReadAll(BoundedFileChannel* channel, std::string* bytes) {
  bytes->clear();
  char buffer[16384];
  // ReadFile fills the whole buffer unless the file ends first, so a short read is the end:
  // asking once more would only read nothing.
  for (;;) {
    const int32_t read = channel->Read(buffer, sizeof buffer);
    if (read > 0) bytes->append(buffer, static_cast<size_t>(read));
    if (read < static_cast<int32_t>(sizeof buffer)) break;
  }
  channel->Close();
}

}  // namespace

void ReadBoundedFile(const kadrel::data::IZKString* path, int64_t maxBytes, std::string* bytes) {
  ReadAll(BoundedFileChannel::Open(path, maxBytes), bytes);
}

void ReadBoundedFile(const kadrel::data::IZKString* path, int64_t maxBytes, const WIN32_FILE_ATTRIBUTE_DATA& attributes,
                     std::string* bytes) {
  ReadAll(BoundedFileChannel::Open(path, maxBytes, attributes), bytes);
}

}  // namespace quaxo::extension
