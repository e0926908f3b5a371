// The record of one engine run: JSON lines appended to a file, one object per line, each with
// the engine's "pid", a "tick" (GetTickCount64, one clock for every process of the machine) and
// an "event" naming what happened. Tests of the host read these files while the engine runs, so
// every line is flushed as it is written, and a line is never split by another thread's.
//
// Any thread may write. After the "end" line nothing more is written, so the clean-up of a
// process that ends (windows destroyed with their thread) cannot add lines that read as the
// host's.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace lumaro {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// `bytes` as valid UTF-8 (each malformed sequence becomes U+FFFD), for a JSON string.
std::string CleanUtf8(const char* bytes, size_t length);
inline std::string CleanUtf8(const std::string& text) { return CleanUtf8(text.data(), text.size()); }

// Writes a JSON string member.
void WriteText(JsonWriter& writer, const char* key, const std::string& value);

class EngineRecord {
 public:
  // Appends to `path`; false (and nothing recorded) when it cannot be opened.
  bool Open(const std::string& path);

  // One line: "pid", "tick", "event", then the members `fill` writes.
  void Write(const char* event, const std::function<void(JsonWriter&)>& fill = {});

  // The last line: {"event":"end","reason":..., "exitCode":...}; later writes are dropped.
  // With `thenExit`, the process ends with `exitCode` at once, still holding the record, so that
  // no other thread writes after it (a crash, or an end that may not wait for the script).
  void End(const char* reason, int exitCode, bool thenExit = false);

 private:
  void WriteLocked(const char* event, const std::function<void(JsonWriter&)>& fill);

  std::mutex m_mutex;
  std::FILE* m_file = nullptr;
  bool m_ended = false;
};

}  // namespace lumaro
