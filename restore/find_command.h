#pragma once
// veltback --find PATTERN [WHAT]: lists the backed-up files whose name or relative path matches
// a wildcard, from the directory lists and the archives' central directories alone.
#include "restore/tool_command.h"

namespace vb {

class FindCommand : public ToolCommand {
 public:
  const char* Word() const override { return "--find"; }
  const char* Usage() const override { return "veltback --find PATTERN [JOB | DRIVE: | FOLDER] [--all]"; }

 protected:
  std::vector<OptionRule> Options() const override { return {{"--all", false}}; }
  size_t MinOperands() const override { return 1; }
  size_t MaxOperands() const override { return 2; }
  int Execute(ToolContext& context) override;
};

}  // namespace vb
