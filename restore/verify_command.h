#pragma once
// veltback --verify [WHAT] [--compare]: reads every archive of the backup trees whole and names
// each fault; with --compare also what changed in the source since the backup.
#include "restore/tool_command.h"

namespace vb {

class VerifyCommand : public ToolCommand {
 public:
  const char* Word() const override { return "--verify"; }
  const char* Usage() const override { return "veltback --verify [JOB | DRIVE: | FOLDER] [--compare]"; }

 protected:
  std::vector<OptionRule> Options() const override { return {{"--compare", false}}; }
  size_t MaxOperands() const override { return 1; }
  int Execute(ToolContext& context) override;
};

}  // namespace vb
