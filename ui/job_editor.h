#pragma once
// The job editor: a job's source drive, destination drive and additional destination path.
#include <string>

#include "ui/drive_source.h"
#include "ui/framework/template_window.h"

namespace vb::ui {

// The message for an additional path that begins with a backslash, and its kin.
QString LeadingBackslashMessage();
QString InvalidCharacterMessage();
QString DotFolderMessage();

class JobEditor : public TemplateDialog {
 public:
  // Edits `jobText` (a job line), or adds a job when it is null or empty.
  JobEditor(const std::string* jobText, DriveSource& drives, QWidget* parent = nullptr);

  const std::string& source() const { return source_; }
  const std::string& dest() const { return dest_; }
  const std::string& addPath() const { return addPath_; }

  void UpdatePathLabel();
  void ValidateAddPath();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnCommand(int id) override;
  void OnOK() override;

 private:
  bool RefuseDotFolder(bool wholePath);

  const std::string* jobText_;
  DriveSource& drives_;
  std::string source_, dest_, addPath_;
};

}  // namespace vb::ui
