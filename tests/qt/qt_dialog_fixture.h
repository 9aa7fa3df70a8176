#pragma once
// The Qt main dialog over real image files, with every modal box it shows
// recorded and answered from a script instead of a person.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "disk_image.h"
#include "drive/system_drive_opener.h"
#include "res/control_ids.h"
#include "temp_folder.h"
#include "ui/qt/morvane_dlg.h"
#include "ui/qt/template_widgets.h"

namespace quillet::test {

struct ShownBox {
  bool isMessage = false;  // else the About box
  QString title;
  QString text;  // a message box's text; the About box's labels, joined by "|"
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QStringList buttonTexts;  // as shown, left to right in the box's own order
  QString informative, details;
  QFont font;
  bool ownedByDialog = false;
  bool modal = false;
};

class QtDialogFixture {
 public:
  explicit QtDialogFixture(std::vector<std::string> paths, uint32_t sectorSize = 512);

  // OnInitDialog, then the window is shown and exposed.
  void Start();

  QComboBox* Combo(int id) { return dialog.findChild<QComboBox*>(ControlName(id)); }
  QLabel* Label(int id) { return dialog.findChild<QLabel*>(ControlName(id)); }
  QPlainTextEdit* ReportBox() { return dialog.findChild<QPlainTextEdit*>(ControlName(kIdReport)); }
  QPushButton* Button(int id) { return dialog.findChild<QPushButton*>(ControlName(id)); }
  std::string Report() { return dialog.Services().ControlText(kIdReport); }
  std::string SectorCount() { return Label(kIdSectorCount)->text().toStdString(); }
  QStringList Items(int id);

  // The user picks item `index` of the drive list with the keyboard.
  void PickDrive(int index);
  // The user types `text` into the margin list's field.
  void TypeMargin(const QString& text);
  void Click(int id);

  std::vector<ShownBox> Messages() const;
  int CountShown(const char* title) const;

  // Answers for OK/Cancel and Yes/No boxes, in order; OK (Yes) when the
  // script runs out.
  std::deque<int> answers;
  std::vector<ShownBox> shown;
  // Runs with each box before it is answered (to take its picture).
  std::function<void(QDialog&)> onBox;

  TempFolder backups;        // the tables saved before each tidy
  SystemDriveOpener opener;  // the program's own: VM images through qemu-nbd
  CMorvaneDlg dialog;
};

// A right click at `at` in `target`; `onMenu` runs with the context menu
// once it is open (and should pick an item or close it). Returns once the
// menu was handled.
void RightClick(QWidget& target, QPoint at, const std::function<void(QMenu&)>& onMenu);

// Saves a picture of `w` in the screenshot directory as `name`.png (with the
// platform's name behind it outside the offscreen platform).
void SaveScreenshot(QWidget& w, const QString& name);
// A picture of a box the modal runner holds, shown for the moment, with its
// details open when it has any.
void SaveBoxScreenshot(QDialog& box, const QString& name);
// A picture taken otherwise (of the whole screen, say).
void SaveScreenshot(const QPixmap& picture, const QString& name);
// One picture of several windows where they stand on the screen, the later
// ones over the earlier.
void SaveScreenshot(const std::vector<QWidget*>& windows, const QString& name);

// The handlers of SIGINT and SIGTERM in this process, to compare before and
// after a run: the interrupts a run holds are given back when it ends.
std::pair<void (*)(int), void (*)(int)> SignalDispositions();

// A Windows-laid-out GPT drive whose OEM partition sits right behind the
// data partition, with enough free room at the end (at least 99 MiB) for the
// tidy to move it there. For an image of kWindowsGptBytes.
inline constexpr uint64_t kWindowsGptBytes = 192ull << 20;
void WriteWindowsGpt(DiskImage& img);

}  // namespace quillet::test
