/*
 * Makes file names from free text and writes files under two different guarantees.
 * OpenPlainFileForWriting works on the file in place: it opens first, compares the handle's
 * identity with that of the name, and empties the file only when they agree. ReplaceFileWhole
 * leaves the target untouched until a complete temporary file can be renamed over it. Both turn
 * away a name that is already a link before opening anything.
 */
#include "Internal/TempFolderFiles.h"

#include "Utility/UUID.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/FileOpenFlags.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Win32FileChannel.h"
#include "win32posix/win32.h"

namespace quaxo::internal {
namespace {

// Identity of the file a name stands for, without following a final link.
bool IdentityOfName(const char16_t* path, BY_HANDLE_FILE_INFORMATION* information) {
  // Access 0 asks for metadata only, and full sharing lets this open succeed beside the channel
  // that is already open. Backup semantics allow a directory to be opened too, so the caller can
  // recognise and refuse it.
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BOOL known = GetFileInformationByHandle(handle, information);
  CloseHandle(handle);
  return known != FALSE;
}

bool IsLink(const char16_t* path) {
  // A missing file counts as no link, so a first write can go on to create it.
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::string SafeFileNamePart(const std::string& text) {
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    // As a signed char, a UTF-8 byte of 0x80 or more would be negative and pass for a control
    // character; unsigned, the bytes C3 A9 stay as they are.
    unsigned char unit = static_cast<unsigned char>(c);
    bool forbidden = c == '/' || c == '\\' || c == ':' || unit < 0x20 || unit == 0x7F;
    safe.push_back(forbidden ? '_' : c);
  }
  // Pairs are taken from the left without overlap, so "a...b" becomes "a__.b". The replacement has
  // the same length and no dots, so `at` stays valid and the loop ends.
  for (size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at)) safe.replace(at, 2, "__");
  return safe;
}

kadrel::io::Win32FileChannel* OpenPlainFileForWriting(const kadrel::data::IZKString* path) {
  const char16_t* wide = path->WideCString();
  if (IsLink(wide)) return nullptr;
  // Opened without emptying it, so that a file reached through a link planted meanwhile is
  // left as it was when the identity check below fails.
  kadrel::io::Win32FileChannel* channel = kadrel::io::OpenFileChannel(
      path, kadrel::io::FileOpenFlags::Write | kadrel::io::FileOpenFlags::Append | kadrel::io::FileOpenFlags::Create |
                kadrel::io::FileOpenFlags::WriteThrough);
  BY_HANDLE_FILE_INFORMATION opened{};
  BY_HANDLE_FILE_INFORMATION named{};
  // Volume serial number and file index together identify a file. The link count of 1 also refuses
  // a file that has a second hard-linked name. The chain stops at the first failed query, so the
  // zeroed records are not compared.
  bool same = GetFileInformationByHandle(channel->Handle(), &opened) && IdentityOfName(wide, &named) &&
              (named.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
              opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
              opened.nFileIndexHigh == named.nFileIndexHigh && opened.nFileIndexLow == named.nFileIndexLow &&
              opened.nNumberOfLinks == 1;
  if (!same) {
    channel->Close();
    return nullptr;
  }
  // Emptying waits until here, after the identity check has passed.
  channel->SetLength(0);
  return channel;
}

bool ReplaceFileWhole(const kadrel::data::IZKString* path, const std::string& bytes) {
  if (IsLink(path->WideCString())) return false;
  // The suffix is added to the full path, so the temporary file lies in the target's folder and
  // the move stays a rename within one volume.
  const kadrel::data::IZKString* temporary =
      kadrel::data::StringWithFormat("%@.%s.tmp", path, utility::NewUUIDString().c_str());
  try {
    // Exclusive creation never follows a link and never reuses a file.
    kadrel::io::Win32FileChannel* channel =
        kadrel::io::OpenFileChannel(temporary, kadrel::io::FileOpenFlags::Write | kadrel::io::FileOpenFlags::Create |
                                                   kadrel::io::FileOpenFlags::Exclusive);
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      // Write takes a 32-bit count, so large content goes in pieces: 0x50000000 bytes are offered
      // as 0x40000000, then 0x10000000 if the first is written in full.
      int32_t chunk = left > 0x40000000 ? 0x40000000 : static_cast<int32_t>(left);
      int32_t written = channel->Write(data, chunk);
      if (written <= 0) break;
      data += written;
      left -= static_cast<size_t>(written);
    }
    channel->Flush();
    channel->Close();
    // An incomplete write leaves `left` above zero, which skips the rename and keeps the old file.
    if (left == 0 &&
        MoveFileExW(temporary->WideCString(), path->WideCString(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
  } catch (...) {
  }
  DeleteFileW(temporary->WideCString());
  return false;
}

}  // namespace quaxo::internal
