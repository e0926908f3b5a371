// The job manager: a list of retained jobs with unique ids.
#pragma once

#include "Job/IJobManager.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class MutableList;
}

namespace quaxo::job {

class JobManager final : public IJobManager {
 public:
  // Autoreleased, without a list until Activate.
  static JobManager* New();

  void Activate(services::core::IServiceContext* context) override;
  // Warns about every job still listed, then drops the list.
  void Deactivate(services::core::IServiceContext* context) override;
  bool AddJob(IJob* job) override;
  bool RemoveJob(const kadrel::data::IZKString* id) override;
  const kadrel::data::IZKList* GetJobs() const override;
  IJob* FindJob(const kadrel::data::IZKString* id) const override;

 private:
  JobManager() = default;
  ~JobManager() override;

  kadrel::ZKRef<kadrel::data::MutableList> m_jobs;
};

}  // namespace quaxo::job
