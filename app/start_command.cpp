/*
 * Turns the job list box and its selection into the jobs of a run.
 */
#include "app/start_command.h"

#include "app/settings_io.h"

namespace vb {

void SelectEveryJob(BackupSettings& settings) {
  BackupPageSettings& page = settings.backup;
  FillJobListBox(page);
  page.m_jobSelected.assign(page.m_jobListBox.size(), true);
}

void CollectSelectedJobs(BackupPageSettings& page) {
  page.m_jobList.clear();
  // Unselected lines don't use up the limit, and lines beyond the end of m_jobSelected count as
  // unselected.
  for (size_t i = 0; i < page.m_jobListBox.size() && page.m_jobList.size() < kMaxRunJobs; ++i)
    if (i < page.m_jobSelected.size() && page.m_jobSelected[i])
      page.m_jobList.push_back(page.m_jobListBox[i]);
}

}  // namespace vb
