#pragma once
// veltback --restore FROM [TO]: brings a backup folder and everything below it back, as the
// last run left it.
#include "restore/tool_command.h"

namespace vb {

class RestoreCommand : public ToolCommand {
 public:
  const char* Word() const override { return "--restore"; }
  const char* Usage() const override {
    return "veltback --restore FROM [TO] [--all] [--overwrite=never|older|always] [--only PATTERN]... "
           "[--dry-run]";
  }

 protected:
  std::vector<OptionRule> Options() const override {
    return {{"--all", false}, {"--overwrite", true}, {"--only", true}, {"--dry-run", false}};
  }
  size_t MinOperands() const override { return 1; }
  size_t MaxOperands() const override { return 2; }
  int Execute(ToolContext& context) override;
};

}  // namespace vb
