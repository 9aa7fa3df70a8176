// What the dialog tells a user who never sees the command line: which drive
// each item is, the plan behind the confirmation, a refusal before the
// question, the system's reason in error boxes, what a load found that the
// report leaves out, and where the focus goes after a tidy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>

#include "common/text.h"
#include "loop_device.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"
#include "ui/qt/dialog_font.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

TEST(QtDialogTellsOnLoopDevice, EachDriveByPathSizeAndOrigin) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  std::vector<std::string> paths = {img.Path()};
  std::unique_ptr<LoopDevice> loop;
  if (LoopDevice::WhyUnavailable().empty()) {
    loop = std::make_unique<LoopDevice>(img.Path());
    paths.push_back(loop->Path());
  }
  QtDialogFixture f(paths);
  f.Start();
  const QString imageName = Q(img.Path()) + "  192 MiB";
  EXPECT_EQ(f.Label(kIdDriveName)->text(), imageName);
  EXPECT_EQ(f.Combo(kIdDriveList)->itemData(0, Qt::ToolTipRole).toString(), imageName);
  SaveScreenshot(f.dialog, "drive-name-image");
  if (!loop) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  const QString loopName = Q(loop->Path()) + "  192 MiB  " + Q(Format(text::kDriveLoopOf, img.Path().c_str()));
  EXPECT_EQ(f.Combo(kIdDriveList)->itemData(1, Qt::ToolTipRole).toString(), loopName);
  f.PickDrive(1);
  EXPECT_EQ(f.dialog.Services().ControlText(kIdDriveName), loopName.toStdString());
  SaveScreenshot(f.dialog, "drive-name-loop");
}

// The boxes up to the confirmation of a tidy with `margin`, answered with
// Cancel; its picture saved as `screenshot`.
std::vector<ShownBox> AskedToTidy(QtDialogFixture& f, const QString& margin, const QString& screenshot) {
  f.Start();
  f.answers = {QMessageBox::Cancel};
  f.onBox = [screenshot](QDialog& box) { SaveBoxScreenshot(box, screenshot); };
  f.TypeMargin(margin);
  f.Click(kIdTidy);
  return f.Messages();
}

TEST(QtDialogTells, TheConfirmationNamesTheDriveAndShowsThePlanAsTheCommandLine) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  const CommandResult plan = RunCommand({QUILLET_CLI, "plan", "--margin", "10", img.Path()});
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  QtDialogFixture f({img.Path()});
  const auto messages = AskedToTidy(f, "10", "confirm-with-plan");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, Q(text::kConfirmTidy));
  EXPECT_EQ(messages[0].title, Q(text::kCaptionQuestion));
  EXPECT_EQ(messages[0].informative, Q(img.Path()) + "  192 MiB");
  EXPECT_EQ(messages[0].details, Q(plan.out));
  EXPECT_EQ(messages[0].font, f.dialog.font());
}

// A VM image is named by its format wherever the drive is named: beside
// the list, in its item's tip and under the question; a raw image beside it
// is not.
TEST(QtDialogTells, AVmImageByItsFormatBesideTheListInItsTipAndUnderTheQuestion) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  TempFolder folder;
  const std::string qcow2 = folder.Path() + "/win.qcow2";
  const CommandResult made = RunCommand({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", img.Path(), qcow2});
  if (made.exitCode == 127) GTEST_SKIP() << "no qemu-img (qemu-utils)";
  ASSERT_EQ(made.exitCode, 0) << made.err;
  QtDialogFixture f({qcow2, img.Path()});
  const QString imageName = Q(qcow2) + "  192 MiB  " + Q(Format(text::kDriveImageOf, "qcow2"));
  const auto messages = AskedToTidy(f, "10", "confirm-vm-image");
  EXPECT_EQ(f.Label(kIdDriveName)->text(), imageName);
  EXPECT_EQ(f.Combo(kIdDriveList)->itemData(0, Qt::ToolTipRole).toString(), imageName);
  EXPECT_EQ(f.Combo(kIdDriveList)->itemData(1, Qt::ToolTipRole).toString(), Q(img.Path()) + "  192 MiB");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, Q(text::kConfirmTidy));
  EXPECT_EQ(messages[0].informative, imageName);
}

// The ESP moved in front of the data takes slot 0 of the sorted table: the
// details say so, with the numbers Linux gives both partitions.
TEST(QtDialogTells, TheConfirmationsDetailsNameThePartitionsTheTidyRenumbers) {
  constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors
  DiskImage img(128ull << 20);
  img.WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}});
  QtDialogFixture f({img.Path()});
  const auto messages = AskedToTidy(f, "1", "confirm-with-renumbering");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, Q(text::kConfirmTidy));
  EXPECT_EQ(messages[0].details,
            Q("移動: 1:EFIシステムパーティション「esp」 LBA 24576-34822 → LBA 2048-12294 (5 MiB)\n"
              "移動: 2:Windows OEMパーティション「oem」 LBA 36864-39011 → LBA 253952-256099 (1 MiB)\n"
              "番号の変更: 0:Windows データパーティション「data」 → 1（Linuxのパーティション番号 1 → 2）\n"
              "番号の変更: 1:EFIシステムパーティション「esp」 → 0（Linuxのパーティション番号 2 → 1）\n"
              "移動前の空き領域: LBA 39012-260095 (107 MiB)\n"
              "移動後の空き領域: LBA 39012-253951 (104 MiB)\n"
              "イメージファイルに返す領域: LBA 24576-34822, LBA 36864-39011（計 12395 セクタ、6 MiB）\n"));
}

// Run as nobody, who may read the image but not write it: the refusal and
// its reason come before the question, and the first box says which path
// of the command line did not open, and why.
TEST(QtDialogTells, ARefusalComesBeforeTheQuestionWithTheSystemsReason) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  std::filesystem::permissions(img.Path(), std::filesystem::perms(0644));
  const std::string missing = img.Path() + ".missing";
  QtDialogFixture f({missing, img.Path()});
  f.onBox = [](QDialog& box) { SaveBoxScreenshot(box, "paths-not-opened"); };
  f.Start();
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_EQ(f.Messages()[0].text, Q(text::kPathsNotOpened) + "\n" + Q(missing) + "\n    " + Q(std::strerror(ENOENT)));
  EXPECT_EQ(f.Items(kIdDriveList), QStringList({"phy1"}));
  f.shown.clear();
  f.onBox = [](QDialog& box) {
    EXPECT_EQ(::seteuid(0), 0);  // the picture is saved as root
    SaveBoxScreenshot(box, "refused-before-question");
  };
  ASSERT_EQ(::seteuid(65534), 0);
  f.Click(kIdTidy);
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_EQ(f.Messages()[0].title, Q(text::kCaptionError));
  EXPECT_EQ(f.Messages()[0].text, Q(text::kOpenForWriteFailed) + "\n" + Q(std::strerror(EACCES)));
}

TEST(QtDialogTells, LoadNoticesLeaveTheReportAsItIs) {
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> change;
    std::string notice;
  };
  const Case cases[] = {
      {"backup missing", [](DiskImage& img) { img.Write((img.TotalSectors() - 1) * 512, std::vector<uint8_t>(512)); },
       text::kBackupGptMissing},
      {"grown", [](DiskImage& img) { img.Grow(kWindowsGptBytes + (64ull << 20)); },
       Format(text::kSpaceBehindBackupNotice, 64ull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    c.change(img);
    const CommandResult report = RunCommand({QUILLET_CLI, "report", img.Path()});
    QtDialogFixture f({img.Path()});
    f.Start();
    EXPECT_TRUE(f.shown.empty());
    EXPECT_EQ(f.dialog.Services().ControlText(kIdLoadNotice), c.notice);
    EXPECT_TRUE(f.Label(kIdLoadNotice)->isVisible());
    // The report is quillet-cli's, line for line, behind its sector count.
    std::string shown = f.Report();
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.replace(at, 2, "\n");
    EXPECT_EQ(report.out, std::string("全セクタ数 ") + f.SectorCount() + "\n" + shown);
    SaveScreenshot(f.dialog, QStringLiteral("load-notice-%1").arg(QString::fromUtf8(c.what).replace(' ', '-')));
    // No question of its own: 整理 goes to the confirmation, whose plan
    // names what becomes of the backup, as the command line's plan does.
    const CommandResult plan = RunCommand({QUILLET_CLI, "plan", "--margin", "0", img.Path()});
    EXPECT_EQ(plan.exitCode, 0) << plan.err;
    f.answers = {QMessageBox::Cancel};
    f.TypeMargin("0");
    f.Click(kIdTidy);
    ASSERT_EQ(f.Messages().size(), 1u);
    EXPECT_EQ(f.Messages()[0].text, Q(text::kConfirmTidy));
    EXPECT_EQ(f.Messages()[0].details, Q(plan.out));
  }
}

TEST(QtDialogTells, AfterATidyEnterEndsTheDialog) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  f.TypeMargin("10");
  f.Click(kIdTidy);
  ASSERT_EQ(f.Messages().back().text, Q(text::kTidyDone));
  // The progress window has gone: the dialog's own focus is what counts.
  QWidget* focused = f.dialog.focusWidget();
  ASSERT_EQ(focused, f.Button(kIdOk)) << (focused ? focused->objectName().toStdString() : "none");
  f.dialog.activateWindow();
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_FALSE(f.dialog.isVisible());
  EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
}

// What a run did on the way, the command line's lines before its end, goes
// with the box that tells the end: under the 完了 box's text, behind the
// table saved; with no box to tell the end (the tidy cancelled after the
// rebuild), in a 完了 box of its own.
TEST(QtDialogTells, WhatTheRunDidOnTheWayAsTheCommandLineDoes) {
  struct Case {
    const char* what;
    std::function<void(DiskImage&)> damage;
    std::deque<int> answers;
    std::vector<const char*> boxes;  // the texts of the boxes, in order
    const char* onTheWay;            // the line that says what was done on the way
    bool saved;                      // the table was saved before the first write
  };
  const auto primaryBroken = [](DiskImage& img) { img.Write(512 + 16, {0xde, 0xad, 0xbe, 0xef}); };
  const Case cases[] = {
      {"primary rebuilt",
       primaryBroken,
       {QMessageBox::Yes, QMessageBox::Ok},
       {text::kAskRebuildPrimary, text::kConfirmTidy, text::kTidyDone},
       text::kPrimaryRebuilt,
       true},
      {"backup rewritten",
       [](DiskImage& img) { img.Write((img.TotalSectors() - 1) * 512, std::vector<uint8_t>(512)); },
       {QMessageBox::Ok},
       {text::kConfirmTidy, text::kTidyDone},
       text::kBackupRewritten,
       true},
      {"primary rebuilt then tidy cancelled",
       primaryBroken,
       {QMessageBox::Yes, QMessageBox::Cancel},
       {text::kAskRebuildPrimary, text::kConfirmTidy, text::kPrimaryRebuilt},
       nullptr,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    c.damage(img);
    QtDialogFixture f({img.Path()});
    f.Start();
    f.shown.clear();
    f.answers = c.answers;
    // The last box shown is the one that tells the end.
    f.onBox = [&c](QDialog& box) {
      SaveBoxScreenshot(box, QStringLiteral("run-end-%1").arg(QString::fromUtf8(c.what).replace(' ', '-')));
    };
    f.TypeMargin("10");
    f.Click(kIdTidy);
    const auto messages = f.Messages();
    ASSERT_EQ(messages.size(), c.boxes.size());
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].text, Q(c.boxes[i])) << i;
    const ShownBox& last = messages.back();
    EXPECT_EQ(last.title, Q(text::kCaptionDone));
    if (!c.onTheWay) continue;
    const QStringList lines = last.informative.split('\n');
    ASSERT_EQ(lines.size(), c.saved ? 2 : 1) << last.informative.toStdString();
    if (c.saved) {
      EXPECT_TRUE(lines[0].startsWith(Q(Format(text::kTableBackupSaved, "")))) << lines[0].toStdString();
    }
    EXPECT_EQ(lines.back(), Q(c.onTheWay));
  }
}

TEST(QtDialogTells, ControlsAreNamedByTheirLabels) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  const std::pair<int, const char*> names[] = {
      {kIdDriveList, "デバイス選択"}, {kIdMarginList, "OEMマージン"}, {kIdReport, "ステータス"}};
  for (const auto& [id, name] : names) {
    SCOPED_TRACE(name);
    QWidget* control = f.dialog.findChild<QWidget*>(ControlName(id));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(a, nullptr);
    // Labelled by its label, the relation screen readers read on Linux.
    QStringList labels;
    for (const auto& [other, relation] : a->relations(QAccessible::Label)) labels << other->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList(Q(name)));
    EXPECT_EQ(a->text(QAccessible::Name), Q(name));
    auto* combo = qobject_cast<QComboBox*>(control);
    if (!combo) continue;
    // A drop-down's text is its value, and its edit field, which has the
    // keys, is its focus child, named by the label as well.
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    EXPECT_EQ(a->text(QAccessible::Value), combo->currentText());
    EXPECT_FALSE(combo->currentText().isEmpty());
    EXPECT_TRUE(a->state().editable);
    QAccessibleInterface* field = a->focusChild();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->object(), combo->lineEdit());
    EXPECT_EQ(field->text(QAccessible::Name), Q(name));
    EXPECT_EQ(field->parent()->object(), combo);
    EXPECT_EQ(a->indexOfChild(field), 1);
  }
}

// A 1280x1024 screen at scale factor 2 leaves 640x512: the window shrinks to
// it and shows its controls, laid out as before, behind scroll bars.
TEST(QtDialogTells, OnASmallScreenTheWindowScrolls) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  const QSize full = f.dialog.size();
  const QRect reportBefore = f.ReportBox()->geometry();
  const QRect small(0, 0, 640, 512);
  ASSERT_TRUE(full.width() > 640 - 16 || full.height() > 512 - 40) << "the window fits anyway";
  f.dialog.FitInto(small);
  f.Start();
  EXPECT_LE(f.dialog.width(), 640);
  EXPECT_LE(f.dialog.height(), 512);
  auto* area = f.dialog.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->widget()->size(), full);
  EXPECT_EQ(f.ReportBox()->geometry(), reportBefore);
  EXPECT_TRUE(area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(f.Report().empty());
  SaveScreenshot(f.dialog, "small-screen");
  // A screen with room leaves the window as it is.
  QtDialogFixture roomy({img.Path()});
  roomy.dialog.FitInto(QRect(0, 0, 1920, 1080));
  EXPECT_EQ(roomy.dialog.findChild<QScrollArea*>(), nullptr);
  EXPECT_EQ(roomy.dialog.size(), full);
}

// The dialog as it starts, on the screen the run has: the whole window lies
// on the screen, and where the template does not fit, it scrolls to each
// control. The run under Xvfb on 1280x1024 at QT_SCALE_FACTOR=2, which
// leaves the dialog 640x512, is the one where it must.
TEST(QtScreen, TheWholeWindowLiesOnTheScreenAndScrollsToEachControl) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  PosixDriveOpener opener;
  TempFolder backups;
  CMorvaneDlg dialog(opener, DriveMap::FromPaths({img.Path()}), backups.Path());
  const QSize full = dialog.size();
  bool looked = false;
  // Once the drive has loaded in the running dialog; only EXPECTs, so that
  // the dialog always ends.
  std::function<void()> look = [&] {
    if (!dialog.isVisible() || !dialog.isEnabled() || dialog.Services().ControlText(kIdReport).empty())
      return QTimer::singleShot(20, &dialog, look);
    looked = true;
    QScreen* screen = dialog.screen();
    const QRect room = screen->availableGeometry();
    EXPECT_TRUE(room.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " " << dialog.frameGeometry().width()
        << "x" << dialog.frameGeometry().height() << " on " << room.width() << "x" << room.height();
    auto* area = dialog.findChild<QScrollArea*>();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2")) {
      EXPECT_EQ(room.size(), QSize(640, 512));
      EXPECT_NE(area, nullptr);
    }
    const bool scale2 = screen->devicePixelRatio() == 2;
    if (area) {
      EXPECT_EQ(area->widget()->size(), full);
      EXPECT_TRUE(area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible());
      for (int id : {kIdDriveList, kIdTidy, kIdOk}) {
        QWidget* control = dialog.findChild<QWidget*>(ControlName(id));
        area->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown)) << id;
        if (id == kIdOk) {
          const QPixmap whole = screen->grabWindow(0);
          SaveScreenshot(whole.isNull() ? dialog.grab() : whole,
                         scale2 ? QStringLiteral("window-on-screen-scale2") : QStringLiteral("window-on-screen"));
        }
      }
    }
    dialog.done(QDialog::Rejected);
  };
  QTimer::singleShot(0, &dialog, look);
  dialog.DoModal();
  EXPECT_TRUE(looked);
}

}  // namespace
}  // namespace quillet::test
