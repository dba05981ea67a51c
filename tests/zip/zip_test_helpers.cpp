/*
 * Runs the built veltzip and looks at what it leaves behind. Archives are read with the engine's
 * own reader, and each entry's local record is then fetched as raw bytes from the same descriptor,
 * so tests can tell a copied entry from a rewritten one. A run either goes straight through
 * RunCommand or is forked here, when a test has to act while the program is stopped. Folder
 * listings are sorted, so they compare directly.
 */
#include "tests/zip/zip_test_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tests/support/temp_dir.h"
#include "zip/archive_io.h"
#include "zip/archive_reader.h"
#include "zip/run_state.h"

namespace vbtest {

RawArchive ReadRaw(const std::string& path) {
  RawArchive result;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // code is still -1 here, which marks a file that could not be opened.
  if (fd < 0) return result;
  vb::RunState run;
  run.archiveName = path;
  vb::ArchiveFile file(fd);
  result.code = vb::ReadArchiveFrom(run, file);
  // Entries are handed over whatever the code is, so callers check code before they rely on them.
  for (const vb::ZipEntry& e : run.entries) {
    RawEntry r;
    r.name = e.storedName;
    r.method = e.method;
    r.flags = e.flags;
    r.versionMadeBy = e.versionMadeBy;
    r.versionNeeded = e.versionNeeded;
    r.crc = e.crcValue;
    r.externalAttributes = e.externalAttributes;
    r.dosTime = e.dosDateTime;
    r.compressedSize = e.compressedSize;
    r.uncompressedSize = e.uncompressedSize;
    r.offset = e.localHeaderOffset;
    r.localExtra = e.localExtra;
    r.centralExtra = e.centralExtra;
    r.comment = e.comment;
    // 30 is the fixed part of a local header. A stored 5-byte a.txt without extra field or
    // descriptor gives 30 + 5 + 5 = 40. The sum is 64 bits wide and is capped before the resize,
    // so a 5 GiB entry takes only 16 MiB of memory.
    uint64_t length = 30 + e.storedName.size() + e.localExtra.size() + e.compressedSize + e.descriptorLength;
    r.raw.resize(static_cast<size_t>(std::min<uint64_t>(length, kRawLimit)));
    // A short or failed read leaves raw empty instead of partly filled with zeros.
    if (pread(fd, r.raw.data(), r.raw.size(), static_cast<off_t>(e.localHeaderOffset)) != static_cast<ssize_t>(r.raw.size()))
      r.raw.clear();
    result.entries.push_back(r);
  }
  result.preamble = run.preambleLength;
  result.comment = run.archiveComment;
  close(fd);
  return result;
}

CommandResult Veltzip(const std::string& dir, const std::vector<std::string>& args, const CommandOptions& options) {
  // Dropped to another user, the run is of a copy that this user can reach.
  std::string program = BuiltProgram("bin/veltzip");
  if (options.dropToUid >= 0) program = ProgramOthersCanRun(program);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandOptions o = options;
  o.workDir = dir;
  return RunCommand(argv, o);
}

StoppedRun VeltzipStoppedAt(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& point, const std::function<void(pid_t)>& whileStopped,
                            const CommandOptions& options) {
  // Output goes to files, so that a stopped program never waits on a full pipe.
  TempDir io;
  const std::string in = io / "in", out = io / "out", err = io / "err";
  WriteFile(in, options.input);
  std::vector<std::string> argv = {BuiltProgram("bin/veltzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0600),
        e = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
    // The child leaves by _exit, so it runs none of the test program's exit handlers and flushes
    // none of its buffers. 126 means the setup failed, 127 that the program could not be started.
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    setenv("VELTBACK_TEST_STOP", point.c_str(), 1);
    std::vector<char*> words;
    for (const auto& a : argv) words.push_back(const_cast<char*>(a.c_str()));
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  StoppedRun run;
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not only when it ends. A signal that
  // interrupts the wait just starts it again.
  while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status)) {
    run.stopped = true;
    // The child has not been reaped yet, so its process id cannot have passed to another process
    // while the callback uses it.
    whileStopped(pid);
    kill(pid, SIGCONT);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A death by signal is told as a shell does: SIGKILL, 9, gives 137.
  run.result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  run.result.out = ReadFile(out);
  run.result.err = ReadFile(err);
  return run;
}

void SetMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A symbolic link gets the time itself; its target keeps its own.
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty one.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempArchives(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& n : ListDir(dir))
    if (n.rfind("_Z", 0) == 0) found.push_back(n);
  return found;
}

}  // namespace vbtest
