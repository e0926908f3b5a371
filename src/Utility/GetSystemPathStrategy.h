// The system-path strategy over the environment block and the shell's folders. Keeps no
// state; any thread may use it.
#pragma once

#include "Utility/IGetSystemPathStrategy.h"

namespace quaxo::utility {

class GetSystemPathStrategy final : public IGetSystemPathStrategy {
 public:
  static GetSystemPathStrategy* New();

  const kadrel::data::IZKString* GetSystemPath(int32_t id) const override;

 private:
  GetSystemPathStrategy() = default;
};

}  // namespace quaxo::utility
