#pragma once
// The folders a restore writes into, held open by handle: each level is opened below its parent
// without following a link (O_NOFOLLOW | O_DIRECTORY), so a link the restore has made, or one
// planted in the target, never leads it elsewhere. A folder is made when something is first
// put into it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vb {

class TargetFolder {
 public:
  // The top folder (a host path), made with its parents when missing.
  static std::unique_ptr<TargetFolder> Top(const std::string& hostPath);
  // A folder below this one, not made yet.
  std::unique_ptr<TargetFolder> Child(const std::string& name);
  ~TargetFolder();

  // The folder's handle, made and opened on first use; -1 with errno on failure (ELOOP: a link
  // stands in its place).
  int Fd();
  const std::string& HostPath() const { return path_; }

 private:
  TargetFolder(TargetFolder* parent, std::string name, std::string path)
      : parent_(parent), name_(std::move(name)), path_(std::move(path)) {}
  TargetFolder* parent_;
  std::string name_;
  std::string path_;
  int fd_ = -1;
};

// What stands at a name of a folder now (never following a link).
struct ExistingName {
  bool exists = false;
  bool isDirectory = false;
  int64_t modified = 0;
};
ExistingName LookAt(int dirFd, const std::string& name);

// Writes a file through a temporary file of the folder and a rename over the name, with its
// permission bits and modification time. `fill` writes the data into the open descriptor and
// says whether all went well; on failure nothing stays behind. 0, or an errno value (-1 when
// `fill` failed).
int WriteFileAt(int dirFd, const std::string& name, unsigned mode, int64_t modified,
                const std::function<bool(int fd)>& fill);

// Makes a symbolic link the same way. 0 or an errno value.
int MakeLinkAt(int dirFd, const std::string& name, const std::string& target, int64_t modified);

// Writes all of a block to a descriptor; false on a failure (errno set).
bool WriteAll(int fd, const uint8_t* data, size_t size);

// Writes a file's data in order, leaving holes where whole blocks of zeros come, so that a
// sparse file comes back sparse. Finish gives the file its full length.
class SparseWriter {
 public:
  explicit SparseWriter(int fd) : fd_(fd) {}
  bool Write(const uint8_t* data, size_t size);
  bool Finish();

 private:
  int fd_;
  uint64_t length_ = 0;
  bool holeAtEnd_ = false;
};

}  // namespace vb
