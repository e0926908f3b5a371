/*
 * Converts a MessageFrame to a flat byte buffer and back. EncodeMessageFrame puts the fields
 * through a Writer, which appends them low byte first; DecodeMessageFrame takes them out through a
 * Reader, which checks the remaining size before each read. The two switches must name the same
 * fields in the same order and widths, because nothing in the buffer marks where a field begins.
 * Both start with the kind and the sequence, and the kind then selects the rest.
 */
#include "MessageFrame.h"

#include <cstring>

namespace win32posix {

namespace {

class Writer {
 public:
  void Byte(uint8_t value) { bytes_.push_back(value); }
  void Number(uint64_t value, size_t size) {
    // Low byte first, whatever the machine's own order: 0x0102 with size 4 becomes 02 01 00 00.
    for (size_t index = 0; index < size; ++index) bytes_.push_back(static_cast<uint8_t>(value >> (8 * index)));
  }
  void Bytes(const void* data, size_t size) {
    Number(size, 4);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool Number(uint64_t* value, size_t size) {
    // Checked before anything is touched, so a failed read moves neither the position nor the
    // value.
    if (left_ < size) return false;
    *value = 0;
    for (size_t index = 0; index < size; ++index) *value |= static_cast<uint64_t>(data_[index]) << (8 * index);
    data_ += size;
    left_ -= size;
    return true;
  }
  bool Number32(uint32_t* value) {
    uint64_t wide = 0;
    if (!Number(&wide, 4)) return false;
    *value = static_cast<uint32_t>(wide);
    return true;
  }
  bool Byte(uint8_t* value) {
    uint64_t wide = 0;
    if (!Number(&wide, 1)) return false;
    *value = static_cast<uint8_t>(wide);
    return true;
  }
  template <typename Container>
  bool Bytes(Container* out) {
    uint32_t count = 0;
    // The count comes from the buffer, so it is held against the bytes left before assign
    // allocates or reads. A count of 100 with 10 bytes left is refused.
    if (!Number32(&count) || count > left_) return false;
    out->assign(data_, data_ + count);
    data_ += count;
    left_ -= count;
    return true;
  }
  bool AtEnd() const { return left_ == 0; }

 private:
  const uint8_t* data_;
  size_t left_;
};

}  // namespace

std::vector<uint8_t> EncodeMessageFrame(const MessageFrame& frame) {
  Writer out;
  out.Byte(static_cast<uint8_t>(frame.kind));
  out.Number(frame.sequence, 4);
  switch (frame.kind) {
    case MessageFrameKind::FindWindow:
      out.Bytes(frame.className.data(), frame.className.size());
      out.Byte(frame.hasWindowName ? 1 : 0);
      if (frame.hasWindowName) out.Bytes(frame.windowName.data(), frame.windowName.size());
      break;
    case MessageFrameKind::PostMessage:
    case MessageFrameKind::PostThreadMessage:
      if (frame.kind == MessageFrameKind::PostMessage)
        out.Number(frame.window, 8);
      else
        out.Number(frame.threadId, 4);
      out.Number(frame.message, 4);
      out.Number(frame.wParam, 8);
      out.Number(frame.lParam, 8);
      break;
    case MessageFrameKind::CopyData:
      out.Number(frame.window, 8);
      out.Number(frame.wParam, 8);
      out.Number(frame.flags, 4);
      out.Number(frame.timeout, 4);
      out.Number(static_cast<uint64_t>(frame.deadline), 8);
      out.Number(frame.lParam, 8);
      out.Bytes(frame.bytes.data(), frame.bytes.size());
      break;
    case MessageFrameKind::Reply:
      out.Number(frame.error, 4);
      out.Number(frame.value, 8);
      break;
  }
  return out.Take();
}

bool DecodeMessageFrame(const uint8_t* data, size_t size, MessageFrame* frame) {
  Reader in(data, size);
  uint8_t kind = 0;
  if (!in.Byte(&kind) || !in.Number32(&frame->sequence)) return false;
  frame->kind = static_cast<MessageFrameKind>(kind);
  uint64_t deadline = 0;
  uint8_t flag = 0;
  bool ok = false;
  switch (frame->kind) {
    case MessageFrameKind::FindWindow:
      // A flag other than 0 or 1 is refused, as the encoder writes no other value.
      ok = in.Bytes(&frame->className) && in.Byte(&flag) && flag <= 1;
      frame->hasWindowName = flag == 1;
      if (ok && frame->hasWindowName) ok = in.Bytes(&frame->windowName);
      break;
    case MessageFrameKind::PostMessage:
    case MessageFrameKind::PostThreadMessage:
      ok = (frame->kind == MessageFrameKind::PostMessage ? in.Number(&frame->window, 8)
                                                         : in.Number32(&frame->threadId)) &&
           in.Number32(&frame->message) && in.Number(&frame->wParam, 8) && in.Number(&frame->lParam, 8);
      break;
    case MessageFrameKind::CopyData:
      ok = in.Number(&frame->window, 8) && in.Number(&frame->wParam, 8) && in.Number32(&frame->flags) &&
           in.Number32(&frame->timeout) && in.Number(&deadline, 8) && in.Number(&frame->lParam, 8) &&
           in.Bytes(&frame->bytes);
      // The sign survives the unsigned trip: -1 travels as eight 0xFF bytes and becomes -1 again
      // here.
      frame->deadline = static_cast<int64_t>(deadline);
      break;
    case MessageFrameKind::Reply:
      ok = in.Number32(&frame->error) && in.Number(&frame->value, 8);
      break;
    // The kind was cast from a raw byte and may match no enumerator; such a frame is refused here.
    default:
      return false;
  }
  // Bytes left over after the last field make the frame invalid too.
  return ok && in.AtEnd();
}

}  // namespace win32posix
