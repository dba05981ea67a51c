// The terminal's status line: what it holds and how it is cut to the width.
#include "app/status_line.h"

#include <gtest/gtest.h>

namespace vb {
namespace {

TEST(StatusLine, HoldsTheCountsAndTheFolderCutToTheWidth) {
  RunTally tally;
  tally.directories = 12;
  tally.files = 1;
  tally.bytesBackedUp = 2048;
  const std::string path = "C:\\Projekte\\Übersicht\\März";  // two-byte characters
  EXPECT_EQ(StatusLineText(1, 3, tally, path, 200),
            "Job 1/3 | 12 folders, 1 file | 2.0 KiB read | C:\\Projekte\\Übersicht\\März");
  // 55 columns: the counts (43 characters), " | " and the last 6 characters behind "...".
  EXPECT_EQ(StatusLineText(1, 3, tally, path, 56),
            "Job 1/3 | 12 folders, 1 file | 2.0 KiB read | ...t\\März");
  // No room for a useful part of the folder: the counts alone, then the counts cut.
  EXPECT_EQ(StatusLineText(1, 3, tally, path, 45), "Job 1/3 | 12 folders, 1 file | 2.0 KiB read");
  EXPECT_EQ(StatusLineText(1, 3, tally, path, 11), "Job 1/3 | ");
  EXPECT_EQ(StatusLineText(1, 3, tally, path, 0), "");
  // A name's control characters never reach the terminal.
  EXPECT_EQ(StatusLineText(2, 2, RunTally{}, "C:\\a\x1b[2Jb", 200),
            "Job 2/2 | 0 folders, 0 files | 0 bytes read | C:\\a?[2Jb");
}

}  // namespace
}  // namespace vb
