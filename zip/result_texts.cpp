/*
 * Turns a result code into its fixed English text by using the code as index into a table.
 */
#include "zip/zip_run.h"

namespace vb {

const char* ZipResultText(int code) {
  // A text's position is its code, so the "? 1 ?" and "? 17 ?" entries must stay: without them 18
  // would miss its text.
  static const char* const kTexts[] = {
      "",
      "? 1 ?",
      "Unexpected end of zip file",
      "Zip file structure invalid",
      "Out of memory",
      "Internal logic error",
      "Entry too big to split",
      "Invalid comment format",
      "Zip file invalid or insufficient memory",
      "Interrupted",
      "Temporary file failure",
      "Input file read failure",
      "Nothing to do!",
      "Missing or empty zip file",
      "Output file write failure",
      "Could not create output file",
      "Invalid command arguments",
      "? 17 ?",
      "File not found or no read permission",
  };
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "?";
  return kTexts[code];
}

}  // namespace vb
