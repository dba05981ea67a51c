/*
 * Splits a command's words into options and operands and starts the command they are meant for.
 * RunToolCommand picks the object whose Word() equals the first argument; its Run checks the rest
 * against Options() and the operand limits, then calls Execute, which reads the result through
 * Has, Value, Values and Operands. An error in the words ends in CannotStart before Execute is
 * reached.
 */
#include "restore/tool_command.h"

#include "restore/find_command.h"
#include "restore/restore_command.h"
#include "restore/verify_command.h"

namespace vb {
namespace {

std::vector<std::unique_ptr<ToolCommand>> AllCommands() {
  std::vector<std::unique_ptr<ToolCommand>> all;
  all.push_back(std::make_unique<RestoreCommand>());
  all.push_back(std::make_unique<VerifyCommand>());
  all.push_back(std::make_unique<FindCommand>());
  return all;
}

}  // namespace

std::string ToolCommand::Value(const std::string& option, const std::string& fallback) const {
  // A multimap keeps equal keys in the order of insertion, so the end of the range is the latest
  // on the command line.
  auto range = values_.equal_range(option);
  if (range.first == range.second) return fallback;
  return std::prev(range.second)->second;  // the last one given counts
}

std::vector<std::string> ToolCommand::Values(const std::string& option) const {
  std::vector<std::string> all;
  for (auto [it, end] = values_.equal_range(option); it != end; ++it) all.push_back(it->second);
  return all;
}

int ToolCommand::CannotStart(ToolContext& context, const std::string& text) const {
  std::fprintf(context.err, "veltback %s: %s\nUsage: %s\n", Word(), text.c_str(), Usage());
  return kToolCannotStart;
}

int ToolCommand::Run(const std::vector<std::string>& args, ToolContext& context) {
  values_.clear();
  operands_.clear();
  const std::vector<OptionRule> rules = Options();
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Words with a single dash, such as "-x", are operands, and so is everything after a bare
    // "--".
    if (optionsEnd || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      operands_.push_back(word);
      continue;
    }
    if (word == "--help") {
      std::fprintf(context.out, "Usage: %s\n", Usage());
      return kToolSound;
    }
    if (word == "--") {
      optionsEnd = true;
      continue;
    }
    // Without '=' the position is npos and substr keeps the whole word; "--overwrite=older" gives
    // "--overwrite".
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : rules)
      if (name == s.name) rule = &s;
    if (!rule) return CannotStart(context, "unknown option " + name);
    if (!rule->takesValue) {
      if (equals != std::string::npos) return CannotStart(context, name + " takes no value");
      values_.emplace(name, "");
    } else if (equals != std::string::npos) {
      values_.emplace(name, word.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // Takes the next word whatever it looks like, even one that starts with "--".
      values_.emplace(name, args[++i]);
    } else {
      return CannotStart(context, name + " needs a value");
    }
  }
  // Checked before Execute, so a command can index its first MinOperands() operands without a
  // test.
  if (operands_.size() < MinOperands()) return CannotStart(context, "too few operands");
  if (operands_.size() > MaxOperands()) return CannotStart(context, "too many operands");
  return Execute(context);
}

bool IsToolCommandWord(const std::string& word) {
  for (const auto& command : AllCommands())
    if (word == command->Word()) return true;
  return false;
}

int RunToolCommand(const std::vector<std::string>& args, ToolContext& context) {
  if (args.empty()) return kToolCannotStart;
  for (const auto& command : AllCommands())
    if (args[0] == command->Word()) return command->Run({args.begin() + 1, args.end()}, context);
  return kToolCannotStart;
}

std::string ToolCommandsUsage() {
  std::string text;
  for (const auto& command : AllCommands()) text += std::string("  ") + command->Usage() + "\n";
  return text;
}

}  // namespace vb
