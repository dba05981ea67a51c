#pragma once
// A temporary folder removed with its contents when the test ends.
#include <string>

namespace vbtest {

class TempDir {
 public:
  TempDir();
  // One below the given folder (made when missing) instead of TMPDIR.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);

}  // namespace vbtest
