// A job the host can list through ZorbelGetJobs: five texts, the second its id. No class of the
// library implements it yet; the job manager only keeps what others add.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::job {

class IJob : public kadrel::IZKType {
 public:
  virtual const kadrel::data::IZKString* GetType() const = 0;
  virtual const kadrel::data::IZKString* GetId() const = 0;
  virtual const kadrel::data::IZKString* GetName() const = 0;
  virtual const kadrel::data::IZKString* GetState() const = 0;
  virtual const kadrel::data::IZKString* GetDetails() const = 0;
};

}  // namespace quaxo::job
