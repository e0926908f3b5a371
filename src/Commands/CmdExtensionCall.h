// The family of host-side commands that carry out an extension's calls. A command is created
// by its `Create` (service context first, then the call's arguments), which copies the
// arguments, checks them and finds its services, and hands it out autoreleased; it is then
// run once through Execute and read through its getters. A command belongs to the thread
// that created it.
#pragma once

#include "Zorbel.h"
#include "kadrel/base/IZKType.h"

class CmdExtensionCall : public kadrel::IZKType {
 public:
  // The command's code; failures may also leave as ZorbelException or CommandException.
  virtual ZorbelErrorCode Execute() = 0;
};
