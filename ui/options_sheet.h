#pragma once
// The options sheet " Velt Cross Backup Utility for Windows 95/NT": the Backup, ZIP Compressor
// and Advanced Options pages with Start, Quit and Apply.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <string>

#include "engine/backup_settings.h"
#include "ui/advanced_page.h"
#include "ui/backup_page.h"
#include "ui/zip_page.h"

namespace vb::ui {

struct SheetMode {
  bool m_bAutoStart = false;          // selects every job and presses Start by itself
  bool m_bScheduledSettings = false;  // edits the scheduled settings; no Start
  // The scheduled settings show when the scheduled run next happens, and (as the tip) where its
  // schedule lives.
  std::string nextRun;
  std::string nextRunSource;
};

class OptionsSheet : public QDialog {
 public:
  // `save` writes the settings (after every page has had its OK processing); `about` opens the
  // About box.
  OptionsSheet(BackupSettings& settings, DriveSource& drives, DriveMapper& mapper,
               const SheetMode& mode, std::function<void()> save, std::function<void()> about);

  // Creates the window and its pages (once).
  void Create();
  // Creates the window and runs it modally: 1 (Start) or 2 (Quit).
  int DoModal();

  // The Apply command: every page's OK processing, then the save. False when the current
  // page refused its data.
  bool SaveSettings();

  const SheetMode& mode() const { return mode_; }
  QTabWidget* tabs() const { return tabs_; }
  QPushButton* button(int id) const;
  // The line that says when the scheduled run next happens (scheduled settings only).
  QLabel* nextRunLabel() const { return nextRun_; }
  BackupPage* backupPage() const { return backup_; }
  ZipPage* zipPage() const { return zip_; }
  AdvancedPage* advancedPage() const { return advanced_; }
  PropertyPage* page(int index) const;

  void reject() override { done(2); }

 protected:
  void OnCommand(int id);
  void OnSysCommand(int id);

 private:
  void Layout();
  void OnInitDialog();
  void UpdateApply();

  SheetMode mode_;
  std::function<void()> save_, about_;
  QTabWidget* tabs_;
  BackupPage* backup_;
  ZipPage* zip_;
  AdvancedPage* advanced_;
  QPushButton* start_;
  QLabel* nextRun_ = nullptr;  // the scheduled settings' next run, left of the buttons
  QPushButton* quit_;
  QPushButton* apply_;
  int current_ = 0;
  bool created_ = false;
};

}  // namespace vb::ui
