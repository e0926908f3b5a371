// A log for tests: keeps every message it is given (formatted, without a line header) and its
// level, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kadrel/impl/AbstractLog.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/util/Format.h"

namespace zorbel::test {

class RecordingLog final : public kadrel::impl::AbstractLog {
 public:
  RecordingLog() { SetLevel(kadrel::util::kLogAll); }

  void LogObject(int32_t level, const kadrel::IZKType* object) override {
    kadrel::impl::UTF8BuilderT<255> text;
    kadrel::util::Format(&text, "%@", object);
    Keep(level, std::string(text.Bytes(), static_cast<size_t>(text.Length())));
  }
  void Log(int32_t level, const char* format, va_list arguments) override {
    kadrel::impl::UTF8BuilderT<255> text;
    kadrel::util::FormatV(&text, format, arguments);
    Keep(level, std::string(text.Bytes(), static_cast<size_t>(text.Length())));
  }

  std::vector<std::pair<int32_t, std::string>> Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }
  // True when a message at `level` contains `text`.
  bool Has(int32_t level, const std::string& text) const {
    for (const auto& [messageLevel, message] : Messages()) {
      if (messageLevel == level && message.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  void Keep(int32_t level, std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.emplace_back(level, std::move(text));
  }

  mutable std::mutex m_mutex;
  std::vector<std::pair<int32_t, std::string>> m_messages;
};

}  // namespace zorbel::test
