/*
 * Holds the three settings pages in a tab control and runs them as one dialog. Create loads the
 * pages and adapts the buttons to the mode; after that current_ names the page whose data may
 * still be unsaved. Changing tabs saves the page being left, and SaveSettings saves the current
 * one before it applies all three and calls the save callback. The pages report changes through a
 * callback that keeps the Apply button up to date.
 */
#include "ui/options_sheet.h"

#include <QTabBar>
#include <QTimer>

#include "res/icons.h"
#include "res/resource_ids.h"
#include "ui/framework/control_set.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/system_menu.h"
#include "ui/framework/tool_tips.h"

namespace vb::ui {

using namespace vb::res;

namespace {
constexpr char kCaption[] = " Velt Cross Backup Utility for Windows 95/NT";
constexpr char kScheduledCaption[] = "      Scheduled Settings for VeltBack";
}  // namespace

OptionsSheet::OptionsSheet(BackupSettings& settings, DriveSource& drives, DriveMapper& mapper,
                           const SheetMode& mode, std::function<void()> save,
                           std::function<void()> about)
    : mode_(mode), save_(std::move(save)), about_(std::move(about)) {
  setWindowTitle(QString::fromUtf8(kCaption));
  setFont(DialogFont());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  tabs_ = new QTabWidget(this);
  SetControlId(tabs_->tabBar(), kSheetTab);
  backup_ = new BackupPage(settings.backup, drives);
  zip_ = new ZipPage(settings.zip);
  advanced_ = new AdvancedPage(settings.advanced, settings.flags, mapper);
  backup_->SetAboutHandler([this] {
    if (about_) about_();
  });
  for (PropertyPage* p : {static_cast<PropertyPage*>(backup_), static_cast<PropertyPage*>(zip_),
                          static_cast<PropertyPage*>(advanced_)}) {
    // The tabs are added before currentChanged is connected, so the signal for the first one does
    // not reach the handler. Their order must match page().
    tabs_->addTab(p, p->title());
    p->SetModifiedCallback([this] { UpdateApply(); });
  }
  start_ = new QPushButton(QStringLiteral("OK"), this);
  quit_ = new QPushButton(QStringLiteral("Cancel"), this);
  apply_ = new QPushButton(QStringLiteral("&Apply"), this);
  SetControlId(start_, kIdOk);
  SetControlId(quit_, kIdCancel);
  SetControlId(apply_, kApplyNow);
  start_->setDefault(true);
  for (QPushButton* b : {start_, quit_, apply_})
    connect(b, &QPushButton::clicked, this, [this, b] { OnCommand(ControlId(b)); });
  // Leaving a page saves its data; a page that refuses its data stays the current one.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // The tab control has already switched when this runs; current_ still names the page being
    // left.
    if (index == current_) return;
    if (!page(current_)->OnKillActive()) {
      // Hides the return to the old tab from the handler, as it is no real change of page.
      const QSignalBlocker quiet(tabs_);
      tabs_->setCurrentIndex(current_);
      return;
    }
    current_ = index;
    page(index)->OnSetActive();
  });
  Layout();
}

// Indexes other than 0 and 1 give the advanced page, so the result is never null once the pages
// exist.
PropertyPage* OptionsSheet::page(int index) const {
  switch (index) {
    case 0:
      return backup_;
    case 1:
      return zip_;
    default:
      return advanced_;
  }
}

QPushButton* OptionsSheet::button(int id) const {
  if (id == kIdOk) return start_;
  if (id == kIdCancel) return quit_;
  if (id == kApplyNow) return apply_;
  return nullptr;
}

// The pages in a tab control 4 dialog units from the window's edges; the buttons (50 x 14, 6
// apart) in a row 7 units below it, at its right.
void OptionsSheet::Layout() {
  const BaseUnits units = BaseUnitsOf(font());
  const QSize pageSize = backup_->size();
  tabs_->move(DialogX(units, 4), DialogY(units, 4));
  // Takes the larger of the tab control's own wish and the backup page with its margins and the
  // tab bar.
  tabs_->resize(
      tabs_->sizeHint().expandedTo(pageSize + QSize(4, tabs_->tabBar()->sizeHint().height() + 4)));
  const QSize buttonSize = DialogRect(units, 0, 0, 50, 14).size();
  const int gap = DialogX(units, 6);
  const int top = tabs_->geometry().bottom() + 1 + DialogY(units, 7);
  // QRect's right() is the last pixel inside, hence the 1 added here and for the bottom edge.
  int x = tabs_->geometry().right() + 1;
  // Placed from right to left, so Apply is outermost. With cx 7 a button is 88 wide and the gap
  // 11: from an edge at 400 they start at 312, 213 and 114.
  for (QPushButton* b : {apply_, quit_, start_}) {
    x -= buttonSize.width();
    b->setGeometry(QRect(QPoint(x, top), buttonSize));
    x -= gap;
  }
  setFixedSize(tabs_->geometry().right() + 1 + DialogX(units, 4),
               top + buttonSize.height() + DialogY(units, 7));
  if (mode_.m_bScheduledSettings) {
    // Where Start would stand: from the tab control's left edge to the buttons.
    nextRun_ = new QLabel(QString::fromStdString(mode_.nextRun), this);
    nextRun_->setToolTip(QString::fromStdString(mode_.nextRunSource));
    nextRun_->setWordWrap(true);
    const int left = tabs_->geometry().left();
    // Three units higher than the buttons and six taller, so it reaches beyond the row equally
    // above and below and has room for wrapped text.
    nextRun_->setGeometry(left, top - DialogY(units, 3), quit_->geometry().left() - gap - left,
                          buttonSize.height() + DialogY(units, 6));
  }
  // Each call places its second widget after its first, so the chain must be built in this order.
  setTabOrder(tabs_, start_);
  setTabOrder(start_, quit_);
  setTabOrder(quit_, apply_);
}

void OptionsSheet::Create() {
  if (created_) return;
  created_ = true;
  // All pages are created now, since saving applies every page, even one the user never opens.
  backup_->Create();
  zip_->Create();
  advanced_->Create();
  // Called by hand, because no tab change announces the page shown at the start.
  backup_->OnSetActive();
  OnInitDialog();
}

void OptionsSheet::OnInitDialog() {
  EnableToolTips(this);
  InstallSystemMenu(this, [this](int command) { OnSysCommand(command); });
  setWindowIcon(ProgramIcon());
  if (mode_.m_bScheduledSettings) {
    start_->hide();
    // Only the text changes: the button keeps its id and still sends kIdCancel.
    quit_->setText(QStringLiteral("&OK"));
    setWindowTitle(QString::fromUtf8(kScheduledCaption));
  } else {
    start_->setText(QStringLiteral("&Start"));
    quit_->setText(QStringLiteral("&Quit"));
  }
  UpdateApply();
  if (mode_.m_bAutoStart) {
    backup_->SelectAllJobs();
    // Waits for the event loop that exec starts. Called directly, done would come before exec,
    // which would then show the dialog all the same.
    QTimer::singleShot(0, this, [this] { OnCommand(kIdOk); });
  }
}

int OptionsSheet::DoModal() {
  Create();
  return exec();
}

void OptionsSheet::UpdateApply() {
  apply_->setEnabled(backup_->IsModified() || zip_->IsModified() || advanced_->IsModified());
}

bool OptionsSheet::SaveSettings() {
  // Only the current page can hold unsaved input, as the others were saved when they were left. A
  // refusal stops here, before anything is applied.
  if (!page(current_)->OnKillActive()) return false;
  for (int i = 0; i < 3; ++i) page(i)->OnApply();
  // Comes after every page has been applied, so the callback finds their final state.
  if (save_) save_();
  UpdateApply();
  return true;
}

void OptionsSheet::OnCommand(int id) {
  if (id == kIdOk) {
    // Scheduled mode starts nothing, even when the command comes from the auto-start timer and not
    // from a button.
    if (mode_.m_bScheduledSettings) return;
    if (SaveSettings()) done(kIdOk);
  } else if (id == kIdCancel) {
    // Leaves without saving the current page; what Apply has already saved stays.
    done(kIdCancel);
  } else if (id == kApplyNow) {
    SaveSettings();
  }
}

void OptionsSheet::OnSysCommand(int id) {
  // The low four bits of a system command are reserved for the system and masked out: with command
  // 16, 0x13 becomes 0x10 and matches.
  if ((id & ~0xF) == kAboutCommand && about_) about_();
}

}  // namespace vb::ui
