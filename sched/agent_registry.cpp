/*
 * Keeps a small registry in memory as a list of keys, each with its list of named values, and
 * stores it as text. Load fills the list through Parse, the setters change it through ValueFor,
 * and Save writes the result of Text back as a whole. Changes stay in memory until Save is called.
 * Parse and Text have to agree on the format, and names are matched through SameName throughout.
 */
#include "sched/agent_registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <strings.h>

#include "sched/sage_store.h"

namespace vb {
namespace {

// Without the size check, "Result" would match "Result Codes", because the comparison stops after
// the length of a.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Line breaks are escaped because Parse cuts the text into lines before it looks at quotes; a raw
// one would split the value.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + '"';
}

// Reads a quoted text at pos and moves pos past it.
bool Unquote(const std::string& line, std::size_t& pos, std::string& text) {
  if (pos >= line.size() || line[pos] != '"') return false;
  text.clear();
  // On success pos stands just past the closing quote, where Parse expects '=' or the end of the
  // line. A text without a closing quote fails.
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c == 'n') c = '\n';
      else if (c == 'r') c = '\r';
      else if (c != '\\' && c != '"') return false;
    }
    text += c;
  }
  return false;
}

}  // namespace

std::string AgentRegistryPath() {
  std::string store = SageStoreDirectory();
  return store.empty() ? std::string() : store + "/registry.reg";
}

bool AgentRegistry::Load(const std::string& path) {
  keys_.clear();
  struct stat st;
  // Only a missing file counts as an empty registry; another error, such as a folder that may not
  // be entered, is a failure. An empty path also gives ENOENT and so loads as empty.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  std::string text;
  // When Parse fails, the keys read up to the bad line stay in keys_, so the caller must heed the
  // result before saving.
  return ReadWholeFile(path, text) && Parse(text);
}

bool AgentRegistry::Parse(const std::string& text) {
  Key* current = nullptr;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) return false;
      // A header seen twice continues the first key. The key is looked up again after CreateKey
      // because adding to keys_ can move its elements and leave an older pointer dangling.
      CreateKey(line.substr(1, line.size() - 2));
      current = FindKey(line.substr(1, line.size() - 2));
      continue;
    }
    Value value;
    std::size_t pos = 0;
    // A value above the first header is refused. The last test also moves pos past the '='.
    if (!current || !Unquote(line, pos, value.name) || pos >= line.size() || line[pos++] != '=') return false;
    if (line.compare(pos, 6, "dword:") == 0) {
      std::string digits = line.substr(pos + 6);
      // Exactly eight hex digits are required, so stoul cannot throw and the number fits 32 bits:
      // "dword:0000001f" gives 31.
      if (digits.size() != 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
      value.isDword = true;
      value.number = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    } else if (!Unquote(line, pos, value.text) || pos != line.size()) {
      return false;
    }
    current->values.push_back(value);
  }
  return true;
}

std::string AgentRegistry::Text() const {
  std::string out = "; HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Plus!\\System Agent\\SAGE\n";
  for (const Key& key : keys_) {
    out += "\n[" + key.path + "]\n";
    for (const Value& v : key.values) {
      out += Quote(v.name) + "=";
      if (v.isDword) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", v.number);
        out += hex;
      } else {
        out += Quote(v.text);
      }
      out += '\n';
    }
  }
  return out;
}

bool AgentRegistry::Save(const std::string& path) const {
  std::size_t slash = path.find_last_of('/');
  // A path without a slash is refused, which covers the empty path that AgentRegistryPath returns
  // when there is no store.
  return slash != std::string::npos && MakeDirectories(path.substr(0, slash)) &&
         WriteFileAtomically(path, Text(), 0600);
}

AgentRegistry::Key* AgentRegistry::FindKey(const std::string& key) {
  for (Key& k : keys_)
    if (SameName(k.path, key)) return &k;
  return nullptr;
}

const AgentRegistry::Key* AgentRegistry::FindKey(const std::string& key) const {
  return const_cast<AgentRegistry*>(this)->FindKey(key);
}

bool AgentRegistry::HasKey(const std::string& key) const { return FindKey(key) != nullptr; }

// An existing key keeps its values and the spelling it was first created with.
void AgentRegistry::CreateKey(const std::string& key) {
  if (!FindKey(key)) keys_.push_back({key, {}});
}

// The reference holds only until another key or value is added, as either can move the elements. A
// new value starts as an empty text, and the setter then gives it its type.
AgentRegistry::Value& AgentRegistry::ValueFor(const std::string& key, const std::string& name) {
  CreateKey(key);
  Key* k = FindKey(key);
  for (Value& v : k->values)
    if (SameName(v.name, name)) return v;
  k->values.push_back(Value{name, false, {}, 0});
  return k->values.back();
}

void AgentRegistry::SetString(const std::string& key, const std::string& name, const std::string& text) {
  Value& v = ValueFor(key, name);
  v.isDword = false;
  v.text = text;
}

void AgentRegistry::SetDword(const std::string& key, const std::string& name, std::uint32_t number) {
  Value& v = ValueFor(key, name);
  v.isDword = true;
  v.number = number;
}

// A value of the other type counts as not found, and text is then left unchanged.
bool AgentRegistry::GetString(const std::string& key, const std::string& name, std::string& text) const {
  if (const Key* k = FindKey(key))
    for (const Value& v : k->values)
      if (SameName(v.name, name) && !v.isDword) return text = v.text, true;
  return false;
}

bool AgentRegistry::GetDword(const std::string& key, const std::string& name, std::uint32_t& number) const {
  if (const Key* k = FindKey(key))
    for (const Value& v : k->values)
      if (SameName(v.name, name) && v.isDword) return number = v.number, true;
  return false;
}

}  // namespace vb
