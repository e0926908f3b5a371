// The folders the host environment service answers for system-path requests.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// Kinds of system folder.
enum kSystemPathID : int32_t {
  kSystemPathCommonFiles = 0,     // "CommonProgramFiles" (the native common-files folder)
  kSystemPathCommonFilesX86 = 1,  // "CommonProgramFiles(x86)", else "CommonProgramFiles"
  kSystemPathMyDocuments = 2,     // the user's documents folder
  kSystemPathUserData = 3,        // the roaming application-data folder
};

class IGetSystemPathStrategy : public kadrel::IZKType {
 public:
  // The folder of that kind (an autoreleased string). Kinds 0 and 1 give null when their
  // variables are not set; kinds 2 and 3 raise ZKIllegalArgument "Call to kSystemPathID '%d'
  // was not successful" when the system has no such folder; any other kind raises
  // ZKIllegalArgument "SystemPathID '%d' is not known".
  virtual const kadrel::data::IZKString* GetSystemPath(int32_t id) const = 0;
};

}  // namespace quaxo::utility
