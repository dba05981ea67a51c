/*
 * Checks how a command line is cut into words, how ZipRun refuses a line with nothing to act on,
 * and which text belongs to each result code. The splitting tests go through one helper that turns
 * the words into strings for comparison.
 */
#include "zip/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/zip_run.h"

namespace vb {
namespace {

// SplitCommandLine takes a writable buffer, so the line is passed by value, and the words are
// copied out before that buffer goes away.
std::vector<std::string> Split(std::string line) {
  std::vector<std::string> words;
  for (char* w : SplitCommandLine(line.data())) words.push_back(w);
  return words;
}

using Words = std::vector<std::string>;

TEST(CommandLine, SplitsAtBlanksAndTakesQuotesOff) {
  // The line the backup engine builds, with the runs of blanks its empty slots leave.
  EXPECT_EQ(Split("zip.exe -q -6  -u -a   \"D:\\BAK_C\\WIN DOWS\\$backup.zip\" \"*.*\""),
            (Words{"zip.exe", "-q", "-6", "-u", "-a", "D:\\BAK_C\\WIN DOWS\\$backup.zip", "*.*"}));
  EXPECT_EQ(Split("zip \"unclosed rest"), (Words{"zip", "unclosed rest"}));
  EXPECT_EQ(Split(" zip"), (Words{"", "zip"}));              // a leading blank: an empty word
  EXPECT_EQ(Split("zip\ta b"), (Words{"zip\ta", "b"}));       // tabs do not separate
  // A quote inside a word ends it and starts a new one, unlike in a shell, where ab"cd" is one
  // word.
  EXPECT_EQ(Split("zip ab\"cd\" e"), (Words{"zip", "ab", "cd", "e"}));
  EXPECT_EQ(Split("zip a   "), (Words{"zip", "a"}));
  EXPECT_TRUE(Split("").empty());
  // zip and 19 more words make 20, the most that is accepted. One more empties the whole result
  // instead of cutting it short.
  std::string many = "zip";
  for (int i = 0; i < 19; ++i) many += " w";
  EXPECT_EQ(Split(many).size(), 20u);
  EXPECT_TRUE(Split(many + " w").empty());  // more words than any caller builds
}

TEST(CommandLine, ZipRunRefusesALoneProgramWordAndAnEmptyLine) {
  char lone[] = "zip.exe";
  EXPECT_EQ(ZipRun(lone, nullptr, nullptr), 16);
  char empty[] = "";
  EXPECT_EQ(ZipRun(empty, nullptr, nullptr), 16);
}

TEST(CommandLine, EveryResultCodeHasItsText) {
  EXPECT_STREQ(ZipResultText(0), "");
  EXPECT_STREQ(ZipResultText(2), "Unexpected end of zip file");
  EXPECT_STREQ(ZipResultText(12), "Nothing to do!");
  EXPECT_STREQ(ZipResultText(14), "Output file write failure");
  EXPECT_STREQ(ZipResultText(16), "Invalid command arguments");
  EXPECT_STREQ(ZipResultText(18), "File not found or no read permission");
  EXPECT_STREQ(ZipResultText(19), "?");
}

}  // namespace
}  // namespace vb
