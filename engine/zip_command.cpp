/*
 * Joins the settings and the caller's arguments into one command line, slot by slot in a fixed
 * order.
 */
#include "engine/zip_command.h"

namespace vb {

std::string BuildZipCommandLine(const ZipPageSettings& zip, bool clearArchiveAttr,
                                const std::string& exclusionFileArg,
                                const std::string& archivePath, const std::string& fileArg) {
  const std::string& tmp = zip.m_strTmpPath;
  bool useTmp = zip.m_bUseTmpPath && !tmp.empty() && tmp.find('"') == std::string::npos;
  std::string tmpWord = !useTmp ? "" : tmp.find(' ') == std::string::npos ? tmp : "\"" + tmp + "\"";
  std::string line = "zip.exe -q -" + std::to_string(zip.m_nLevel);
  // The blank is added whether or not the option is on: level 6 with only -u set starts as
  // "zip.exe -q -6  -u", with two blanks where -C would stand.
  line += std::string(" ") + (zip.m_bCopyOnly ? "-C" : "");
  line += std::string(" ") + (zip.m_bUpdate ? "-u" : "-f");
  line += std::string(" ") + (clearArchiveAttr ? "-a" : "");
  // The flag and the path after it both depend on useTmp, so neither appears without the other.
  line += std::string(" ") + (useTmp ? "-b" : "");
  line += " " + tmpWord;
  line += std::string(" ") + (zip.m_bHiddenSystem ? "-S" : "");
  // Not one of the designed slots: the line stays as designed unless the setting is on.
  if (zip.m_bVerifyArchives && !zip.m_bCopyOnly) line += " -V";
  line += " " + exclusionFileArg;
  line += " \"" + archivePath + "\"";
  line += " \"" + fileArg + "\"";
  return line;
}

}  // namespace vb
