// The frames of window messages between processes, read as a peer's bytes.
#include <gtest/gtest.h>

#include <vector>

#include "MessageFrame.h"

namespace {

using win32posix::DecodeMessageFrame;
using win32posix::EncodeMessageFrame;
using win32posix::MessageFrame;
using win32posix::MessageFrameKind;

// Builds sample frames, with FindWindow appearing twice: without and with a window name. Several
// values sit at the edges of their types, such as all bits of wParam and the top bit of lParam, so
// that a narrowed field shows up.
std::vector<MessageFrame> EveryKind() {
  std::vector<MessageFrame> frames(6);
  frames[0].kind = MessageFrameKind::FindWindow;
  frames[0].className = "LumaroHtmlEngineMessageHWNDClass42";
  frames[1].kind = MessageFrameKind::FindWindow;
  frames[1].className = "c";
  // A name that is present but empty must stay distinct from no name at all, which the flag
  // expresses.
  frames[1].hasWindowName = true;
  frames[1].windowName = "";
  frames[2].kind = MessageFrameKind::PostMessage;
  frames[2].window = 0x123400005678;
  frames[2].message = 0x400;
  frames[2].wParam = ~uint64_t{0};
  frames[2].lParam = uint64_t{1} << 63;
  frames[3].kind = MessageFrameKind::PostThreadMessage;
  frames[3].threadId = 4321;
  frames[3].message = 0x12;
  frames[4].kind = MessageFrameKind::CopyData;
  frames[4].window = 0x123400005678;
  frames[4].flags = 2;
  frames[4].timeout = 200;
  frames[4].deadline = -1;
  frames[4].lParam = 77;
  // The zero bytes inside show that the payload goes by its length and does not stop at a
  // terminator.
  frames[4].bytes = {'a', 0, 'b', 0, 0xFF};
  frames[5].kind = MessageFrameKind::Reply;
  frames[5].sequence = 0xFFFFFFFF;
  frames[5].error = 1400;
  frames[5].value = 5;
  return frames;
}

TEST(MessageFrame, EveryKindReadsBackAsWritten) {
  for (const MessageFrame& frame : EveryKind()) {
    SCOPED_TRACE(static_cast<int>(frame.kind));
    std::vector<uint8_t> bytes = EncodeMessageFrame(frame);
    MessageFrame read;
    ASSERT_TRUE(DecodeMessageFrame(bytes.data(), bytes.size(), &read));
    // Encoding the result again also covers encoded fields that have no comparison of their own
    // below.
    EXPECT_EQ(EncodeMessageFrame(read), bytes);
    EXPECT_EQ(read.className, frame.className);
    EXPECT_EQ(read.hasWindowName, frame.hasWindowName);
    EXPECT_EQ(read.bytes, frame.bytes);
    // The deadline is compared for CopyData; the other kinds must read back as -1.
    EXPECT_EQ(read.deadline, frame.kind == MessageFrameKind::CopyData ? frame.deadline : -1);
  }
}

TEST(MessageFrame, AnythingButOneWholeFrameIsRefused) {
  for (const MessageFrame& frame : EveryKind()) {
    std::vector<uint8_t> bytes = EncodeMessageFrame(frame);
    MessageFrame read;
    // Tries each shorter length, from empty to one byte missing. Together with the extra byte
    // below, this demands an exact length.
    for (size_t size = 0; size < bytes.size(); ++size)
      EXPECT_FALSE(DecodeMessageFrame(bytes.data(), size, &read)) << static_cast<int>(frame.kind) << " cut at " << size;
    bytes.push_back(0);
    EXPECT_FALSE(DecodeMessageFrame(bytes.data(), bytes.size(), &read)) << "one byte more";
  }
  // The second entry reads as kind 1, four zero bytes, the little-endian text length 1, the text
  // 'x' and the flag 2. The third announces 0xFFFFFFFF bytes of text and supplies none.
  const std::vector<uint8_t> others[] = {
      {0x09, 0, 0, 0, 0},                          // unknown kind
      {0x01, 0, 0, 0, 0, 1, 0, 0, 0, 'x', 2},      // title flag that is neither 0 nor 1
      {0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // text longer than the frame
  };
  for (const std::vector<uint8_t>& bytes : others) {
    MessageFrame read;
    EXPECT_FALSE(DecodeMessageFrame(bytes.data(), bytes.size(), &read));
  }
}

}  // namespace
