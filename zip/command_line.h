#pragma once
// Splitting a command line into words, in place.
#include <vector>

namespace vb {

constexpr int kMaxWords = 20;  // the program word included

// Cuts the line into words as ZipRun does: a word that begins with '"' runs to the next '"',
// any other to the next blank or '"'; only blanks separate words. Returns the words (pointers
// into the line); an empty vector when the line is empty or holds more than kMaxWords words.
std::vector<char*> SplitCommandLine(char* line);

}  // namespace vb
