// Every window as a user sees it: a screenshot of each, and the checks that it looks like its
// template.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <atomic>
#include <memory>

#include "fixtures.h"
#include "layout_check.h"
#include "res/icons.h"
#include "res/resource_ids.h"
#include "ui/about_box.h"
#include "ui/autostart_dlg.h"
#include "ui/disk_error_dlg.h"
#include "ui/drive_map_dialogs.h"
#include "ui/job_editor.h"
#include "ui/options_sheet.h"
#include "ui/progress_dlg.h"

namespace {

using namespace vb;
using namespace vbtest;

// ADD_FAILURE does not end the test, so every fault of a window is reported, each with the
// window's name.
void ExpectDesigned(const ui::ControlSet& controls, const char* window) {
  for (const QString& fault : LayoutFaults(controls))
    ADD_FAILURE() << window << ": " << qPrintable(fault);
}

TEST(Layout, OptionsSheetOnEachPage) {
  TestDrives drives;
  BackupSettings settings = SettingsWithJobs(3);
  RecordingMapper mapper;
  ui::OptionsSheet sheet(settings, ui::SystemDrives(), mapper, {}, nullptr, nullptr);
  sheet.Create();
  const char* names[] = {"sheet-backup", "sheet-zip", "sheet-advanced"};
  for (int i = 0; i < 3; ++i) {
    sheet.tabs()->setCurrentIndex(i);
    // Stops the test if the page did not change, since the screenshot and the checks below would
    // be filed under the wrong name.
    ASSERT_EQ(sheet.tabs()->currentIndex(), i);
    // The screenshot comes before the checks because it shows the window, and the geometry is
    // measured after that.
    EXPECT_TRUE(SaveScreenshot(&sheet, names[i]));
    ExpectDesigned(sheet.page(i)->controls(), names[i]);
    // The page lies whole inside the tab control.
    const QRect page = sheet.page(i)->geometry();
    // Maps the page's top left corner into the tab control and adds the size less one to get its
    // last pixel. A page of 100 x 50 at (4, 20) ends at (103, 69), and that point must lie inside.
    EXPECT_TRUE(sheet.tabs()->rect().contains(sheet.page(i)->mapTo(sheet.tabs(), QPoint(0, 0)) +
                                              QPoint(page.width() - 1, page.height() - 1)));
  }
  // The three buttons stand in a row below the pages, apart from each other.
  for (int id : {res::kIdOk, res::kIdCancel, res::kApplyNow}) {
    // bottom() is the last row that still belongs to the tab control, so a button has to start at
    // a greater y.
    EXPECT_GT(sheet.button(id)->y(), sheet.tabs()->geometry().bottom());
    EXPECT_GE(sheet.button(id)->width(),
              sheet.button(id)->fontMetrics().horizontalAdvance(sheet.button(id)->text()));
  }
  // right() is the last column inside the button, x + width - 1, so a strictly smaller value means
  // that the two share no column.
  EXPECT_LT(sheet.button(res::kIdOk)->geometry().right(), sheet.button(res::kIdCancel)->x());
  // Tab goes from the pages to Start, Quit and Apply.
  EXPECT_EQ(sheet.button(res::kIdOk)->nextInFocusChain(), sheet.button(res::kIdCancel));
  EXPECT_LT(sheet.button(res::kIdCancel)->geometry().right(), sheet.button(res::kApplyNow)->x());
}

TEST(Layout, JobEditorInBothModes) {
  TestDrives drives;
  // The added path gives the editor text to show in its path field. The second editor gets a null
  // job instead, which opens it in its add mode.
  const std::string job = "Backup: C: --> D:, Daily\\Office";
  ui::JobEditor edit(&job, ui::SystemDrives());
  edit.Create();
  EXPECT_TRUE(SaveScreenshot(&edit, "job-editor-edit"));
  ExpectDesigned(edit.controls(), "job editor");
  ui::JobEditor add(nullptr, ui::SystemDrives());
  add.Create();
  EXPECT_TRUE(SaveScreenshot(&add, "job-editor-add"));
  ExpectDesigned(add.controls(), "job editor (add)");
}

TEST(Layout, Countdown) {
  ui::AutoStartDlg countdown(20);
  countdown.Create();
  EXPECT_TRUE(SaveScreenshot(&countdown, "countdown"));
  ExpectDesigned(countdown.controls(), "countdown");
}

TEST(Layout, ProgressReportDuringARun) {
  // Declared before the dialog that is given it, so that it is destroyed after it.
  std::atomic<bool> abort{false};
  ui::ProgressDlg progress(false, abort, nullptr, nullptr);
  progress.Create();
  progress.ShowCurrentJob("Backup: C: --> D:, ");
  progress.ShowCurrentPath("C:\\Projects\\VeltBack\\src");
  for (const char* line :
       {"Created: D:\\BAK_C\\$backup.zip", "Updated: D:\\BAK_C\\Projects\\$backup.zip",
        "Created: D:\\BAK_C\\Projects\\VeltBack\\$backup.zip"})
    progress.ShowReportLine(line);
  // The ticks are made by hand, so the picture shows a report well under way without the test
  // having to wait.
  for (int tick = 0; tick < 23; ++tick) progress.OnTimer();
  EXPECT_TRUE(SaveScreenshot(&progress, "progress-report"));
  ExpectDesigned(progress.controls(), "progress report");
}

TEST(Layout, EachDiskErrorPrompt) {
  struct Prompt {
    const char* name;
    std::string message, retry, cancel;
  };
  // A std::string and not a literal, so that the + in the messages below joins texts.
  const std::string dir = "C:\\WINDOWS\\SYSTEM";
  // Some messages end in a line break. LayoutFaults drops it before measuring, so the empty last
  // line does not count as clipped text.
  const Prompt prompts[] = {
      {"disk-error-full",
       "The Destination Disk is Full:\n\nPlease insert a new empty and formatted media !\nPressing "
       "the Cancel button you will skip the current Job:\n\n" +
           dir + "\n",
       "Retry", "Skip"},
      {"disk-error-not-empty",
       "The destination disk is not Empty:\n\nPlease insert a new empty and formatted media !\n"
       "Pressing the Ignore button you will skip the current Job:\n\n" +
           dir + "\n",
       "Retry", "Ignore"},
      {"disk-error-not-ready",
       "The destination disk is not Ready:\n\nPlease insert a new empty and formatted media !",
       "Retry", "Terminate"},
      {"disk-error-too-many-files",
       "\nThere are too many files into the source directory:\n\n" + dir +
           "\n\nThe resulting output archive could not fit into the\nselected destination drive.\n",
       "Retry", "Terminate"},
  };
  for (const Prompt& p : prompts) {
    ui::DiskErrorDlg dialog(p.message, p.retry, p.cancel);
    dialog.Create();
    EXPECT_TRUE(SaveScreenshot(&dialog, p.name));
    ExpectDesigned(dialog.controls(), p.name);
  }
}

TEST(Layout, AboutBoxAndDriveDialogs) {
  ui::AboutBox about("/home/user/.local/state/VeltBack/VeltBack.LOG", nullptr);
  about.Create();
  EXPECT_TRUE(SaveScreenshot(&about, "about-box"));
  ExpectDesigned(about.controls(), "about box");
  // The recording mapper offers the fixed letters G and H and one mapped folder, so the two
  // dialogs look the same whatever drives the machine has.
  RecordingMapper mapper;
  ui::ConnectDialog connect(mapper, nullptr);
  connect.Create();
  EXPECT_TRUE(SaveScreenshot(&connect, "connect-drive"));
  ExpectDesigned(connect.controls(), "connect");
  ui::DisconnectDialog disconnect(mapper, nullptr);
  disconnect.Create();
  EXPECT_TRUE(SaveScreenshot(&disconnect, "disconnect-drive"));
  ExpectDesigned(disconnect.controls(), "disconnect");
}

// The data block is the icons' only yellow.
int YellowPixels(const QImage& image, const QRect& area) {
  int n = 0;
  // bottom() and right() of a QRect still belong to it, hence the <=. The area (20, 0, 12, 10)
  // covers x from 20 to 31 and y from 0 to 9.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The condition adds 1 or 0. A pixel of (255, 220, 0) counts, while white fails on its blue
      // of 255 and a fully transparent pixel on its alpha.
      n += c.alpha() > 0 && c.red() > 200 && c.green() > 150 && c.blue() < 100;
    }
  return n;
}

// Counts the pixels that are not fully transparent, so the half transparent ones of a soft edge
// count too.
int OpaquePixels(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

TEST(Icons, AnimationFramesCarryTheBlockFromTheCornerIntoTheDisk) {
  std::vector<QImage> frames;
  // The frames keep the order of the id list, and the tests below rely on it. The drawing loop
  // reads frames[0] to frames[7], so the list has to hold at least eight ids.
  for (int id : res::kFrameIcons) {
    const QPixmap pixmap = res::LoadIcon(id);
    // The areas measured below are given in pixels of a 32 x 32 icon, so another size ends the
    // test here.
    ASSERT_EQ(pixmap.size(), QSize(32, 32)) << id;
    frames.push_back(pixmap.toImage());
  }
  // The eight frames side by side, four times their size, for a look.
  QImage strip(8 * 128, 128, QImage::Format_ARGB32);
  // A new QImage has undefined contents. White also fills in behind the transparent parts of the
  // icons.
  strip.fill(Qt::white);
  QPainter painter(&strip);
  for (int i = 0; i < 8; ++i) painter.drawImage(QRect(i * 128, 0, 128, 128), frames[i]);
  // The painter has to let go of the image before it is saved.
  painter.end();
  EXPECT_TRUE(strip.save(ScreenshotPath("icon-animation-frames")));
  const QRect corner(20, 0, 12, 10);
  EXPECT_GT(YellowPixels(frames.front(), corner), 15);  // the block in the top right corner
  EXPECT_EQ(YellowPixels(frames.back(), QRect(0, 0, 32, 32)), 0);  // gone into the disk
  // Four by four pixels, so the count of 16 below means that none of them is fully transparent.
  const QRect centre(14, 15, 4, 4);
  for (const QImage& f : frames) EXPECT_EQ(OpaquePixels(f, centre), 16);  // the disk at the centre
  // The disk grows from a small one to the full one.
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;
  // The last frame must cover more than 200 pixels beyond the first, out of the 1024 of an icon,
  // so a slight change of outline is not enough.
  EXPECT_LT(OpaquePixels(frames.front(), QRect(0, 0, 32, 32)) + 200,
            OpaquePixels(frames.back(), QRect(0, 0, 32, 32)));
}

TEST(Icons, ProgramAndDiskErrorIcons) {
  const QImage program = res::LoadIcon(res::kProgramIcon).toImage();
  const QImage error = res::LoadIcon(res::kDiskErrorIcon).toImage();
  ASSERT_EQ(program.size(), QSize(32, 32));
  ASSERT_EQ(error.size(), QSize(32, 32));
  EXPECT_NE(program, error);
  // The disk error icon carries the red stop sign at its lower right.
  const QColor sign = error.pixelColor(23, 17);
  EXPECT_GT(sign.red(), 150);
  EXPECT_LT(sign.green(), 80);
  res::LoadIcon(res::kProgramIcon).save(ScreenshotPath("icon-135"));
  res::LoadIcon(res::kDiskErrorIcon).save(ScreenshotPath("icon-159"));
  // An id that has no icon gives a null pixmap, which a caller can test for.
  EXPECT_TRUE(res::LoadIcon(4242).isNull());
}

}  // namespace
