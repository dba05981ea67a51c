// The command-line splitting, the wildcard matcher and the name forms on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/command_line.h"
#include "zip/compress_entry.h"
#include "zip/run_state.h"
#include "zip/stored_names.h"
#include "zip/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Cut at the first null byte, since the splitter takes a C string; without one, find gives npos
  // and the whole text stays.
  std::string line = text.substr(0, text.find('\0'));
  // The splitter gets writable memory, so it works on a copy and line stays intact for the checks
  // below.
  std::string copy = line;
  std::vector<char*> words = vb::SplitCommandLine(copy.data());
  if (words.size() > static_cast<size_t>(vb::kMaxWords)) __builtin_trap();
  // Each word must point into the buffer; its end is allowed too, as that is the terminating null.
  for (char* w : words)
    if (w < copy.data() || w > copy.data() + copy.size()) __builtin_trap();

  // "pattern \x01 name": the matcher, whose every answer must also hold for the same text
  // upper-cased.
  size_t cut = text.find('\x01');
  // Without the separator the whole text is the pattern and the name is empty.
  std::string pattern = text.substr(0, cut), name = cut == std::string::npos ? "" : text.substr(cut + 1);
  bool match = vb::WildcardMatch(pattern, name);
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (vb::WildcardMatch(pattern, upper) != match) __builtin_trap();
  // The results are ignored here: the calls only have to return.
  vb::FindWildcard(pattern);
  vb::MatchesStoreSuffix(name, pattern);

  std::string s = line;
  vb::ShortNameForm(s);
  // Start again from the line, as the call before may have changed s.
  s = line;
  vb::DosNameForm(s);
  vb::NormalizeArchiveName(line);
  vb::RunState run;
  std::string stored = vb::StoredNameOf(run, line, nullptr);
  // A stored name must stay relative and must not climb: "/a", "../a", "a/../b" and ".." all trap.
  if (stored.find("/../") != std::string::npos || stored.rfind("../", 0) == 0 || stored == ".." ||
      (!stored.empty() && stored[0] == '/'))
    __builtin_trap();
  vb::IsSafeListedName(line);
  return 0;
}
