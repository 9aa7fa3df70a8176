#include "ui/qt/morvane_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>

#include "res/dialog_template.h"
#include "res/messages.h"
#include "ui/control_ids.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/template_widgets.h"

namespace quillet {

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
  const DialogBaseUnits base = BaseUnitsOf(font());
  setFixedSize(DialogUnitsToPixelsX(kMainDialogWidth, base), DialogUnitsToPixelsY(kMainDialogHeight, base));
  for (const ControlTemplate& row : kMainDialogControls) CreateTemplateControl(row, *this, base);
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
}

void CMorvaneDlg::OnInitDialog() {
  if (initialised_) return;
  initialised_ = true;
  core_.OnInitDialog();
  services_.FocusControl(kIdDriveList);
}

int CMorvaneDlg::DoModal() {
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
  if (QAction* chosen = menu.exec(event->globalPos())) OnSysCommand(chosen->data().toUInt());
}

}  // namespace quillet
