#pragma once
// A run context for engine tests: records what the engine reports and answers the disk prompts
// with a script, each step of which may change the world first (empty the medium, unmount it).
#include <functional>
#include <string>
#include <vector>

#include "engine/backup_settings.h"
#include "engine/run_context.h"

namespace vbtest {

struct PromptStep {
  std::string expectStart;      // the prompt's message must begin with this
  std::function<void()> before; // done before answering (may be empty)
  int answer = vb::kIdOk;
};

class RecordingRun : public vb::RunContext {
 public:
  explicit RecordingRun(std::vector<std::string> jobs) {
    settings.backup.m_jobList = std::move(jobs);
    m_pBackupPage = &settings.backup;
    m_pZipPage = &settings.zip;
    m_pFlags = &settings.flags;
    m_pExcludeDirs = &settings.advanced.m_strExcludeDirs;
    m_pExcludeFiles = &settings.advanced.m_strExcludeFiles;
    m_pIncludeFiles = &settings.advanced.m_strIncludeFiles;
  }
  void SetCurrentJob(const std::string& text) override { jobs.push_back(text); }
  void SetCurrentPath(const std::string& text) override { paths.push_back(text); }
  void AddReportLine(const std::string& text) override { reports.push_back(text); }
  void ReportFatalError(const std::string& text, const std::string& reason = "") override {
    fatals.push_back(text);
    fatalReasons.push_back(reason);
  }
  void AddLogLine(const std::string& text) override { logs.push_back(text); }
  int DiskPrompt(const vb::DiskPromptRequest& request) override {
    prompts.push_back(request);
    if (script.empty()) return vb::kIdCancel;
    PromptStep step = script.front();
    script.erase(script.begin());
    if (request.message.rfind(step.expectStart, 0) != 0)
      unexpected.push_back(request.message);
    if (step.before) step.before();
    return step.answer;
  }

  vb::BackupSettings settings;
  std::vector<std::string> jobs, paths, reports, fatals, fatalReasons, logs, unexpected;
  std::vector<vb::DiskPromptRequest> prompts;
  std::vector<PromptStep> script;
};

}  // namespace vbtest
