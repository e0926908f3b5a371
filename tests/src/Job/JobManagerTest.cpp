/*
 * Checks the job list of a JobManager over its life: Activate creates it, AddJob, FindJob and
 * RemoveJob work on it by job id, and Deactivate drops it after logging the jobs still there. Each
 * test makes its own manager and opens a pool first, since the jobs and strings it creates are
 * handed to that pool.
 */
#include "Job/JobManager.h"

#include <gtest/gtest.h>

#include <string>

#include "Job/IJob.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::job::IJob;
using quaxo::job::JobManager;

// Answers each text query with its id, so one string is enough to recognise the job in lists and
// log lines.
class FakeJob final : public IJob {
 public:
  explicit FakeJob(const char* id) : m_id(kadrel::IZKType::Retain(kadrel::data::StringFromUTF8(id))) {}
  const kadrel::data::IZKString* GetType() const override { return m_id; }
  const kadrel::data::IZKString* GetId() const override { return m_id; }
  const kadrel::data::IZKString* GetName() const override { return m_id; }
  const kadrel::data::IZKString* GetState() const override { return m_id; }
  const kadrel::data::IZKString* GetDetails() const override { return m_id; }
  void Describe(kadrel::data::IZKStringAppender* out) const override;

 private:
  // Private, so a job cannot live on the stack or be deleted from outside. It ends with its last
  // release, which also gives back the id retained by the constructor.
  ~FakeJob() override { kadrel::IZKType::Release(m_id); }
  const kadrel::data::IZKString* m_id;
};

void FakeJob::Describe(kadrel::data::IZKStringAppender* out) const { m_id->Describe(out); }

// The new job's first reference goes to the current pool, so callers do not release it but need an
// open AutoReleasePoolScope.
FakeJob* NewJob(const char* id) { return kadrel::IZKType::AutoRelease(new FakeJob(id)); }

const kadrel::data::IZKString* Id(const char* id) { return kadrel::data::StringFromUTF8(id); }

// Outside the active period GetJobs gives null, not an empty list, so callers have to test for
// null before they count.
TEST(JobManagerTest, ListLivesFromActivateToDeactivate) {
  kadrel::base::AutoReleasePoolScope pool;
  JobManager* manager = JobManager::New();
  EXPECT_EQ(manager->GetJobs(), nullptr);
  manager->Activate(nullptr);
  ASSERT_NE(manager->GetJobs(), nullptr);
  EXPECT_EQ(manager->GetJobs()->Count(), 0);
  manager->Deactivate(nullptr);
  EXPECT_EQ(manager->GetJobs(), nullptr);
}

TEST(JobManagerTest, AddFindRemove) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  JobManager* manager = JobManager::New();
  manager->Activate(nullptr);
  EXPECT_FALSE(manager->AddJob(nullptr));
  IJob* first = NewJob("a");
  EXPECT_TRUE(manager->AddJob(first));
  EXPECT_TRUE(manager->AddJob(NewJob("b")));
  // The three outcomes of AddJob differ: true for a new id, false for a null job, and an exception
  // for an id already in the list. The count of 2 afterwards shows that the refused job left the
  // list unchanged.
  try {
    manager->AddJob(NewJob("a"));
    FAIL() << "duplicate accepted";
  } catch (const kadrel::base::ZKIllegalState& error) {
    EXPECT_STREQ(error.Message()->UTF8String(), "A job with the given id (a) already exists");
  }
  EXPECT_EQ(manager->GetJobs()->Count(), 2);
  EXPECT_EQ(manager->FindJob(Id("a")), first);
  EXPECT_EQ(manager->FindJob(nullptr), nullptr);
  EXPECT_FALSE(manager->RemoveJob(Id("zzz")));
  EXPECT_EQ(manager->GetJobs()->Count(), 2);
  EXPECT_TRUE(manager->RemoveJob(Id("a")));
  EXPECT_EQ(manager->FindJob(Id("a")), nullptr);
  EXPECT_EQ(manager->GetJobs()->Count(), 1);
  // The line is logged even though no job has this id, so it records the request and not a
  // removal.
  EXPECT_TRUE(log->Has("DEBUG Removing job with id: zzz"));
  manager->Deactivate(nullptr);
}

TEST(JobManagerTest, TeardownWarnsAboutUnfinishedJobs) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  JobManager* manager = JobManager::New();
  manager->Activate(nullptr);
  manager->AddJob(NewJob("first"));
  manager->AddJob(NewJob("second"));
  manager->Deactivate(nullptr);
  EXPECT_TRUE(log->Has("WARN The following job are not finished while shutting down"));
  EXPECT_TRUE(log->Has("WARN Job: first"));
  EXPECT_TRUE(log->Has("WARN Job: second"));
  // A manager without jobs shuts down silently. The heading's count therefore stays at 1, from the
  // first manager, even though two were deactivated.
  JobManager* quiet = JobManager::New();
  quiet->Activate(nullptr);
  quiet->Deactivate(nullptr);
  EXPECT_EQ(log->Count("WARN The following job are not finished while shutting down"), 1);
}

}  // namespace
