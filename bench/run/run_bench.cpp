// Times veltback on a tree of 20,000 files in 2,000 directories:
//   1. a full run, against the ZIP engine alone run once per directory on the same directories;
//   2. an incremental run over the unchanged tree, against `find -printf '%p %s %T@\n'`, which
//      walks and stats the same tree.
// Usage: run_bench [files-per-directory] [directories] [repeats] [program]
// (program: another veltback to time, an older build for a before-and-after; the one built
// beside the benchmark by default)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/host_path.h"
#include "zip/zip_run.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The user and system time of the children waited for so far.
double ChildrenCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Groups of 100 directories below the root; each directory holds `files` files of 200 bytes to
// 4 KiB of text-like data.
std::vector<std::string> MakeTree(const std::string& root, int dirs, int files) {
  std::mt19937 gen(42);
  std::vector<std::string> made;
  const char* words[] = {"backup ", "archive ", "drive ", "directory ", "file ", "zip ", "log "};
  for (int d = 0; d < dirs; ++d) {
    std::string rel = "/group" + std::to_string(d / 100) + "/dir" + std::to_string(d % 100);
    fs::create_directories(root + rel);
    made.push_back(rel);
    for (int f = 0; f < files; ++f) {
      std::string data;
      size_t size = 200 + gen() % 3900;
      while (data.size() < size) data += words[gen() % 7];
      std::ofstream(root + rel + "/file" + std::to_string(f) + ".txt") << data;
    }
  }
  return made;
}

std::string g_program = VELTBACK_PROGRAM;

int RunVeltBack(const std::string& scratch, const std::string& src, const std::string& dst) {
  std::string cmd = "VELTBACK_DRIVES='C=" + src + ";D=" + dst + "' VELTBACK_CONFIG='" + scratch +
                    "/VeltBack.conf' VELTBACK_LOG='" + scratch + "/VeltBack.LOG' VELTBACK_SAGE=none "
                    "DISPLAY= WAYLAND_DISPLAY= '" + g_program + "' /SAGERUN </dev/null >/dev/null";
  return std::system(cmd.c_str());
}

void WriteSettings(const std::string& scratch, const char* counter) {
  std::ofstream(scratch + "/VeltBack.conf")
      << "[Options]\nAutoStartDelay=0\nClearArchiveAttr=0\n[Backup]\nCounter=" << counter
      << "\nList0=\"Backup: C: --> D:, \"\n";
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 10;
  int dirs = argc > 2 ? std::atoi(argv[2]) : 2000;
  int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  if (argc > 4) g_program = argv[4];
  char pattern[] = "/tmp/veltback-run-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  std::string src = scratch + "/src", dst = scratch + "/dst", alone = scratch + "/alone";
  std::vector<std::string> tree = MakeTree(src, dirs, files);
  fs::create_directories(dst);
  std::printf("tree: %d files in %d directories\n", files * dirs, dirs);

  double bestFull = 1e9, bestEngine = 1e9;
  for (int r = 0; r < repeats; ++r) {
    // A full run (counter 1 gives a run counter of 0) empties the destination first.
    WriteSettings(scratch, "1");
    auto start = std::chrono::steady_clock::now();
    if (RunVeltBack(scratch, src, dst) != 0) return std::fprintf(stderr, "full run failed\n"), 1;
    bestFull = std::min(bestFull, Seconds(start));

    // The engine alone: the same command line once per directory, into a fresh tree.
    fs::remove_all(alone);
    setenv("VELTBACK_DRIVES", ("C=" + src + ";D=" + alone).c_str(), 1);
    start = std::chrono::steady_clock::now();
    for (const std::string& rel : tree) {
      std::string dos = "C:" + rel;
      std::replace(dos.begin(), dos.end(), '/', '\\');
      fs::create_directories(alone + rel);
      vb::SetCurrentDirectory(dos);
      std::string line = "zip.exe -q -6  -u      \"D:" + rel + "\\$backup.zip\" \"*.*\"";
      std::replace(line.begin(), line.end(), '/', '\\');
      std::vector<char> buf(line.begin(), line.end());
      buf.push_back('\0');
      if (vb::ZipRun(buf.data(), "", "$backup.*;") != 0)
        return std::fprintf(stderr, "engine run failed in %s\n", rel.c_str()), 1;
    }
    bestEngine = std::min(bestEngine, Seconds(start));

  }
  // Incremental over the unchanged tree, nothing to do anywhere, against find over the same
  // tree: a run of either takes a tenth of a second, so each is timed many times, alternately,
  // and both the best and the median are told (a machine shared with other work moves single
  // runs by half).
  // What the full runs wrote is flushed first: the unchanged run flushes its settings and its log
  // to disk, and on ext4 such a flush would otherwise wait for the others' data as well.
  sync();
  std::vector<double> incremental, found;
  double incrementalCpu = 0;
  for (int r = 0; r < 10 * repeats; ++r) {
    WriteSettings(scratch, "50");
    const double cpuBefore = ChildrenCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    if (RunVeltBack(scratch, src, dst) != 0) return std::fprintf(stderr, "incremental failed\n"), 1;
    incremental.push_back(Seconds(start));
    incrementalCpu += ChildrenCpuSeconds() - cpuBefore;
    start = std::chrono::steady_clock::now();
    std::string find = "find '" + src + "' -printf '%p %s %T@\\n' >/dev/null";
    if (std::system(find.c_str()) != 0) return 1;
    found.push_back(Seconds(start));
  }
  std::printf("full run          %8.3f s   engine alone %8.3f s   ratio %.2f (at most 1.10)\n",
              bestFull, bestEngine, bestFull / bestEngine);
  const double bestIncremental = *std::min_element(incremental.begin(), incremental.end());
  const double bestFind = *std::min_element(found.begin(), found.end());
  std::printf("incremental run   %8.3f s   find -printf %8.3f s   ratio %.2f (at most 1.5), best of %zu\n",
              bestIncremental, bestFind, bestIncremental / bestFind, incremental.size());
  std::printf("                  %8.3f s                %8.3f s   ratio %.2f, medians; %.3f s of CPU a run\n",
              Median(incremental), Median(found), Median(incremental) / Median(found),
              incrementalCpu / static_cast<double>(incremental.size()));
  fs::remove_all(scratch);
  return 0;
}
