// The frames in which window messages cross between processes (CrossProcess.cpp): a request
// from a process to the process that owns a window or thread, and the owner's reply. The
// reader is a function over a byte buffer, so it can be tested and fuzzed alone: it accepts
// exactly what the writer makes and refuses anything else.
//
// Layout (little-endian), after the length prefix of LocalSocket.h's frames: the kind (1
// byte), the sender's sequence number (4), then by kind
//   FindWindow         class (text), window name (flag byte, then text when 1)
//   PostMessage        window (8), message (4), wParam (8), lParam (8)
//   PostThreadMessage  thread id (4), message (4), wParam (8), lParam (8)
//   CopyData           window (8), wParam (8), flags (4), time-out (4), deadline (8, signed:
//                      the sender's steady-clock milliseconds, -1 for none), data value (8),
//                      bytes (count 4, then the bytes)
//   Reply              error (4), value (8)
// where a text is a byte count (4) and that many bytes of UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32posix {

enum class MessageFrameKind : uint8_t {
  FindWindow = 1,         // FindWindowA/W over the owner's top-level windows
  PostMessage = 2,        // PostMessageW to one of the owner's windows
  PostThreadMessage = 3,  // PostThreadMessageW to one of the owner's threads
  CopyData = 4,           // SendMessageTimeoutW with WM_COPYDATA
  Reply = 0x80,           // the owner's answer to any of the above
};

// Frames larger than this are refused (a WM_COPYDATA of up to 64 MiB crosses).
inline constexpr size_t kMessageFrameLimit = 64u << 20;

struct MessageFrame {
  MessageFrameKind kind = MessageFrameKind::Reply;
  uint32_t sequence = 0;
  uint64_t window = 0;
  uint32_t threadId = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;    // CopyData: the record's data value (dwData)
  uint32_t flags = 0;     // CopyData: the SMTO_ flags
  uint32_t timeout = 0;   // CopyData: as given, 0 for an untimed send
  int64_t deadline = -1;  // CopyData
  std::string className;  // FindWindow
  bool hasWindowName = false;
  std::string windowName;
  std::vector<uint8_t> bytes;  // CopyData
  uint32_t error = 0;          // Reply: 0 or the Windows error code
  uint64_t value = 0;          // Reply: the window found, or the send's result
};

std::vector<uint8_t> EncodeMessageFrame(const MessageFrame& frame);

// False for a buffer that is not exactly one frame of a known kind; `frame` is then
// unspecified.
bool DecodeMessageFrame(const uint8_t* data, size_t size, MessageFrame* frame);

}  // namespace win32posix
