#pragma once
// The System Agent's registry key, HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Plus!\System Agent\SAGE,
// which on this system is the file "registry.reg" in the agent's store. The file reads like a
// registry export: "[VeltBack\Result Codes]" headers with key paths below the agent's key, then
// "name"="text" and "name"=dword:00000001 lines. Key names compare without regard to case, as in
// the registry.
#include <cstdint>
#include <string>
#include <vector>

namespace vb {

class AgentRegistry {
 public:
  // Reads the file; a file that does not exist is an empty key. False when the file exists but
  // cannot be read or does not parse: such a file must never be overwritten.
  bool Load(const std::string& path);
  // Writes the whole key back, atomically, mode 0600.
  bool Save(const std::string& path) const;

  bool HasKey(const std::string& key) const;
  void CreateKey(const std::string& key);
  // Setting a value creates its key when it is missing.
  void SetString(const std::string& key, const std::string& name, const std::string& text);
  void SetDword(const std::string& key, const std::string& name, std::uint32_t number);

  // The value's text or number when the key holds it with that type.
  bool GetString(const std::string& key, const std::string& name, std::string& text) const;
  bool GetDword(const std::string& key, const std::string& name, std::uint32_t& number) const;

  std::string Text() const;

 private:
  struct Value {
    std::string name;
    bool isDword = false;
    std::string text;
    std::uint32_t number = 0;
  };
  struct Key {
    std::string path;
    std::vector<Value> values;
  };
  Key* FindKey(const std::string& key);
  const Key* FindKey(const std::string& key) const;
  Value& ValueFor(const std::string& key, const std::string& name);
  bool Parse(const std::string& text);

  std::vector<Key> keys_;
};

// The path of the registry file in the agent's store; empty when no home folder is known.
std::string AgentRegistryPath();

}  // namespace vb
