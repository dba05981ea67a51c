// Compares our deflater with zlib's raw deflate (windowBits -15, memLevel 8, default strategy)
// and, where it is installed, libdeflate's raw deflate on the same data in one run: compressed
// size and the CPU time of the one thread, median (or with --best the shortest) of several runs,
// per level and kind of data.
// Every output of ours is inflated by zlib and compared.
//
// Then the small entries of a tree of files (every regular file of at most --tree-max-kib KiB
// below --tree, in path order, until --tree-mib MiB), each compressed alone by each deflater, as
// a backup run compresses the files of a directory: the time per entry.
//
// First the deflater itself, in this process. Then whole `veltzip -<level>` runs on a file of
// each kind (reading, CRC, deflating, writing and flushing the archive), timed by the CPU time
// of the veltzip process, against zlib in this process on the same bytes.
//
//   deflate_bench [--runs N] [--levels 1,6,9] [--scale F] [--veltzip PATH | --veltzip none]
//                 [--mem-level M] [--tree DIR | --tree none] [--tree-mib M] [--tree-max-kib K]
//                 [--corpora none] [--best yes]
//
// --mem-level sets zlib's memLevel (default 8, which ends a block at 16383 symbols). At 9 zlib
// ends a block at 32767 symbols, as our levels 1 and 2 do (higher levels may also end one early
// where the data changes), but it also hashes into 16 bits instead of 15.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#if VB_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zip/deflate/deflater.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Whole files below root whose names pass the filter, sorted by path, until `limit` bytes.
Bytes Collect(const std::string& root, size_t limit, bool (*keep)(const fs::path&, const Bytes&)) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  Bytes out;
  for (const fs::path& p : paths) {
    if (out.size() >= limit) break;
    std::ifstream f(p, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.empty() || !keep(p, data)) continue;
    size_t take = std::min(data.size(), limit - out.size());
    out.insert(out.end(), data.begin(), data.begin() + take);
  }
  return out;
}

bool IsHeader(const fs::path& p, const Bytes&) { return p.extension() == ".h"; }
bool IsElf(const fs::path&, const Bytes& d) { return d.size() > 4 && std::memcmp(d.data(), "\x7f" "ELF", 4) == 0; }
bool IsGzip(const fs::path& p, const Bytes&) { return p.extension() == ".gz"; }

struct MemoryInput : vb::DeflateInput {
  const Bytes* data = nullptr;
  size_t pos = 0;
  size_t ReadInputChunk(uint8_t* buffer, size_t size) override {
    size_t n = std::min(size, data->size() - pos);
    std::memcpy(buffer, data->data() + pos, n);
    pos += n;
    return n;
  }
};

struct MemoryOutput : vb::DeflateOutput {
  Bytes buffer;
  size_t fill = 0;
  bool Write(const uint8_t* data, size_t size) override {
    if (fill + size > buffer.size()) buffer.resize((fill + size) * 2);
    std::memcpy(buffer.data() + fill, data, size);
    fill += size;
    return true;
  }
  bool IsSeekable() override { return true; }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// With --best every figure is the shortest of the runs instead of the median: on a machine where
// other work comes and goes, the run that nothing disturbed is the one to compare.
bool gBest = false;

// The time a figure gives for the runs: their median, or with --best the shortest.
double Figure(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (gBest) return v.front();
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs veltzip in dir; returns its user + system CPU seconds and its wall time, or -1. The child
// is started by posix_spawn, which shares this process's memory until the exec instead of copying
// its page tables: a fork of this process, which holds the corpus, would charge the child for
// tearing down a copy of tens of MiB of mappings that veltzip never had.
struct ChildTime {
  double cpu = -1;
  double wall = -1;
};

ChildTime RunVeltzip(const std::string& program, const std::string& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  auto t1 = std::chrono::steady_clock::now();
  ChildTime t;
  t.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  t.wall = Seconds(t0, t1);
  return t;
}

bool InflatesTo(const uint8_t* data, size_t size, const Bytes& expect) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  Bytes out(expect.size() + 1);
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  bool ok = rc == Z_STREAM_END && z.total_out == expect.size() && z.avail_in == 0 &&
            std::memcmp(out.data(), expect.data(), expect.size()) == 0;
  inflateEnd(&z);
  return ok;
}

// Each deflater under test, set up once and reused for every input, as a run reuses its own.
// Compress() answers the compressed size, or 0 on a failure.
struct Ours {
  vb::Deflater deflater;
  MemoryInput input;
  MemoryOutput output;
  int method = 8;
  size_t Compress(int level, const Bytes& data) {
    input.data = &data;
    input.pos = 0;
    output.fill = 0;
    uint16_t flags = 0;
    vb::DeflateResult res = deflater.DeflateEntry(level, flags, input, output);
    method = res.method;
    if (res.code != 0 || res.compressedSize != output.fill) return 0;
    return output.fill;
  }
  // The last output inflates to data (or is data itself, for an entry written unchanged).
  bool Check(const Bytes& data) const {
    if (method == 0) return output.fill == data.size() && std::memcmp(output.buffer.data(), data.data(), data.size()) == 0;
    return InflatesTo(output.buffer.data(), output.fill, data);
  }
};

struct Zlib {
  z_stream z{};
  Bytes out;
  void Start(int level, int memLevel) { deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY); }
  void End() { deflateEnd(&z); }
  size_t Compress(const Bytes& data) {
    size_t bound = deflateBound(&z, data.size());
    if (out.size() < bound) out.resize(bound);
    deflateReset(&z);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
    return z.total_out;
  }
};

#if VB_BENCH_LIBDEFLATE
struct Libdeflate {
  libdeflate_compressor* c = nullptr;
  Bytes out;
  void Start(int level) { c = libdeflate_alloc_compressor(level); }
  void End() {
    libdeflate_free_compressor(c);
    c = nullptr;
  }
  size_t Compress(const Bytes& data) {
    size_t bound = libdeflate_deflate_compress_bound(c, data.size());
    if (out.size() < bound) out.resize(bound);
    return libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  }
};
constexpr bool kHaveLibdeflate = true;
#else
// Not installed: its columns stay empty.
struct Libdeflate {
  void Start(int) {}
  void End() {}
  size_t Compress(const Bytes&) { return 0; }
};
constexpr bool kHaveLibdeflate = false;
#endif

// The CPU time this thread spends in f. On a machine shared with other work the wall time also
// counts the moments another process held the core; the CPU time does not.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double Time(F&& f) {
  double t0 = ThreadSeconds();
  f();
  return ThreadSeconds() - t0;
}

// Regular files of at most maxFile bytes below root, in path order, until `limit` bytes.
std::vector<Bytes> CollectEntries(const std::string& root, size_t limit, size_t maxFile) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) <= maxFile) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Bytes> entries;
  size_t total = 0;
  for (const fs::path& p : paths) {
    if (total >= limit) break;
    std::ifstream f(p, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof()) continue;
    total += data.size();
    entries.push_back(std::move(data));
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<int> levels = {1, 6, 9};
  double scale = 1.0;
  int memLevel = 8;
  std::string tree = "/usr/include";
  double treeMib = 32;
  size_t treeMaxKib = 64;
  bool corpora = true;
  std::string veltzip = (fs::path(fs::read_symlink("/proc/self/exe")).parent_path() / "veltzip").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--runs") runs = std::atoi(argv[i + 1]);
    if (a == "--scale") scale = std::atof(argv[i + 1]);
    if (a == "--veltzip") veltzip = argv[i + 1];
    if (a == "--mem-level") memLevel = std::clamp(std::atoi(argv[i + 1]), 1, 9);
    if (a == "--tree") tree = argv[i + 1];
    if (a == "--tree-mib") treeMib = std::atof(argv[i + 1]);
    if (a == "--tree-max-kib") treeMaxKib = static_cast<size_t>(std::atol(argv[i + 1]));
    if (a == "--corpora") corpora = std::string(argv[i + 1]) != "none";
    if (a == "--best") gBest = std::string(argv[i + 1]) != "no";
    if (a == "--levels") {
      levels.clear();
      for (const char* p = argv[i + 1]; *p;) {
        levels.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p) ++p;
      }
    }
  }
  const size_t mib = static_cast<size_t>(scale * 1024 * 1024);
  struct Kind {
    const char* name;
    Bytes data;
  };
  std::vector<Kind> kinds;
  if (corpora) {
    kinds.push_back({"text", Collect("/usr/include", 6 * mib, IsHeader)});
    kinds.push_back({"binaries", Collect("/usr/bin", 6 * mib, IsElf)});
    kinds.push_back({"compressed", Collect("/usr/share/doc", 3 * mib, IsGzip)});
    Bytes mixed;
    for (size_t off = 0; off < 6 * mib; off += 256 * 1024) {
      for (int k = 0; k < 3; ++k) {
        const Bytes& d = kinds[k].data;
        if (off < d.size()) mixed.insert(mixed.end(), d.begin() + off, d.begin() + std::min(d.size(), off + 256 * 1024));
      }
    }
    kinds.push_back({"mixed", std::move(mixed)});
  }

  Ours ours;
  Zlib zlib;
  Libdeflate libdeflate;
  bool allOk = true;
  std::printf("libdeflate: %s\n", kHaveLibdeflate ? "linked" : "not installed, its columns are empty");

  if (!kinds.empty()) {
    std::printf("%-5s %-10s %9s %10s %10s %10s %8s %8s %8s %8s %8s %8s\n", "level", "kind", "input", "ours",
                "zlib", "libdefl", "size/zl", "ours s", "zlib s", "libdef s", "time/zl", "time/ld");
  }
  for (int level : levels) {
    if (kinds.empty()) break;
    zlib.Start(level, memLevel);
    libdeflate.Start(level);
    for (const Kind& kind : kinds) {
      std::vector<double> tOurs, tZlib, tLib;
      size_t ourSize = 0, zlibSize = 0, libSize = 0;
      for (int r = 0; r < runs; ++r) {
        tOurs.push_back(Time([&] { ourSize = ours.Compress(level, kind.data); }));
        if (ourSize == 0) allOk = false;
        if (r == 0 && !ours.Check(kind.data)) {
          std::printf("level %d %s: our output does not inflate to the input\n", level, kind.name);
          allOk = false;
        }
        tZlib.push_back(Time([&] { zlibSize = zlib.Compress(kind.data); }));
        if (zlibSize == 0) allOk = false;
        if (kHaveLibdeflate) tLib.push_back(Time([&] { libSize = libdeflate.Compress(kind.data); }));
      }
      double mo = Figure(tOurs), mz = Figure(tZlib), ml = kHaveLibdeflate ? Figure(tLib) : 0;
      std::printf("%-5d %-10s %9zu %10zu %10zu %10zu %8.4f %8.4f %8.4f %8.4f %8.3f %8.3f\n", level, kind.name,
                  kind.data.size(), ourSize, zlibSize, libSize, double(ourSize) / double(zlibSize), mo, mz, ml,
                  mo / mz, kHaveLibdeflate ? mo / ml : 0.0);
      std::fflush(stdout);
    }
    zlib.End();
    libdeflate.End();
  }

  if (tree != "none") {
    std::vector<Bytes> entries =
        CollectEntries(tree, static_cast<size_t>(treeMib * 1024 * 1024), treeMaxKib * 1024);
    size_t total = 0;
    for (const Bytes& e : entries) total += e.size();
    std::printf("\nsmall entries: %zu files of at most %zu KiB below %s, %zu bytes (mean %zu), each compressed "
                "alone; time per entry in microseconds\n",
                entries.size(), treeMaxKib, tree.c_str(), total, entries.empty() ? 0 : total / entries.size());
    std::printf("%-5s %10s %10s %10s %8s %8s %8s %8s %8s %8s\n", "level", "ours", "zlib", "libdefl", "size/zl",
                "ours us", "zlib us", "libdef us", "time/zl", "time/ld");
    for (int level : levels) {
      if (entries.empty()) break;
      zlib.Start(level, memLevel);
      libdeflate.Start(level);
      std::vector<double> tOurs, tZlib, tLib;
      size_t ourSize = 0, zlibSize = 0, libSize = 0;
      for (int r = 0; r < runs; ++r) {
        ourSize = zlibSize = libSize = 0;
        if (r == 0) {
          for (const Bytes& e : entries) {
            if (ours.Compress(level, e) == 0 || !ours.Check(e)) {
              std::printf("level %d: an entry of %zu bytes does not inflate to its input\n", level, e.size());
              allOk = false;
            }
          }
        }
        tOurs.push_back(Time([&] {
          for (const Bytes& e : entries) ourSize += ours.Compress(level, e);
        }));
        tZlib.push_back(Time([&] {
          for (const Bytes& e : entries) zlibSize += zlib.Compress(e);
        }));
        if (kHaveLibdeflate) {
          tLib.push_back(Time([&] {
            for (const Bytes& e : entries) libSize += libdeflate.Compress(e);
          }));
        }
      }
      double n = double(entries.size()) / 1e6;
      double mo = Figure(tOurs), mz = Figure(tZlib), ml = kHaveLibdeflate ? Figure(tLib) : 0;
      std::printf("%-5d %10zu %10zu %10zu %8.4f %8.2f %8.2f %8.2f %8.3f %8.3f\n", level, ourSize, zlibSize, libSize,
                  double(ourSize) / double(zlibSize), mo / n, mz / n, ml / n, mo / mz,
                  kHaveLibdeflate ? mo / ml : 0.0);
      std::fflush(stdout);
      zlib.End();
      libdeflate.End();
    }
  }

  z_stream z{};
  Bytes zout;
  if (veltzip == "none" || !fs::exists(veltzip)) return allOk ? 0 : 1;
  std::printf("\nwhole veltzip runs (%s), CPU time of the process; zlib in-process on the same bytes\n",
              veltzip.c_str());
  std::printf("%-5s %-10s %9s %11s %11s %10s %9s %9s %9s %10s\n", "level", "kind", "input", "archive",
              "zlib", "size ratio", "veltzip s", "wall s", "zlib s", "time ratio");
  fs::path dir = fs::temp_directory_path() / ("deflate_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Kind& kind : kinds) {
    std::ofstream(dir / kind.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(kind.data.data()), static_cast<std::streamsize>(kind.data.size()));
  }
  for (int level : levels) {
    deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY);
    for (const Kind& kind : kinds) {
      std::vector<double> cpu, wall, theirs;
      uintmax_t archiveSize = 0;
      size_t zlibSize = 0;
      zout.resize(deflateBound(&z, kind.data.size()));
      for (int r = 0; r < runs; ++r) {
        fs::remove(dir / "out.zip");
        ChildTime t = RunVeltzip(veltzip, dir.string(), {"-" + std::to_string(level), "out.zip", kind.name});
        if (t.cpu < 0) {
          std::printf("veltzip failed at level %d on %s\n", level, kind.name);
          allOk = false;
          break;
        }
        cpu.push_back(t.cpu);
        wall.push_back(t.wall);
        archiveSize = fs::file_size(dir / "out.zip");

        deflateReset(&z);
        z.next_in = const_cast<uint8_t*>(kind.data.data());
        z.avail_in = static_cast<uInt>(kind.data.size());
        z.next_out = zout.data();
        z.avail_out = static_cast<uInt>(zout.size());
        theirs.push_back(Time([&] { deflate(&z, Z_FINISH); }));
        zlibSize = z.total_out;
      }
      if (cpu.empty()) continue;
      double mc = Figure(cpu), mt = Figure(theirs);
      std::printf("%-5d %-10s %9zu %11ju %11zu %10.4f %9.4f %9.4f %9.4f %10.3f\n", level, kind.name,
                  kind.data.size(), archiveSize, zlibSize, double(archiveSize) / double(zlibSize), mc,
                  Figure(wall), mt, mc / mt);
      std::fflush(stdout);
    }
    deflateEnd(&z);
  }
  fs::remove_all(dir);
  return allOk ? 0 : 1;
}
