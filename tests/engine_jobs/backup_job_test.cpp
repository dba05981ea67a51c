#include "engine/backup_job.h"

#include <gtest/gtest.h>

namespace vb {
namespace {

TEST(BackupJob, FormatKeepsTheBlankAfterTheComma) {
  EXPECT_EQ(FormatBackupJob("C:", "D:", ""), "Backup: C: --> D:, ");
  EXPECT_EQ(FormatBackupJob(BackupJob{'C', 'E', "Daily\\Office"}),
            "Backup: C: --> E:, Daily\\Office");
}

TEST(BackupJob, FieldsAreReadByPosition) {
  struct Case {
    std::string text;
    char source, destination;
    std::string path;
  } cases[] = {
      {"Backup: C: --> D:, ", 'C', 'D', ""},
      {"Backup: C: --> E:, Daily\\Office", 'C', 'E', "Daily\\Office"},
      {"Backup: C: --> D:, Old,Files", 'C', 'D', "Old,Files"},  // only the first ',' counts
      {"Backup: c: --> d:", 'c', 'd', ""},                      // no ',': no path
      {"Backup: C: --> D:,", 'C', 'D', ""},
      {"Backup: C: --> D:,X", 'C', 'D', ""},   // the path starts two after the ','
      {"Backup: C: --> D:, a>b:c", 'C', 'D', "a>b:c"},
      {"x:yA>zB", 'A', 'B', ""},  // nothing but the marks' places matters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobSourceLetter(c.text), c.source) << c.text;
    EXPECT_EQ(JobDestinationLetter(c.text), c.destination) << c.text;
    EXPECT_EQ(JobAdditionalPath(c.text), c.path) << c.text;
    std::optional<BackupJob> job = ParseBackupJob(c.text);
    ASSERT_TRUE(job) << c.text;
    EXPECT_EQ(job->source, c.source);
    EXPECT_EQ(job->destination, c.destination);
    EXPECT_EQ(job->path, c.path);
  }
}

TEST(BackupJob, TextsWithoutTheirMarksInPlaceAreNoJobs) {
  for (const char* text : {
           "",
           "Backup C --> D, ",       // no ':'
           "Backup: C: -- D:, ",     // no '>'
           "Backup: C: -->",         // nothing two after the '>'
           "Backup: C: --> ",        // just one character after it
           "Backup:",                // nothing after the ':'
           "Backup: 1: --> D:, ",    // not a letter
           "Backup: C: --> \\:, ",
           "D:\\ --> C:",            // the first ':' is followed by the wrong thing
       }) {
    EXPECT_FALSE(ParseBackupJob(text)) << text;
  }
  EXPECT_EQ(JobSourceLetter("Backup"), 0);
  EXPECT_EQ(JobDestinationLetter("Backup: C: -->"), 0);
}

}  // namespace
}  // namespace vb
