#pragma once
// A small tmpfs mounted over a folder for the life of a test: a real full disk. Mounting needs
// root; a test skips itself when mounted() is false.
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace vbtest {

class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& path, const std::string& size) : path_(path) {
    mounted_ = geteuid() == 0 &&
               mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace vbtest
