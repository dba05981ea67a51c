/*
 * Turns a pending directory's record into its source and destination DOS paths by string joining
 * alone, without touching the disk.
 */
#include "engine/directory_stack.h"

namespace vb {

std::string JoinDosPath(const std::string& left, const std::string& right) {
  if (!left.empty() && left.back() == '\\') return left + right;
  return left + "\\" + right;
}

std::string SourcePathOf(const DirectoryRecord& record) {
  return record.sourceParent + "\\" + record.dirName;
}

std::string DestinationOf(const DirectoryRecord& record) {
  // Joining an empty name would add a trailing backslash, turning "D:\BK" into "D:\BK\".
  if (record.dirName.empty()) return record.destParent;
  return JoinDosPath(record.destParent, record.dirName);
}

}  // namespace vb
