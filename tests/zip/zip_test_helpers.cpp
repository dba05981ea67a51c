#include "tests/zip/zip_test_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/temp_dir.h"
#include "zip/archive_io.h"
#include "zip/archive_reader.h"
#include "zip/run_state.h"

namespace vbtest {

RawArchive ReadRaw(const std::string& path) {
  RawArchive result;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result;
  vb::RunState run;
  run.archiveName = path;
  vb::ArchiveFile file(fd);
  result.code = vb::ReadArchiveFrom(run, file);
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
    uint64_t length = 30 + e.storedName.size() + e.localExtra.size() + e.compressedSize + e.descriptorLength;
    r.raw.resize(static_cast<size_t>(std::min<uint64_t>(length, kRawLimit)));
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

void SetMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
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
