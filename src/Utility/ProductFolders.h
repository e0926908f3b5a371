// The product's shared folders, where extensions are installed for all users or for one user.
// Callers join "extensions" to them to get the extension search folders. Folders come from the
// process's environment block, in which the platform gives the Windows variables their
// defaults ("CommonProgramFiles" is /usr/local/share on a machine that does not set it).
// Autoreleased strings; any thread may call.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// "CommonProgramFiles(x86)", else "CommonProgramFiles", joined with "Norvane\Lumaro\".
// Neither variable set raises ZKNullPtr.
const kadrel::data::IZKString* CommonFilesProductFolder();
// The native common-files folder beside the 32-bit one: "CommonProgramFiles" joined with
// "Norvane\Lumaro\", only when "CommonProgramFiles(x86)" is set as well; else null.
const kadrel::data::IZKString* CommonFilesProductFolder64();
// The roaming application-data folder joined with "Norvane/Lumaro".
const kadrel::data::IZKString* UserProductFolder();

}  // namespace quaxo::utility
