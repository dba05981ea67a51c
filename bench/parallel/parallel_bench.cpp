// Times full backup runs on a generated tree, source and destination on a tmpfs (/dev/shm):
//   1. veltback with [Zip] Threads = 1, 2, 4 and 8, against `7zz a -tzip -mx=5 -mmt=N` making one
//      archive of the same tree, each with its peak resident memory (getrusage of the child);
//   2. the incremental run over the unchanged tree against `find SRC -printf '%p %s %T@\n'`.
// Usage: parallel_bench [directories] [files-per-directory] [repeats] [one-big-file-in]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 1e9;
  long peakKiB = 0;
};

// Runs a program with extra environment variables, its output thrown away; the wall time and
// the child's peak resident set.
Measure RunTimed(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0) envText.push_back(v);
  }
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  Measure m;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return m;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (%d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return m;
}

// Directories in groups of 50, three levels deep at most. Most files are text of 100 bytes to
// 15 KiB (a tree of documents and sources); one in `bigShare` is 1 to 8 MiB (text, or half of
// them noise); one in 10 of the rest is noise (already packed).
void MakeTree(const std::string& root, int dirs, int files, unsigned bigShare) {
  std::mt19937 gen(14);
  const char* words[] = {"backup ", "archive ", "drive ", "directory ", "file\n", "zip ", "log\r\n",
                         "entry ", "deflate ", "stream "};
  for (int d = 0; d < dirs; ++d) {
    std::string dir = root + "/group" + std::to_string(d / 50) + "/dir" + std::to_string(d % 50);
    if (d % 7 == 3) dir += "/inner";
    fs::create_directories(dir);
    for (int f = 0; f < files; ++f) {
      const bool big = bigShare > 0 && gen() % bigShare == 0;
      size_t size = big ? (1u << 20) + gen() % (7u << 20) : 100 + gen() % 15000;
      const bool noise = big ? gen() % 2 == 0 : gen() % 10 == 0;
      std::string data;
      data.reserve(size);
      if (noise) {
        while (data.size() < size) data += static_cast<char>(gen());
      } else {
        while (data.size() < size) data += words[gen() % 10];
      }
      std::ofstream(dir + "/file" + std::to_string(f) + (noise ? ".bin" : ".txt"), std::ios::binary) << data;
    }
  }
}

uint64_t TreeBytes(const std::string& root, uint64_t& count) {
  uint64_t bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      bytes += e.file_size();
      ++count;
    }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int dirs = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int files = argc > 2 ? std::atoi(argv[2]) : 12;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 2;
  const unsigned bigShare = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 400;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  char pattern[] = "/dev/shm/veltback-parallel-bench-XXXXXX";
  if (!mkdtemp(pattern)) return std::perror("mkdtemp"), 1;
  const std::string scratch = pattern;
  const std::string src = scratch + "/src", dst = scratch + "/dst";
  MakeTree(src, dirs, files, bigShare);
  fs::create_directories(dst);
  uint64_t count = 0;
  const uint64_t bytes = TreeBytes(src, count);
  std::printf("tree: %llu files, %.1f MB, %d directories; %ld cores\n", static_cast<unsigned long long>(count),
              bytes / 1e6, dirs, sysconf(_SC_NPROCESSORS_ONLN));
  const std::vector<std::string> env = {"VELTBACK_DRIVES=C=" + src + ";D=" + dst,
                                        "VELTBACK_CONFIG=" + scratch + "/VeltBack.conf",
                                        "VELTBACK_LOG=" + scratch + "/VeltBack.LOG", "VELTBACK_SAGE=none",
                                        "HOME=" + scratch, "XDG_RUNTIME_DIR=" + scratch};
  auto settings = [&](const char* counter, int threads) {
    std::ofstream(scratch + "/VeltBack.conf")
        << "[Options]\nAutoStartDelay=0\nClearArchiveAttr=0\n[Backup]\nCounter=" << counter
        << "\nList0=\"Backup: C: --> D:, \"\n[Zip]\nThreads=" << threads << "\n";
  };

  double one = 0;
  std::printf("%8s %12s %10s %8s %12s %10s %10s\n", "threads", "veltback s", "speed-up", "RSS MiB",
              "7zz s", "speed-up", "RSS MiB");
  double sevenOne = 0;
  for (int threads : {1, 2, 4, 8}) {
    Measure run, seven;
    for (int r = 0; r < repeats; ++r) {
      settings("1", threads);  // a counter of 1 makes this run a full one: the tree is emptied first
      Measure m = RunTimed({VELTBACK_PROGRAM, "/SAGERUN"}, env);
      run.seconds = std::min(run.seconds, m.seconds);
      run.peakKiB = std::max(run.peakKiB, m.peakKiB);
      fs::remove(scratch + "/7z.zip");
      m = RunTimed({"7zz", "a", "-tzip", "-mx=5", "-mmt=" + std::to_string(threads), "-bd", "-bso0",
                    scratch + "/7z.zip", src + "/."},
                   {});
      seven.seconds = std::min(seven.seconds, m.seconds);
      seven.peakKiB = std::max(seven.peakKiB, m.peakKiB);
    }
    if (threads == 1) {
      one = run.seconds;
      sevenOne = seven.seconds;
    }
    std::printf("%8d %12.3f %10.2f %8.1f %12.3f %10.2f %10.1f\n", threads, run.seconds, one / run.seconds,
                run.peakKiB / 1024.0, seven.seconds, sevenOne / seven.seconds, seven.peakKiB / 1024.0);
  }

  Measure incremental, find;
  for (int r = 0; r < repeats + 1; ++r) {
    settings("50", 0);
    Measure m = RunTimed({VELTBACK_PROGRAM, "/SAGERUN"}, env);
    incremental.seconds = std::min(incremental.seconds, m.seconds);
    m = RunTimed({"find", src, "-printf", "%p %s %T@\\n"}, {});
    find.seconds = std::min(find.seconds, m.seconds);
  }
  std::printf("unchanged incremental run %.3f s, find -printf %.3f s: ratio %.2f\n", incremental.seconds,
              find.seconds, incremental.seconds / find.seconds);
  fs::remove_all(scratch);
  return 0;
}
