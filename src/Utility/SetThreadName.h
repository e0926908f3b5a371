// The library's name for the foundation's thread naming.
#pragma once

#include "kadrel/thread/SetThreadName.h"

using kadrel::thread::SetThreadName;
