#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/host_path.h"

namespace vb {
namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";

// The value of user.DOSATTRIB, when the file carries one.
std::optional<std::string> ReadDosAttrib(const std::string& path) {
  char buffer[256];
  ssize_t n = getxattr(path.c_str(), kDosAttribName, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// Samba's value begins with the attributes as hexadecimal text ("0x20"), NUL-terminated in the
// newer binary form, which then repeats them in a versioned structure.
std::optional<uint32_t> ParseDosAttrib(const std::string& value) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return std::nullopt;
  std::string text(value.c_str());  // up to the first NUL
  char* end = nullptr;
  unsigned long bits = std::strtoul(text.c_str() + 2, &end, 16);
  if (end == text.c_str() + 2) return std::nullopt;
  return static_cast<uint32_t>(bits);
}

// The value with new attribute bits: the hexadecimal text rewritten, and the attribute word of
// the versioned structure that follows it (versions 1 to 5) changed to match.
std::string ComposeDosAttrib(const std::string& old, uint32_t bits) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", bits);
  size_t textEnd = old.find('\0');
  if (textEnd == std::string::npos) return hex;
  std::string tail = old.substr(textEnd + 1);
  // The structure: version (16 bits), the same version again, then for version 1 the attribute
  // word, for versions 2 to 5 a word of valid flags and then the attribute word.
  if (tail.size() >= 4) {
    unsigned version = static_cast<unsigned char>(tail[0]) | (static_cast<unsigned char>(tail[1]) << 8);
    size_t at = version == 1 ? 4 : (version >= 2 && version <= 5 ? 8 : std::string::npos);
    if (at != std::string::npos && tail.size() >= at + 4) {
      uint32_t word = 0;
      std::memcpy(&word, tail.data() + at, 4);
      word = (word & ~0xFFu) | (bits & 0xFF);
      std::memcpy(tail.data() + at, &word, 4);
    }
  }
  return std::string(hex) + '\0' + tail;
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t AttributesFromMode(const std::string& leafName, uint32_t mode, const std::string& dosAttrib,
                            bool hasDosAttrib) {
  uint32_t bits = 0;
  if (!(mode & S_IWUSR)) bits |= kAttrReadOnly;
  if (!leafName.empty() && leafName[0] == '.' && leafName != "." && leafName != "..") bits |= kAttrHidden;
  if (S_ISDIR(mode)) {
    bits |= kAttrDirectory;
  } else {
    bool archive = true;
    if (hasDosAttrib)
      if (std::optional<uint32_t> stored = ParseDosAttrib(dosAttrib)) archive = (*stored & kAttrArchive) != 0;
    if (archive) bits |= kAttrArchive;
  }
  return bits;
}

uint32_t GetFileAttributes(const std::string& name) {
  std::optional<ResolvedName> path = ResolveName(name);
  if (!path) return kInvalidFileAttributes;
  struct stat st;
  if (fstatat(path->dir, path->rest.c_str(), &st, 0) != 0 &&
      fstatat(path->dir, path->rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return kInvalidFileAttributes;
  std::optional<std::string> dosAttrib = S_ISDIR(st.st_mode) ? std::nullopt : ReadDosAttrib(path->Path());
  return AttributesFromMode(LeafOf(path->rest), st.st_mode, dosAttrib.value_or(""), dosAttrib.has_value());
}

std::optional<std::string> GetDosAttribValue(const std::string& name) {
  std::optional<std::string> path = HostPathOf(name);
  if (!path) return std::nullopt;
  return ReadDosAttrib(*path);
}

bool SetDosAttribValue(const std::string& name, const std::string& value) {
  std::optional<std::string> path = HostPathOf(name);
  return path && setxattr(path->c_str(), kDosAttribName, value.data(), value.size(), 0) == 0;
}

bool SetFileAttributes(const std::string& name, uint32_t attributes) {
  std::optional<ResolvedName> path = ResolveName(name);
  if (!path) return false;
  const std::string whole = path->Path();
  struct stat st;
  if (fstatat(path->dir, path->rest.c_str(), &st, 0) != 0) return false;
  bool ok = true;
  mode_t perms = st.st_mode & 07777;
  mode_t wanted = (attributes & kAttrReadOnly) ? (perms & ~S_IWUSR) : (perms | S_IWUSR);
  if (wanted != perms && fchmodat(path->dir, path->rest.c_str(), wanted, 0) != 0) ok = false;
  if (!S_ISDIR(st.st_mode)) {
    if (std::optional<std::string> old = ReadDosAttrib(whole)) {
      if (std::optional<uint32_t> stored = ParseDosAttrib(*old)) {
        uint32_t bits = (*stored & ~kAttrArchive) | (attributes & kAttrArchive);
        if (bits != *stored) {
          std::string value = ComposeDosAttrib(*old, bits);
          if (setxattr(whole.c_str(), kDosAttribName, value.data(), value.size(), XATTR_REPLACE) != 0)
            ok = false;
        }
      }
    }
  }
  return ok;
}

}  // namespace vb
