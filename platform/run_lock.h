#pragma once
// One backup run at a time: a run holds an exclusive lock on a small file.
#include <string>

namespace vb {

// The lock file: beside the settings file when VELTBACK_CONFIG names one (a store of its own
// is a program of its own), else $XDG_RUNTIME_DIR/Kelvane-VeltBack.lock, else beside the
// settings file.
std::string RunLockPath();

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock without waiting. False when another process holds it (or the lock file
  // cannot be made); `held()` then stays false.
  bool TryAcquire(const std::string& path = RunLockPath());
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vb
