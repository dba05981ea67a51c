#pragma once
// The independent ZIP readers (Python's zipfile, bsdtar, 7-Zip, java.util.zip) as a test check.
#include <string>

namespace vbtest {

struct ReadersVerdict {
  bool ok = false;
  std::string output;  // what the readers said, for the failure message
};

// Runs the four readers on the archive. With expectDir, every entry must equal the file of the
// same name there; with exact, every regular file of expectDir must also be in the archive.
ReadersVerdict CheckWithReaders(const std::string& archive, const std::string& expectDir = "",
                                bool exact = false, const std::string& readers = "");

}  // namespace vbtest
