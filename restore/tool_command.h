#pragma once
// The commands that work on backups rather than make them: --restore, --verify and --find.
// Each is a class of its own over this base; the base splits the words into options and
// operands and holds what every command needs (the stored jobs, where lines go).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vb {

// Exit codes of the commands.
constexpr int kToolSound = 0;       // all restored, every archive sound
constexpr int kToolFaultFound = 1;  // something failed, a fault was found
constexpr int kToolCannotStart = 2;

// What the program hands a command.
struct ToolContext {
  std::vector<std::string> jobs;    // the stored jobs' texts
  std::string excludeFiles;         // "ExcludeFiles": files the runs leave out on purpose
  std::string includeFiles;         // "IncludeFiles"
  bool directoryLists = true;       // "CreateDirectoryList": the runs write "$backup.dir"
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool progress = false;            // show a progress line (standard error is a terminal)
  const std::atomic<bool>* abort = nullptr;  // set: stop after the entry in progress
  // Told now and then how far a restore has come (files, bytes, the folder at hand), on the
  // thread that runs the command.
  std::function<void(uint64_t files, uint64_t bytes, const std::string& folder)> onProgress;
};

class ToolCommand {
 public:
  virtual ~ToolCommand() = default;
  // The command's word, "--restore".
  virtual const char* Word() const = 0;
  // One usage line and what it does, for errors and --help.
  virtual const char* Usage() const = 0;
  // Runs on the words after the command's word. An exit code.
  int Run(const std::vector<std::string>& args, ToolContext& context);

 protected:
  // The options a command takes: a name ("--all") and whether it takes a value.
  struct OptionRule {
    const char* name;
    bool takesValue;
  };
  virtual std::vector<OptionRule> Options() const = 0;
  virtual size_t MaxOperands() const = 0;
  virtual size_t MinOperands() const { return 0; }
  // Runs with the words split up.
  virtual int Execute(ToolContext& context) = 0;

  bool Has(const std::string& option) const { return values_.count(option) > 0; }
  std::string Value(const std::string& option, const std::string& fallback = "") const;
  std::vector<std::string> Values(const std::string& option) const;
  const std::vector<std::string>& Operands() const { return operands_; }
  // Says a sentence about the command line and returns kToolCannotStart.
  int CannotStart(ToolContext& context, const std::string& text) const;
  bool Aborted(const ToolContext& context) const { return context.abort && context.abort->load(); }

 private:
  std::multimap<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

// Whether the first word names one of the commands.
bool IsToolCommandWord(const std::string& word);

// Makes the command named by the first word and runs it on the rest. kToolCannotStart for a
// word that names none.
int RunToolCommand(const std::vector<std::string>& args, ToolContext& context);

// The commands' usage lines, for the program's --help.
std::string ToolCommandsUsage();

}  // namespace vb
