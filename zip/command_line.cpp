#include "zip/command_line.h"

#include "zip/zip_run.h"

namespace vb {

std::vector<char*> SplitCommandLine(char* line) {
  std::vector<char*> words;
  if (!line || !*line) return words;
  char* p = line;
  for (;;) {
    char* word;
    if (*p == '"') {
      word = ++p;
      while (*p && *p != '"') ++p;
    } else {
      word = p;
      while (*p && *p != ' ' && *p != '"') ++p;
    }
    if (static_cast<int>(words.size()) == kMaxWords) return {};
    words.push_back(word);
    if (!*p) break;
    *p++ = '\0';
    while (*p == ' ') ++p;
    if (!*p) break;
  }
  return words;
}

int ZipRun(char* commandLine, const char* exclusions, const char* inclusions, ZipRunRequest* request) {
  std::vector<char*> words = SplitCommandLine(commandLine);
  // An empty line or one of more words than any caller builds is refused like a bad word.
  if (words.empty()) return 16;
  int argc = static_cast<int>(words.size());
  words.push_back(nullptr);
  return ZipMain(argc, words.data(), exclusions, inclusions, request);
}

}  // namespace vb
