// The list of running jobs ("quaxo.job.IJobManager"), present between Activate and Deactivate.
// Host thread.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKList;
class IZKString;
}  // namespace kadrel::data

namespace quaxo::job {

class IJob;

class IJobManager : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.job.IJobManager"); }

  // False for a null job; a job whose id is already listed raises ZKIllegalState.
  virtual bool AddJob(IJob* job) = 0;
  // False when no job has the id.
  virtual bool RemoveJob(const kadrel::data::IZKString* id) = 0;
  // The list itself (not a copy, to be read only), null outside Activate..Deactivate.
  virtual const kadrel::data::IZKList* GetJobs() const = 0;
  // The first job with the id, or null (also for a null id).
  virtual IJob* FindJob(const kadrel::data::IZKString* id) const = 0;
};

}  // namespace quaxo::job
