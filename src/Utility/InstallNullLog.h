// The switch to the null log at teardown.
#pragma once

namespace quaxo::utility {

// Makes kadrel::util::NullLog the default log, so nothing is written after teardown.
void InstallNullLog();

}  // namespace quaxo::utility
