/*
 * Turns engine events into JSON lines and appends them to one file under a single mutex. Write and
 * End take the lock and hand over to WriteLocked, which builds the whole line in memory before a
 * single fwrite. Text passes through CleanUtf8 on its way into the JSON, so malformed bytes from a
 * host cannot spoil a line. Open has to come before the first event that should be kept, and End
 * closes the file for good.
 */
#include "EngineRecord.h"

#include "win32posix/win32.h"

namespace lumaro {

std::string CleanUtf8(const char* bytes, size_t length) {
  // The three bytes are U+FFFD in UTF-8. One is written for each rejected byte, so E0 80 80 gives
  // three of them.
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string clean;
  clean.reserve(length);
  size_t at = 0;
  while (at < length) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    size_t size = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) {
      size = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4, lowest = 0x10000;
    }
    bool valid = size != 0 && at + size <= length;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t code = size == 1 ? lead : lead & (0x7F >> size);
    for (size_t i = 1; valid && i < size; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not UTF-8 either.
    if (valid && size > 1) valid = code >= lowest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (valid) {
      clean.append(bytes + at, size);
      at += size;
    } else {
      clean += kReplacement;
      // Only the lead byte is skipped, so a good character right after a broken one is still read.
      ++at;
    }
  }
  return clean;
}

void WriteText(JsonWriter& writer, const char* key, const std::string& value) {
  writer.Key(key);
  const std::string clean = CleanUtf8(value);
  writer.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
}

bool EngineRecord::Open(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_file = std::fopen(path.c_str(), "ab");
  // Unbuffered: each line goes out in one write, so lines of two engines of the same extension
  // (a reload) interleave whole, and a reader sees a line as soon as it is written.
  if (m_file != nullptr) std::setvbuf(m_file, nullptr, _IONBF, 0);
  return m_file != nullptr;
}

// `fill` runs with the mutex held, so it must not write to the same record.
void EngineRecord::Write(const char* event, const std::function<void(JsonWriter&)>& fill) {
  std::lock_guard<std::mutex> guard(m_mutex);
  WriteLocked(event, fill);
}

void EngineRecord::End(const char* reason, int exitCode, bool thenExit) {
  std::lock_guard<std::mutex> guard(m_mutex);
  WriteLocked("end", [&](JsonWriter& writer) {
    WriteText(writer, "reason", reason);
    writer.Key("exitCode");
    writer.Int(exitCode);
  });
  m_ended = true;
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  if (thenExit) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
}

void EngineRecord::WriteLocked(const char* event, const std::function<void(JsonWriter&)>& fill) {
  // Without an open file, events are dropped silently and callers need no check of their own.
  if (m_ended || m_file == nullptr) return;
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("pid");
  writer.Uint(GetCurrentProcessId());
  writer.Key("tick");
  writer.Uint64(GetTickCount64());
  WriteText(writer, "event", event);
  if (fill) fill(writer);
  writer.EndObject();
  std::string line(buffer.GetString(), buffer.GetSize());
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), m_file);
}

}  // namespace lumaro
