/*
 * Lets the user pick a folder from a job's backup and restores it with the command line's own
 * --restore code. Choosing a job fills the folder tree, and choosing a folder lists its files.
 * Start builds the argument list and runs it on a worker thread, which shares counters and output
 * with the window under mutex_ and signals its end through done_. A timer polls these on the
 * window's thread, so the worker touches no control. Finished joins the worker before it reads the
 * result, and closing the dialog goes the same way after setting abort_.
 */
#include "ui/restore_dlg.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdio>
#include <map>

#include "res/resource_ids.h"
#include "restore/folder_items.h"
#include "restore/tool_command.h"
#include "restore/tree_walk.h"
#include "ui/framework/message_box.h"
#include "ui/framework/tool_tips.h"

namespace vb::ui {

using namespace vb::res;

namespace {

constexpr int kHostRole = Qt::UserRole;
constexpr int kShownRole = Qt::UserRole + 1;
// The overwrite choices in the order of the list, and the words --restore takes for them.
const char* const kOverwriteWords[] = {"older", "never", "always"};

QString SizeText(uint64_t size) { return QLocale::system().toString(static_cast<qulonglong>(size)); }

}  // namespace

// The timer is only prepared here; StartRestore starts it and Finished stops it.
RestoreDialog::RestoreDialog(std::vector<std::string> jobs, int selected, QWidget* parent)
    : TemplateDialog(kRestoreDialog, parent), jobs_(std::move(jobs)), selected_(selected) {
  timer_.setInterval(250);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

RestoreDialog::~RestoreDialog() {
  // A std::thread destroyed while joinable ends the program, and the worker uses members of this
  // object, so it is told to stop and waited for first.
  abort_ = true;
  if (worker_.joinable()) worker_.join();
}

bool RestoreDialog::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  EnableToolTips(this);
  auto* jobs = Get<QComboBox>(kRestoreJob);
  for (const std::string& job : jobs_) jobs->addItem(QString::fromStdString(job));
  // The first job is selected before the signal is connected, so this does not fill the tree; the
  // call to FillTree below does it once. An index outside the list leaves the combo box's own
  // choice.
  if (selected_ >= 0 && selected_ < jobs->count()) jobs->setCurrentIndex(selected_);
  connect(jobs, &QComboBox::currentIndexChanged, this, [this] { FillTree(); });
  auto* overwrite = Get<QComboBox>(kRestoreOverwrite);
  overwrite->addItem(QStringLiteral("when older (a newer file stays)"));
  overwrite->addItem(QStringLiteral("never"));
  overwrite->addItem(QStringLiteral("always"));
  Get<QRadioButton>(kRestoreOriginal)->setChecked(true);
  auto* tree = Get<QTreeWidget>(kRestoreTree);
  // Connected before FillTree, whose choice of the top folder then lists that folder's files too.
  connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowFiles(item); });
  FillTree();
  UpdateEnabling();
  return true;
}

// Rebuilds the folder tree for the chosen job from the first location that TreesNamedBy returns.
// Both lists are emptied first, so a job without a backup shows nothing left over from the
// previous one. An index of -1, as with no jobs, stops here.
void RestoreDialog::FillTree() {
  auto* tree = Get<QTreeWidget>(kRestoreTree);
  tree->clear();
  Get<QListWidget>(kRestoreFiles)->clear();
  const int index = Get<QComboBox>(kRestoreJob)->currentIndex();
  if (index < 0 || index >= static_cast<int>(jobs_.size())) return;
  std::vector<std::string> missing;
  std::vector<BackupLocation> trees = TreesNamedBy(jobs_[index], jobs_, missing);
  if (trees.empty()) {
    Get<QLabel>(kRestoreStatus)->setText(QStringLiteral("This job has no backup yet."));
    return;
  }
  Get<QLabel>(kRestoreStatus)->clear();
  // Maps each relative path to its item so that children can find their parent. The backup's top
  // folder has the empty path as its key.
  std::map<std::string, QTreeWidgetItem*> items;
  WalkBackupTree(
      trees.front(), false,
      [&](const WalkedFolder& at) {
        QTreeWidgetItem* item = nullptr;
        if (at.relative.empty()) {
          item = new QTreeWidgetItem(tree, {QString::fromStdString(at.shown)});
        } else {
          // Relative paths end in a slash, so the search starts before the last one. For "a/b/" it
          // finds the slash at 1, giving the parent "a/" and the name "b". For "a/" it finds none,
          // and npos + 1 wraps to 0, giving the empty key of the top folder.
          const std::string parent = at.relative.substr(0, at.relative.rfind('/', at.relative.size() - 2) + 1);
          auto found = items.find(parent);
          // A folder can only hang below a parent already in the map, so parents have to be
          // visited before their children; one without a parent gets no item.
          if (found == items.end()) return true;
          const std::string name = at.relative.substr(parent.size(), at.relative.size() - parent.size() - 1);
          item = new QTreeWidgetItem(found->second, {QString::fromStdString(name)});
        }
        // Kept as bytes, not as a QString, so that a path that is not valid UTF-8 reaches the file
        // calls and --restore unchanged.
        item->setData(0, kHostRole, QByteArray::fromStdString(at.host));
        item->setData(0, kShownRole, QString::fromStdString(at.shown));
        items[at.relative] = item;
        return true;
      },
      [](const std::string&) {});
  if (QTreeWidgetItem* top = tree->topLevelItem(0)) {
    top->setExpanded(true);
    tree->setCurrentItem(top);
  }
}

// Lists the files of one folder, read afresh from the backup at each selection. The folder is null
// when the tree has no current item, and the list then stays empty. A load error takes the place
// of the files.
void RestoreDialog::ShowFiles(QTreeWidgetItem* folder) {
  auto* files = Get<QListWidget>(kRestoreFiles);
  files->clear();
  if (!folder) return;
  const std::string host = folder->data(0, kHostRole).toByteArray().toStdString();
  BackupFolder contents;
  if (!ReadBackupFolder(host, contents)) return;
  FolderItems items;
  std::string error;
  if (!items.Load(host, contents, error)) {
    files->addItem(QString::fromStdString(error));
    return;
  }
  const DirectoryListFile* list = contents.list ? &*contents.list : nullptr;
  for (const FolderItem& item : items.Items()) {
    if (item.kind == ItemKind::kDirectory) continue;
    // Where the folder has a directory list, an item that the list names neither as a file nor as
    // a directory is left out; without a list all items but directories are shown.
    if (list && !list->files.count(item.name) && !list->directories.count(item.name)) continue;
    const QString date = QDateTime::fromSecsSinceEpoch(item.modified).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    QString line = QStringLiteral("%1   %2   %3").arg(QString::fromStdString(item.name), SizeText(item.size), date);
    if (item.kind == ItemKind::kLink) line += QStringLiteral("   (link)");
    files->addItem(line);
  }
}

// Derives the state of the controls from running_ and the destination choice, so it has to be
// called after either changes. During a restore only Abort of these controls is enabled; otherwise
// the folder field and Browse also need "elsewhere".
void RestoreDialog::UpdateEnabling() {
  const bool elsewhere = Get<QRadioButton>(kRestoreElsewhere)->isChecked();
  for (int id : {kRestoreJob, kRestoreTree, kRestoreOriginal, kRestoreElsewhere, kRestoreOverwrite, kRestoreStart})
    Control(id)->setEnabled(!running_);
  Control(kRestoreFolder)->setEnabled(!running_ && elsewhere);
  Control(kRestoreBrowse)->setEnabled(!running_ && elsewhere);
  Control(kRestoreAbort)->setEnabled(running_);
}

void RestoreDialog::OnCommand(int id) {
  switch (id) {
    case kRestoreOriginal:
    case kRestoreElsewhere:
      // Into the original place a newer file stays; elsewhere nothing is replaced unasked.
      Get<QComboBox>(kRestoreOverwrite)->setCurrentIndex(id == kRestoreOriginal ? 0 : 1);
      UpdateEnabling();
      break;
    case kRestoreBrowse: {
      auto* folder = Get<QLineEdit>(kRestoreFolder);
      const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Restore to"), folder->text());
      if (!chosen.isEmpty()) folder->setText(chosen);
      break;
    }
    case kRestoreStart:
      StartRestore();
      break;
    case kRestoreAbort:
      // Only asks for the stop. The dialog stays in its running state until Poll sees done_.
      abort_ = true;
      Get<QLabel>(kRestoreStatus)->setText(QStringLiteral("Stopping after the file in progress ..."));
      break;
    default:
      TemplateDialog::OnCommand(id);
  }
}

// Checks the input, resets the shared state and starts the worker. An original-place restore
// passes no target: the arguments are then --restore, the backup folder and, for the first
// overwrite choice, --overwrite=older.
void RestoreDialog::StartRestore() {
  QTreeWidgetItem* folder = Get<QTreeWidget>(kRestoreTree)->currentItem();
  if (!folder || running_) return;
  std::vector<std::string> args = {"--restore", folder->data(0, kHostRole).toByteArray().toStdString()};
  if (Get<QRadioButton>(kRestoreElsewhere)->isChecked()) {
    const QString to = Get<QLineEdit>(kRestoreFolder)->text().trimmed();
    if (to.isEmpty()) {
      MessageBox(this, QStringLiteral("Choose the folder to restore into."), QStringLiteral("Error"), BoxIcon::Stop);
      return;
    }
    args.push_back(to.toStdString());
  }
  // A combo box without a selection answers -1, which would index before the array; it counts as
  // the first choice.
  const int choice = std::max(0, Get<QComboBox>(kRestoreOverwrite)->currentIndex());
  args.push_back(std::string("--overwrite=") + kOverwriteWords[choice]);
  // The flags and counters are reset before the thread exists, so no lock is needed here and Poll
  // cannot take an earlier run's done_ for this one.
  abort_ = false;
  done_ = false;
  running_ = true;
  files_ = bytes_ = 0;
  folder_.clear();
  UpdateEnabling();
  Get<QLabel>(kRestoreStatus)->setText(QStringLiteral("Restoring ..."));
  // The arguments are copied into the thread because the local vector is gone when this method
  // returns.
  worker_ = std::thread([this, args] {
    ToolContext context;
    context.jobs = jobs_;
    // The command writes to a FILE, so a temporary file collects its normal and error output in
    // order. If none can be made the text goes to stderr and output_ stays empty.
    std::FILE* out = std::tmpfile();
    context.out = context.err = out ? out : stderr;
    context.abort = &abort_;
    context.onProgress = [this](uint64_t files, uint64_t bytes, const std::string& folder) {
      std::lock_guard<std::mutex> lock(mutex_);
      files_ = files;
      bytes_ = bytes;
      folder_ = folder;
    };
    const int result = RunToolCommand(args, context);
    std::string text;
    if (out) {
      std::rewind(out);
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
      std::fclose(out);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    output_ = text;
    result_ = result;
    // Set last, after the output and result are stored, because Poll acts on it without taking the
    // lock.
    done_ = true;
  });
  timer_.start();
}

// Runs on the window's thread at each timer tick. The lock keeps the files, bytes and folder from
// one progress report together; the shift by 20 turns 5242880 bytes into 5 MB. After an abort the
// "Stopping" text is left standing.
void RestoreDialog::Poll() {
  if (done_) {
    Finished();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!abort_)
    Get<QLabel>(kRestoreStatus)
        ->setText(QStringLiteral("Restoring: %1 files, %2 MB\n%3")
                      .arg(files_)
                      .arg(bytes_ >> 20)
                      .arg(QString::fromStdString(folder_)));
}

// Joining comes first: after it the worker can no longer write, so result_ and output_ are read
// without the lock. It also leaves worker_ free for the next restore.
void RestoreDialog::Finished() {
  timer_.stop();
  if (worker_.joinable()) worker_.join();
  running_ = false;
  lastResult_ = result_;
  // The summary is the last line; a fault before it is the first line that names one.
  QStringList lines = QString::fromStdString(output_).split('\n', Qt::SkipEmptyParts);
  QString text = lines.isEmpty() ? QString() : lines.last();
  for (const QString& line : lines)
    if (line.startsWith(QStringLiteral("Failed:")) || line.startsWith(QStringLiteral("Refused:")) ||
        line.startsWith(QStringLiteral("veltback"))) {
      text = line + '\n' + text;
      break;
    }
  Get<QLabel>(kRestoreStatus)->setText(text);
  UpdateEnabling();
}

void RestoreDialog::OnCancel() {
  if (running_) {
    // Close waits for the file in progress, as Abort does.
    abort_ = true;
    // This blocks the window until the worker returns. Finished is called directly because the
    // timer cannot tick meanwhile.
    if (worker_.joinable()) worker_.join();
    Finished();
  }
  TemplateDialog::OnCancel();
}

void ShowRestoreDialog(QWidget* owner, const std::vector<std::string>& jobs, int selected) {
  RestoreDialog dialog(jobs, selected, owner);
  dialog.DoModal();
}

}  // namespace vb::ui
