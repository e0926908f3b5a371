// Builds the library's pre-built objects at load and registers their clean-up at exit.
#pragma once

namespace kadrel::impl {

// Idempotent; returns true. Runs during static initialisation.
bool StartUp();

}  // namespace kadrel::impl
