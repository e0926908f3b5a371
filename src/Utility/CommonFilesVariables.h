// The two common-files variables of the environment block, shared by the product folders and
// the system-path strategy.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// "CommonProgramFiles", or null when it is not set.
const kadrel::data::IZKString* CommonFilesFolder();
// "CommonProgramFiles(x86)", or null when it is not set.
const kadrel::data::IZKString* CommonFilesX86Folder();

}  // namespace quaxo::utility
