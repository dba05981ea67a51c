#pragma once
// The Connect... and Disconnect... dialogs, and the network error messages.
#include <QWidget>

#include "ui/drive_mapper.h"
#include "ui/framework/template_window.h"

namespace vb::ui {

// Chooses a free letter and a folder and maps it; the outcome (cancelled: 1223).
MapOutcome ConnectDrive(QWidget* owner, DriveMapper& mapper);
// Chooses a mapped letter and unmaps it.
MapOutcome DisconnectDrive(QWidget* owner, DriveMapper& mapper);

// The text for an outcome; empty when nothing is to be shown.
QString NetworkErrorText(const MapOutcome& outcome);
// Shows the text, when there is one, with the caption "Network Error".
void ReportNetworkError(QWidget* owner, const MapOutcome& outcome);

class ConnectDialog : public TemplateDialog {
 public:
  ConnectDialog(DriveMapper& mapper, QWidget* parent);
  const MapOutcome& outcome() const { return outcome_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnOK() override;

 private:
  DriveMapper& mapper_;
  MapOutcome outcome_{kErrorCancelled, {}};
};

class DisconnectDialog : public TemplateDialog {
 public:
  DisconnectDialog(DriveMapper& mapper, QWidget* parent);
  const MapOutcome& outcome() const { return outcome_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  DriveMapper& mapper_;
  MapOutcome outcome_{kErrorCancelled, {}};
};

}  // namespace vb::ui
