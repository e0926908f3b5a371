// The log that drops everything: level -1, and SetLevel changes nothing.
#pragma once

#include "kadrel/util/IZKLog.h"

namespace kadrel::util {

class NullLog final : public IZKLog {
 public:
  static NullLog* Instance();

  int32_t GetLevel() const override { return kLogOff; }
  void SetLevel(int32_t) override {}
  void LogObject(int32_t, const IZKType*) override {}
  void Log(int32_t, const char*, va_list) override {}
};

}  // namespace kadrel::util
