#include "platform/settings_store.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/make_dirs.h"

namespace vb {

namespace {

// Files larger than this are not settings a person wrote: they read as damaged.
constexpr size_t kMaxFileSize = 16u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (IsBlank(s[b]) || s[b] == '\r')) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

bool HasLineBreak(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool StorableSection(const std::string& s) {
  return !s.empty() && Trim(s) == s && !HasLineBreak(s) && s.find(']') == std::string::npos;
}

bool StorableName(const std::string& s) {
  return !s.empty() && Trim(s) == s && !HasLineBreak(s) && s.find('=') == std::string::npos &&
         s[0] != '[' && s[0] != ';' && s[0] != '#';
}

std::string ValueLine(const std::string& name, const std::string& value) {
  return name + "=" + QuoteSettingsText(value);
}

bool ReadAll(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxFileSize) return false;
  }
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An exclusive lock on the settings file's folder for as long as it lives: one writer's reread,
// change and replacement of the file never interleave with another's, so none undoes another.
// A writer holds it for milliseconds; one that holds it for seconds (a stuck network lock) is not
// waited for any longer, and neither is a folder that takes no lock. Without the folder nothing
// can be written anyway, and the write fails on its own.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    MakeDirectories(folder);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int tries = 0; fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0 && tries < 1000; ++tries) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      usleep(5000);
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

std::string CannotRead(int error) { return std::string("cannot be read (") + std::strerror(error) + ")"; }

// The text of a value as written after '=': surrounding blanks dropped, one pair of quotes
// removed.
std::string UnquoteSettingsText(const std::string& raw) {
  std::string t = Trim(raw);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

}  // namespace

std::string QuoteSettingsText(const std::string& value) {
  bool quote = value.find_first_of(",;") != std::string::npos ||
               (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                   value.front() == '"'));
  return quote ? "\"" + value + "\"" : value;
}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

void SettingsStore::ParseLocked(const std::string& text) {
  lines_.clear();
  damaged_ = text.find('\0') != std::string::npos;
  std::string section;
  bool inSection = false;
  // A byte order mark that an editor put before the first line is not part of it.
  size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (!damaged_ && pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(pos, end - pos);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    pos = end + 1;
    std::string t = Trim(line.text);
    if (t.empty() || t[0] == ';' || t[0] == '#') {
      line.kind = Line::kOther;
    } else if (t[0] == '[') {
      if (t.back() != ']' || Trim(t.substr(1, t.size() - 2)).empty()) damaged_ = true;
      line.kind = Line::kSection;
      line.section = section = Trim(t.substr(1, t.size() - 2));
      inSection = true;
    } else {
      size_t eq = t.find('=');
      if (eq == std::string::npos || eq == 0 || !inSection) damaged_ = true;
      line.kind = Line::kValue;
      line.section = section;
      if (eq != std::string::npos) {
        line.name = Trim(t.substr(0, eq));
        line.value = UnquoteSettingsText(t.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
  }
  if (damaged_) lines_.clear();
}

void SettingsStore::RefreshLocked(bool force) {
  FileSignature sig;
  std::string text;
  // Why the file cannot be used: it is then neither read nor written, and the store keeps what
  // it last read from it.
  std::string refusal;
  bool tooLong = false;
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    // Missing: every value reads as its default.
    if (errno != ENOENT && errno != ENOTDIR) refusal = CannotRead(errno);
    else if (!force && loaded_ && !seen_.exists && refusal_.empty()) return;
  } else if (!S_ISREG(st.st_mode)) {
    // A folder, a device node or a FIFO is never opened: opening some of them does something.
    refusal = "is not a regular file";
  } else {
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      refusal = CannotRead(errno);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      refusal = "is not a regular file";
    } else {
      sig.exists = true;
      sig.dev = st.st_dev;
      sig.ino = st.st_ino;
      sig.size = static_cast<unsigned long long>(st.st_size);
      sig.mtimeSec = st.st_mtim.tv_sec;
      sig.mtimeNsec = st.st_mtim.tv_nsec;
      if (!force && loaded_ && sig == seen_ && refusal_.empty()) {
        close(fd);
        return;
      }
      errno = 0;
      // A file too long to be settings is damaged; an error of the read itself is no damage.
      if (!ReadAll(fd, text)) {
        if (errno != 0) refusal = CannotRead(errno);
        else tooLong = true;
      }
    }
    if (fd >= 0) close(fd);
  }
  loaded_ = true;
  if (!refusal.empty()) {
    refusal_ = refusal;
    if (!read_) {
      lines_.clear();
      for (const Change& c : pending_) ApplyLocked(c);
    }
    return;
  }
  refusal_.clear();
  read_ = true;
  if (tooLong) {
    lines_.clear();
    damaged_ = true;
  } else {
    ParseLocked(text);
  }
  seen_ = sig;
  // Writes of an open batch stay on top of what another writer stored meanwhile.
  for (const Change& c : pending_) ApplyLocked(c);
}

SettingsStore::Line* SettingsStore::FindLocked(const std::string& section,
                                               const std::string& name) {
  for (Line& line : lines_)
    if (line.kind == Line::kValue && SameName(line.section, section) && SameName(line.name, name))
      return &line;
  return nullptr;
}

void SettingsStore::ApplyLocked(const Change& change) {
  if (Line* found = FindLocked(change.section, change.name)) {
    if (change.remove) {
      lines_.erase(lines_.begin() + (found - lines_.data()));
    } else if (found->value != change.value) {
      found->value = change.value;
      found->text = ValueLine(found->name, change.value);
    }
    return;
  }
  if (change.remove) return;
  Line line;
  line.kind = Line::kValue;
  line.name = change.name;
  line.value = change.value;
  line.text = ValueLine(change.name, change.value);
  // After the last value of the section's first header, else a new section at the end.
  size_t insertAt = lines_.size();
  bool found = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection || !SameName(lines_[i].section, change.section)) continue;
    found = true;
    line.section = lines_[i].section;
    insertAt = i + 1;
    for (size_t j = i + 1; j < lines_.size() && lines_[j].kind != Line::kSection; ++j)
      if (lines_[j].kind == Line::kValue) insertAt = j + 1;
    break;
  }
  if (!found) {
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line header;
    header.kind = Line::kSection;
    header.section = line.section = change.section;
    header.text = "[" + change.section + "]";
    lines_.push_back(std::move(header));
    insertAt = lines_.size();
  }
  lines_.insert(lines_.begin() + static_cast<long>(insertAt), std::move(line));
}

bool SettingsStore::WriteFileLocked() {
  // A link to the settings file (a person's dotfiles) stays a link: its target is replaced. What
  // the path names, through a link or not, must be a regular file or nothing.
  std::string target = path_;
  struct stat lst, st;
  const bool exists = lstat(path_.c_str(), &lst) == 0;
  const bool isLink = exists && S_ISLNK(lst.st_mode);
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    lastError_ = "it is not a regular file";
    return false;
  }
  if (damaged_ && exists) {
    // Never overwrite what could not be read: keep it for the person who wrote it. The path
    // itself is kept, so a link's target is never moved, and the new file takes the path's place.
    if (rename(path_.c_str(), (path_ + ".bad").c_str()) != 0) {
      lastError_ = std::string("it cannot be kept as .bad (") + std::strerror(errno) + ")";
      return false;
    }
  } else if (isLink) {
    if (char* real = realpath(path_.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  if (!MakeDirectories(ParentFolder(target))) {
    lastError_ = "its folder cannot be made";
    return false;
  }

  std::string text;
  for (const Line& line : lines_) text += line.text + "\n";
  std::string temp = target + ".new-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0 && fstat(fd, &st) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    lastError_ = std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  int dirFd = open(ParentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  damaged_ = false;
  seen_.exists = true;
  seen_.dev = st.st_dev;
  seen_.ino = st.st_ino;
  seen_.size = static_cast<unsigned long long>(st.st_size);
  seen_.mtimeSec = st.st_mtim.tv_sec;
  seen_.mtimeNsec = st.st_mtim.tv_nsec;
  return true;
}

bool SettingsStore::CommitLocked(const std::vector<Change>& changes) {
  lastError_.clear();
  // A path that names no regular file is not even locked beside.
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    refusal_ = "is not a regular file";
    lastError_ = "it " + refusal_;
    return false;
  }
  FolderLock folder(ParentFolder(path_));
  // Read again under the lock whatever the file's signature says: a file replaced meanwhile can
  // reuse the old one's inode, size and time stamp. A file that cannot be read is not written:
  // what the store would write over it is only what this process knows.
  RefreshLocked(true);
  if (!refusal_.empty()) {
    lastError_ = "it " + refusal_;
    return false;
  }
  const std::vector<Line> before = lines_;
  for (const Change& c : changes) ApplyLocked(c);
  if (WriteFileLocked()) return true;
  // What is on disk stays the truth: read it again next time.
  lines_ = before;
  loaded_ = false;
  return false;
}

std::string SettingsStore::GetProfileString(const std::string& section, const std::string& name,
                                            const std::string& def) {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked();
  Line* line = FindLocked(section, name);
  return line ? line->value : def;
}

int SettingsStore::GetProfileInt(const std::string& section, const std::string& name, int def) {
  std::string text = GetProfileString(section, name, "");
  if (text.empty()) return def;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == text.c_str() || v < INT_MIN || v > INT_MAX)
    return def;
  return static_cast<int>(v);
}

std::vector<std::pair<std::string, std::string>> SettingsStore::GetSection(
    const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked();
  std::vector<std::pair<std::string, std::string>> values;
  for (const Line& line : lines_)
    if (line.kind == Line::kValue && SameName(line.section, section)) {
      bool seen = false;
      for (const auto& v : values) seen = seen || SameName(v.first, line.name);
      if (!seen) values.emplace_back(line.name, line.value);
    }
  return values;
}

bool SettingsStore::WriteProfileString(const std::string& section, const std::string& name,
                                       const std::string& value) {
  if (!StorableSection(section) || !StorableName(name) || HasLineBreak(value)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Change change{section, name, value, false};
  if (batchDepth_ > 0) {
    RefreshLocked();
    ApplyLocked(change);
    pending_.push_back(std::move(change));
    return true;
  }
  return CommitLocked({change});
}

bool SettingsStore::WriteProfileInt(const std::string& section, const std::string& name,
                                    int value) {
  return WriteProfileString(section, name, std::to_string(value));
}

bool SettingsStore::DeleteValue(const std::string& section, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked();
  if (!FindLocked(section, name)) return true;
  Change change{section, name, "", true};
  if (batchDepth_ > 0) {
    ApplyLocked(change);
    pending_.push_back(std::move(change));
    return true;
  }
  return CommitLocked({change});
}

bool SettingsStore::Damaged() {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked();
  return damaged_;
}

std::string SettingsStore::Refusal() {
  std::lock_guard<std::mutex> lock(mutex_);
  RefreshLocked();
  return refusal_;
}

std::string SettingsStore::LastError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

void SettingsStore::BeginBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++batchDepth_;
}

bool SettingsStore::EndBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (batchDepth_ == 0 || --batchDepth_ > 0 || pending_.empty()) return true;
  std::vector<Change> changes;
  changes.swap(pending_);
  return CommitLocked(changes);
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/";
}

std::string SettingsFilePath() {
  if (const char* config = std::getenv("VELTBACK_CONFIG"); config && *config) return config;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = HomeDirectory();
    if (base.back() != '/') base += '/';
    base += ".config";
  }
  return base + "/Kelvane/VeltBack.conf";
}

}  // namespace vb
