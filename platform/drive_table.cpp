#include "platform/drive_table.h"

#include <cctype>
#include <cstdlib>

namespace vb {
namespace {

int TypeFromName(const std::string& name) {
  if (name == "removable") return kDriveRemovable;
  if (name == "fixed") return kDriveFixed;
  if (name == "remote") return kDriveRemote;
  if (name == "cdrom") return kDriveCdrom;
  if (name == "ramdisk") return kDriveRamdisk;
  return -1;
}

std::string TrimRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::vector<Drive> ParseDriveList(const std::string& text) {
  std::vector<Drive> drives;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0])))
      continue;
    Drive d;
    d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    std::string root = item.substr(2);
    size_t colon = root.rfind(':');
    if (colon != std::string::npos) {
      int type = TypeFromName(root.substr(colon + 1));
      if (type >= 0) {
        d.type = type;
        d.typeGiven = true;
        root.resize(colon);
      }
    }
    if (root.empty() || root[0] != '/') continue;
    d.root = TrimRoot(root);
    drives.push_back(d);
  }
  return drives;
}

std::vector<Drive> CurrentDrives() {
  if (const char* env = std::getenv("VELTBACK_DRIVES")) return ParseDriveList(env);
  // Until the mount table is read, the default table is C: for the home directory.
  std::vector<Drive> drives;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    Drive c;
    c.letter = 'C';
    c.root = TrimRoot(home);
    drives.push_back(c);
  }
  return drives;
}

std::optional<std::string> DriveRoot(char letter) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const Drive& d : CurrentDrives())
    if (d.letter == up) return d.root;
  return std::nullopt;
}

}  // namespace vb
