// The walk and the run stay where the tree was when it was listed: a subdirectory swapped for a
// link in mid-walk, a bind mount inside the tree, an include line through a linked directory,
// names that leave their directory, a tree deeper than PATH_MAX (backed up, restored, verified
// and found), and copies of setuid files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "tests/e2e/veltback_fixture.h"

namespace vbtest {
namespace {

const char kOneJob[] = "[Options]\nAutoStartDelay=0\n[Backup]\nCounter=50\nList0=\"Backup: C: --> D:, \"\n";

class WalkSafetyTest : public VeltBackFixture {
 protected:
  // A folder outside both drives, holding what no backup of C: may ever contain.
  std::string outside = tmp / "outside";
  void MakeOutside() {
    MakeDirs(outside);
    WriteFile(outside + "/secret.txt", "not below C:");
  }
};

// Opens (with create, makes) each level of a chain of directories below `at`.
int OpenChain(int at, const std::vector<std::string>& names, bool create) {
  int fd = dup(at);
  for (const std::string& n : names) {
    if (create) mkdirat(fd, n.c_str(), 0755);
    int next = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

// Removes a tree whose paths are longer than the system takes, one handle at a time.
void RemoveBelow(int dir) {
  int listFd = dup(dir);
  DIR* d = fdopendir(listFd);
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (unlinkat(dir, e->d_name, 0) == 0) continue;
    int sub = openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub < 0) continue;
    RemoveBelow(sub);
    close(sub);
    unlinkat(dir, e->d_name, AT_REMOVEDIR);
  }
  closedir(d);
}

void RemoveLongTree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return;
  RemoveBelow(fd);
  close(fd);
}

TEST_F(WalkSafetyTest, ASubdirectorySwappedForALinkAfterItsParentWasListedIsNotWalkedInto) {
  MakeOutside();
  MakeDirs(src + "/a/sub");
  WriteFile(src + "/a/own.txt", "own");
  WriteFile(src + "/a/sub/inner.txt", "inner");
  // Between the listing of C:\a and the opening of its subdirectory, sub becomes a link to a
  // folder outside the drive.
  const std::string hook = tmp / "swap.sh", marker = tmp / "swapped";
  WriteFile(hook, "#!/bin/sh\n"
                  "[ \"$1\" = 'C:\\a' ] || exit 0\n"
                  "mv '" + src + "/a/sub' '" + tmp.path() + "/sub.moved' &&\n"
                  "ln -s '" + outside + "' '" + src + "/a/sub' && touch '" + marker + "'\n");
  chmod(hook.c_str(), 0755);
  WriteSettings(kOneJob);

  CommandResult r = RunWith({{"VELTBACK_TEST_AFTER_LISTING", hook}});
  ASSERT_TRUE(Exists(marker)) << "the walk never stopped after listing C:\\a\n" << r.out << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // By the time C:\a is archived its sub is a link to a directory: it is kept as a link entry,
  // the target's name as its data, and nothing behind it is archived.
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/a/$backup.zip"), (std::vector<std::string>{"own.txt", "sub"}));
  EXPECT_FALSE(Exists(dst + "/BAK_C/a/sub/$backup.zip"));
  std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("Not backed up: C:\\a\\sub : the directory was replaced while the walk ran\r\n"),
            std::string::npos)
      << logText;
  EXPECT_EQ(logText.find("secret"), std::string::npos) << logText;
}

TEST_F(WalkSafetyTest, ABindMountOfTheSameFilesystemInsideTheTreeIsNotWalkedInto) {
  MakeOutside();
  MakeDirs(src + "/plain");
  MakeDirs(src + "/bound");
  WriteFile(src + "/plain/p.txt", "p");
  WriteFile(src + "/top.txt", "top");
  if (mount(outside.c_str(), (src + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "a bind mount needs root (and a system that allows it): " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{src + "/bound"};
  struct stat a, b;
  ASSERT_EQ(stat(src.c_str(), &a), 0);
  ASSERT_EQ(stat((src + "/bound").c_str(), &b), 0);
  ASSERT_EQ(a.st_dev, b.st_dev) << "the bind mount should be of the source's own filesystem";
  WriteSettings(kOneJob);

  CommandResult r = RunWith({});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/plain/$backup.zip"), std::vector<std::string>{"p.txt"});
  EXPECT_FALSE(Exists(dst + "/BAK_C/bound/$backup.zip")) << r.out;
  // Listed, though, like any mount point.
  EXPECT_NE(ReadFile(dst + "/BAK_C/$backup.dir").find("[bound]\r\n"), std::string::npos);
}

TEST_F(WalkSafetyTest, ATreeDeeperThanPathMaxIsWalkedAndBackedUp) {
  std::vector<std::string> chain;
  size_t length = src.size();
  for (int i = 0; length <= PATH_MAX + 1000; ++i) {
    chain.push_back(std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i));
    length += chain.back().size() + 1;
  }
  int srcFd = open(src.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(srcFd, 0);
  int deep = OpenChain(srcFd, chain, true);
  close(srcFd);
  ASSERT_GE(deep, 0);
  int out = openat(deep, "leaf.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(write(out, "at the bottom", 13), 13);
  close(out);
  close(deep);
  WriteFile(src + "/top.txt", "top");
  WriteSettings(kOneJob);
  struct Cleanup {
    std::vector<std::string> trees;
    ~Cleanup() {
      for (const std::string& t : trees) RemoveLongTree(t);
    }
  } cleanup{{src, dst, tmp / "restored"}};

  CommandResult r = RunWith({});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(log).find("Not backed up"), std::string::npos) << ReadFile(log);
  // The bottom archive, read back through handles and checked by an independent reader.
  int dstFd = open((dst + "/BAK_C").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dstFd, 0);
  int bottom = OpenChain(dstFd, chain, false);
  close(dstFd);
  ASSERT_GE(bottom, 0) << r.out;
  int zip = openat(bottom, "$backup.zip", O_RDONLY);
  struct stat list;
  EXPECT_EQ(fstatat(bottom, "$backup.dir", &list, 0), 0);
  close(bottom);
  ASSERT_GE(zip, 0) << r.out;
  std::string copy = tmp / "bottom.zip", data;
  char buffer[4096];
  for (ssize_t n; (n = read(zip, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(n));
  close(zip);
  WriteFile(copy, data);
  EXPECT_EQ(ArchiveNames(copy), std::vector<std::string>{"leaf.txt"});
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/$backup.zip"), std::vector<std::string>{"top.txt"});

  // What the run backed up, the tools reach: restored, verified against the source and found.
  auto tool = [&](const std::vector<std::string>& words) {
    CommandOptions options;
    options.env = Env();
    options.unsetEnv = NoDisplay();
    std::vector<std::string> argv = {"timeout", "60", BuiltProgram("bin/veltback")};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunCommand(argv, options);
  };
  r = tool({"--restore", "D:\\BAK_C", tmp / "restored"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  int restoredFd = open((tmp / "restored").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(restoredFd, 0);
  int restoredBottom = OpenChain(restoredFd, chain, false);
  close(restoredFd);
  ASSERT_GE(restoredBottom, 0) << r.out << r.err;
  int leaf = openat(restoredBottom, "leaf.txt", O_RDONLY);
  close(restoredBottom);
  ASSERT_GE(leaf, 0);
  EXPECT_EQ(read(leaf, buffer, sizeof buffer), 13);
  close(leaf);
  EXPECT_EQ(std::string(buffer, 13), "at the bottom");
  r = tool({"--verify", "--compare"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Verified 2 archives, 2 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 0 faults, 0 changed since the backup."), std::string::npos) << r.out;
  r = tool({"--find", "leaf.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(chain.back() + "\\leaf.txt"), std::string::npos) << r.out;
}

TEST_F(WalkSafetyTest, IncludeLinesThroughALinkOrOutOfTheDirectoryAreLeftOutAndNamed) {
  MakeOutside();
  MakeDirs(src + "/inc/real");
  WriteFile(src + "/inc/own.txt", "own");
  WriteFile(src + "/inc/real/deeper.txt", "deeper");
  ASSERT_EQ(symlink(outside.c_str(), (src + "/inc/lnk").c_str()), 0);
  WriteFile(src + "/inc/$backup.inc", "own.txt\nlnk/secret.txt\nreal/deeper.txt\n/etc/hostname\n../../x\nmissing/none.txt\n");
  WriteSettings(kOneJob);

  CommandResult r = RunWith({});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(ArchiveNames(dst + "/BAK_C/inc/$backup.zip"),
            (std::vector<std::string>{"$backup.inc", "own.txt", "real/deeper.txt"}));
  std::string logText = ReadFile(log);
  const std::string list = "C:\\inc\\$backup.inc";
  for (const std::string& line :
       {"Not backed up: lnk/secret.txt : the name in " + list + " passes through a link\r\n",
        "Not backed up: /etc/hostname : the name in " + list + " leaves the directory\r\n",
        "Not backed up: ../../x : the name in " + list + " leaves the directory\r\n"})
    EXPECT_NE(logText.find(line), std::string::npos) << line << "\n" << logText;
  // Names that stay inside are not named, whether they were found or not.
  for (const char* quiet : {"own.txt", "deeper.txt", "missing"})
    EXPECT_EQ(logText.find(quiet), std::string::npos) << quiet << "\n" << logText;

  // veltzip takes a name list the same way.
  WriteFile(src + "/inc/names.lst", "lnk/secret.txt\nown.txt\n");
  CommandOptions options;
  options.workDir = src + "/inc";
  CommandResult z = RunCommand({BuiltProgram("bin/veltzip"), tmp / "names.zip", "@names.lst"}, options);
  EXPECT_EQ(z.exitCode, 0) << z.out << z.err;
  EXPECT_EQ(ArchiveNames(tmp / "names.zip"), std::vector<std::string>{"own.txt"});
}

TEST_F(WalkSafetyTest, CopiesCarryNoSetuidSetgidOrStickyBitAndBelongToTheRunningUser) {
  MakeDirs(src + "/bin");
  const std::vector<std::pair<std::string, mode_t>> files = {
      {"setuid", 04755}, {"setgid", 02750}, {"sticky", 01644}, {"all", 07777}, {"plain", 0640}};
  for (const auto& [name, mode] : files) {
    std::string path = src + "/bin/" + name;
    WriteFile(path, name);
    // Another user's file where root runs the copy: the copy must still be the runner's.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  WriteSettings(std::string(kOneJob) + "[Zip]\nCopyFilesOnly=1\n");

  CommandResult r = RunWith({});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const auto& [name, mode] : files) {
    struct stat st;
    ASSERT_EQ(stat((dst + "/BAK_C/bin/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode & 0777) << name;
    EXPECT_EQ(st.st_uid, geteuid()) << name;
    EXPECT_EQ(ReadFile(dst + "/BAK_C/bin/" + name), name);
  }
  if (geteuid() != 0) std::printf("[ NOTE ] not root: the copies' owner was checked only for the user's own files\n");
}

}  // namespace
}  // namespace vbtest
