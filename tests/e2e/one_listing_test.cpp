// Each source directory is read once: the engine collects from the listing the walk made, so
// that what changes in a directory between that listing and the engine's work is met as the
// listing saw it, whatever the thread count.
#include <sys/stat.h>

#include "tests/e2e/veltback_fixture.h"

namespace vbtest {
namespace {

class OneListingTest : public VeltBackFixture {
 protected:
  void WriteJob(int threads) const {
    WriteSettings("[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=\"Backup: C: --> D:, \"\n[Zip]\nThreads=" +
                  std::to_string(threads) + "\n");
  }

  // The text of one entry, as Python's zipfile reads it.
  static std::string EntryText(const std::string& archive, const std::string& name) {
    CommandResult r = RunCommand({"python3", "-c",
                                  "import sys, zipfile\n"
                                  "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                                  archive, name});
    return r.exitCode == 0 ? r.out : "<" + r.err + ">";
  }
};

TEST_F(OneListingTest, WhatChangesAfterTheWalksListingIsMetAsThatListingSawIt) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::string dir = src + "/t" + std::to_string(threads);
    MakeDirs(dir + "/sub");
    WriteFile(dir + "/keep.txt", "keep");
    WriteFile(dir + "/gone.txt", "gone");
    WriteFile(dir + "/changed.txt", "old");
    WriteFile(dir + "/sub/inner.txt", "inner");
    WriteJob(threads);
    CommandResult first = RunWith({});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const std::string archive = dst + "/BAK_C/t" + std::to_string(threads) + "/$backup.zip";
    ASSERT_EQ(ArchiveNames(archive), (std::vector<std::string>{"changed.txt", "gone.txt", "keep.txt"}));

    // Right after the walk listed the directory, one file goes, one comes and one changes (its
    // size, so that no time resolution hides it).
    const std::string hook = tmp / "change.sh", marker = tmp / "changed";
    const std::string dos = "C:\\t" + std::to_string(threads);
    WriteFile(hook, "#!/bin/sh\n"
                    "[ \"$1\" = '" + dos + "' ] || exit 0\n"
                    "rm '" + dir + "/gone.txt' && echo added > '" + dir + "/added.txt' &&\n"
                    "printf 'new and longer' > '" + dir + "/changed.txt' && touch '" + marker + "'\n");
    chmod(hook.c_str(), 0755);
    unlink(marker.c_str());
    CommandResult second = RunWith({{"VELTBACK_TEST_AFTER_LISTING", hook}});
    ASSERT_TRUE(Exists(marker)) << "the walk never stopped after listing " << dos << "\n" << second.out << second.err;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    // The changed file is taken as it is now; the one gone keeps its entry, as a deleted file's
    // does; the new one was not in the listing, so it waits for the next run, and the directory
    // list says what the archive holds.
    EXPECT_EQ(ArchiveNames(archive), (std::vector<std::string>{"changed.txt", "gone.txt", "keep.txt"}));
    EXPECT_EQ(EntryText(archive, "changed.txt"), "new and longer");
    const std::string list = ReadFile(dst + "/BAK_C/t" + std::to_string(threads) + "/$backup.dir");
    EXPECT_EQ(list.find("added.txt"), std::string::npos) << list;
    EXPECT_NE(list.find("changed.txt"), std::string::npos) << list;
    EXPECT_NE(list.find("[sub]"), std::string::npos) << list;
    std::string logText = ReadFile(log);
    EXPECT_EQ(logText.find("Not backed up"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Updated: D:\\BAK_C\\" + dos.substr(3) + "\\$backup.zip"), std::string::npos) << logText;

    CommandResult third = RunWith({});
    EXPECT_EQ(third.exitCode, 0) << third.out << third.err;
    EXPECT_EQ(ArchiveNames(archive), (std::vector<std::string>{"added.txt", "changed.txt", "gone.txt", "keep.txt"}));
    EXPECT_NE(ReadFile(dst + "/BAK_C/t" + std::to_string(threads) + "/$backup.dir").find("added.txt"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace vbtest
