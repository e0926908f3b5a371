// The process environment through the Win32 calls. The object lives in static storage for the
// whole process and is immortal: callers never retain or release it. Its monitor serialises
// GetEnv, SetEnv, EnvironmentMap, the current folder and the first computation of Arguments.
#pragma once

#include "kadrel/system/IZKEnvironment.h"

namespace kadrel::system {

class WinEnvironment final : public IZKEnvironment {
 public:
  static WinEnvironment* Instance();

  uint32_t ProcessId() const override;
  FILE* ReopenStdin(const data::IZKString* path, const data::IZKString* mode) override;
  FILE* ReopenStdout(const data::IZKString* path, const data::IZKString* mode) override;
  FILE* ReopenStderr(const data::IZKString* path, const data::IZKString* mode) override;
  const data::IZKList* Arguments() override;
  const data::IZKString* ModuleFileName() const override;
  const data::IZKString* GetEnv(const data::IZKString* name, const data::IZKString* defaultValue) override;
  void SetEnv(const data::IZKString* name, const data::IZKString* value) override;
  data::IZKMutableMap* EnvironmentMap() override;
  const data::IZKString* CurrentDirectory() override;
  void SetCurrentDirectory(const data::IZKString* path) override;
  const data::IZKString* TempDirectory() const override;
  const data::IZKString* NullDevice() const override;
  const data::IZKString* UserName() const override;
  const data::IZKString* HomeDirectory() override;
  const data::IZKString* GetAppDataDirectory(const data::IZKString* subPath) const override;
  const data::IZKString* GetTempDirectory(const data::IZKString* subPath) const override;

  WinEnvironment() = default;

 private:
  // Null until first asked; owned, and kept to the end of the process.
  const data::IZKList* m_arguments = nullptr;
};

// The interned platform names: "win32" for this platform, and "macosx", the other platform
// a platform text may name.
const data::IZKString* PlatformName();
const data::IZKString* MacPlatformName();

}  // namespace kadrel::system
