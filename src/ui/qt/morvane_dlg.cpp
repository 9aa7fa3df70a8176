#include "ui/qt/morvane_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

#include "res/control_ids.h"
#include "res/dialog_template.h"
#include "res/messages.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/template_dialog.h"
#include "ui/qt/template_widgets.h"

namespace quillet {

namespace {
// How long the first showing may take on a slow desktop before the drives
// load anyway.
constexpr int kExposeWaitMs = 2000;
}  // namespace

CMorvaneDlg::CMorvaneDlg(DriveOpener& opener, DriveMap driveMap, QWidget* parent)
    // A top-level window of its own (own taskbar entry), fixed in size, with
    // a minimise box and no maximise box.
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      services_(*this),
      core_(services_, opener, std::move(driveMap)) {
  setWindowTitle(QString::fromUtf8(text::kAppTitle));
  setWindowIcon(AppIcon());
  setFont(DialogFont());
  CreateControls();
  ConnectControls();
}

void CMorvaneDlg::CreateControls() {
  BuildTemplateDialog(*this, kMainDialogControls, kMainDialogWidth, kMainDialogHeight);
}

void CMorvaneDlg::ConnectControls() {
  // A pick by the user, by mouse, keys or wheel; selecting from the code
  // does not count as a change.
  connect(findChild<QComboBox*>(ControlName(kIdDriveList)), &QComboBox::activated, this,
          [this] { core_.OnDriveSelChange(); });
  connect(findChild<QPushButton*>(ControlName(kIdTidy)), &QPushButton::clicked, this, [this] { core_.OnTidy(); });
  connect(findChild<QPushButton*>(ControlName(kIdOk)), &QPushButton::clicked, this, [this] { OnOk(); });
  connect(findChild<QPushButton*>(ControlName(kIdClipboard)), &QPushButton::clicked, this,
          [this] { core_.OnCopyReport(); });
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, [this] { OnRefresh(); });
}

void CMorvaneDlg::OnRefresh() {
  if (!services_.Busy()) core_.OnRefresh();
}

void CMorvaneDlg::OnInitDialog() {
  if (initialised_) return;
  initialised_ = true;
  core_.OnInitDialog();
  services_.FocusControl(kIdDriveList);
}

int CMorvaneDlg::DoModal() {
  // The window shows before the drives load, so that a load error's box
  // appears over it rather than alone before it. Modal from the start:
  // exec() cannot make a window modal that is already shown.
  // Nothing can be clicked before the drives have loaded.
  setWindowModality(Qt::ApplicationModal);
  setEnabled(false);
  show();
  QElapsedTimer waited;
  waited.start();
  while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  setEnabled(true);
  OnInitDialog();
  return exec();
}

void CMorvaneDlg::OnSysCommand(unsigned id) {
  // Other commands belong to the window manager, which handles them itself.
  core_.OnSysCommand(id);
}

void CMorvaneDlg::OnOk() {
  core_.OnOk();
  accept();
}

void CMorvaneDlg::done(int result) {
  if (services_.Busy()) return;
  QDialog::done(result);
  core_.OnDestroy();
}

void CMorvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* about = menu.addAction(QString::fromUtf8(text::kAboutMenuItem));
  about->setData(kIdmAboutBox);
  QAction* refresh = menu.addAction(QString::fromUtf8(text::kRefreshMenuItem));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));  // shown beside the item; the dialog's shortcut acts
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == refresh)
    OnRefresh();
  else if (chosen)
    OnSysCommand(chosen->data().toUInt());
}

}  // namespace quillet
