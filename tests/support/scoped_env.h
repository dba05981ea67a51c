/*
 * Records a variable's old state before each change and replays the records on destruction, so the
 * object must outlive the code that relies on the changes.
 */
#pragma once
// Sets or removes environment variables for the lifetime of a test, then puts them back.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vbtest {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    // Newest first matters when a name was changed twice: from a, setting b and then c saves a and
    // b, and going backwards ends on a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
    return *this;
  }

 private:
  void Save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // nullopt marks a variable that was not set, as opposed to one set to an empty string.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vbtest
