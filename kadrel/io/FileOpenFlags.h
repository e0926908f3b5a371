// How a file channel opens its file (bits of a 32-bit flags word).
#pragma once

#include <cstdint>

namespace kadrel::io {

struct FileOpenFlags {
  static constexpr int32_t Read = 0x1;
  static constexpr int32_t Write = 0x2;
  // Every Write first moves the file pointer to the end.
  static constexpr int32_t Append = 0x4;
  // With Create: always create (empty the file); without it: truncate an existing file.
  static constexpr int32_t Truncate = 0x8;
  // Create the file when missing, open it when present.
  static constexpr int32_t Create = 0x10;
  // With Create: fail when the file exists.
  static constexpr int32_t Exclusive = 0x20;
  static constexpr int32_t NoBuffering = 0x100;
  static constexpr int32_t WriteThrough = 0x200;
  static constexpr int32_t SequentialScan = 0x400;
  static constexpr int32_t RandomAccess = 0x800;
};

}  // namespace kadrel::io
