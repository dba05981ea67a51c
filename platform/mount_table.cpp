/*
 * Reads the kernel's mount table, parses it into entries and finds the entry that holds a path.
 * ReadMountInfo supplies the text for ParseMountInfo, and MountHolding searches the result.
 * MountWatch keeps its own descriptor on the same table, only to learn of changes. Call Changed()
 * before reading: a mount made between the two is then flagged by the next call.
 */
#include "platform/mount_table.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vb {
namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

// The table writes a blank, a tab, a line break and a backslash as three octal digits.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // A first digit of at most 3 keeps the value within a byte: "\040" gives 0*64 + 4*8 + 0 =
      // 32, a blank. Anything else is copied as it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> mounts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // Split before unescaping, or a blank inside a mount point would break the field in two.
    std::vector<std::string> f = SplitFields(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional fields] - type source super
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Type and source are the two fields after the dash. Without a dash the search stops at the
    // end of the fields, and the line is dropped here.
    if (f.size() < 6 || dash + 2 >= f.size()) continue;
    MountEntry m;
    m.majorMinor = f[2];
    m.root = Unescape(f[3]);
    m.mountPoint = Unescape(f[4]);
    m.fsType = f[dash + 1];
    m.source = Unescape(f[dash + 2]);
    if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::string ReadMountInfo() {
  std::string text;
  int fd = open(kMountInfo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

bool PathWithin(const std::string& path, const std::string& folder) {
  // The general test would fail for "/": in "/mnt" the character after the folder is 'm', not a
  // slash.
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Taking equal lengths too lets a later mount on the same point win. The result points into
// `mounts`, so it lasts only while that vector is unchanged; null when no entry holds the path.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const std::string& path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts)
    if (PathWithin(path, m.mountPoint) &&
        (!best || m.mountPoint.size() >= best->mountPoint.size()))
      best = &m;
  return best;
}

MountWatch::MountWatch() : fd_(open(kMountInfo, O_RDONLY | O_CLOEXEC)) {}

MountWatch::~MountWatch() {
  if (fd_ >= 0) close(fd_);
}

bool MountWatch::Changed() {
  if (fd_ < 0) return true;
  // Each poll that reports POLLPRI consumes the event; the caller then reads the table anew.
  pollfd p{fd_, POLLPRI, 0};
  int n;
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  // A failed poll counts as a change, so the caller reads once too often rather than keeping a
  // stale table.
  bool changed = n != 0 && (n < 0 || (p.revents & (POLLPRI | POLLERR)) != 0);
  // Tested after the poll, so that an event already pending at the first call is not reported
  // again by the second.
  if (first_) {
    first_ = false;
    return true;
  }
  return changed;
}

}  // namespace vb
