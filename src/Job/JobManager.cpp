/*
 * Keeps jobs in one list that exists from Activate to Deactivate; a null list is how the other
 * methods recognise the inactive state. Adding and removing both go through FindJob, a linear
 * search by id, so they share its rules for null ids and a missing list.
 */
#include "Job/JobManager.h"

#include "Job/IJob.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/util/Log.h"

namespace quaxo::job {

JobManager* JobManager::New() { return kadrel::IZKType::AutoRelease(new JobManager()); }

JobManager::~JobManager() = default;

void JobManager::Activate(services::core::IServiceContext*) { kadrel::data::MutableList::Create(m_jobs.Out()); }

void JobManager::Deactivate(services::core::IServiceContext*) {
  // Makes a second Deactivate, or one without Activate, do nothing.
  if (m_jobs == nullptr) return;
  if (m_jobs->Count() > 0) {
    kadrel::util::LogWarn("The following job are not finished while shutting down");
    for (int32_t index = 0; index < m_jobs->Count(); ++index) kadrel::util::LogWarn("Job: %@", m_jobs->ObjectAt(index));
  }
  // Emptied before the reference is dropped, so anyone still holding the list from GetJobs sees no
  // jobs in it.
  m_jobs->SetCount(0);
  m_jobs.Reset(nullptr);
}

bool JobManager::AddJob(IJob* job) {
  kadrel::util::LogDebug("Adding job: %@", job);
  // While inactive, a valid job is refused with false, just like a null one.
  if (job == nullptr || m_jobs == nullptr) return false;
  if (FindJob(job->GetId()) != nullptr)
    kadrel::base::ThrowIllegalState("A job with the given id (%@) already exists", job->GetId());
  m_jobs->Add(job);
  return true;
}

bool JobManager::RemoveJob(const kadrel::data::IZKString* id) {
  kadrel::util::LogDebug("Removing job with id: %@", id);
  // A null id or a missing list also ends as "not found" here.
  IJob* job = FindJob(id);
  if (job == nullptr) return false;
  // Kept alive while the list drops its references, since it is compared after the first.
  kadrel::IZKType::Retain(job);
  m_jobs->RemoveObject(job);
  kadrel::IZKType::Release(job);
  return true;
}

const kadrel::data::IZKList* JobManager::GetJobs() const { return m_jobs.Get(); }

IJob* JobManager::FindJob(const kadrel::data::IZKString* id) const {
  if (id == nullptr || m_jobs == nullptr) return nullptr;
  for (int32_t index = 0; index < m_jobs->Count(); ++index) {
    IJob* job = kadrel::base::CheckedCast<IJob>(m_jobs->ObjectAt(index));
    if (job != nullptr && id->Equals(job->GetId())) return job;
  }
  return nullptr;
}

}  // namespace quaxo::job
