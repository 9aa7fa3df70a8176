/*
 * Gives the QApplication that main has already created its name, version and icon, then blocks in
 * the main dialog until that closes.
 */
#include "ui/qt/morvane_app.h"

#include <QApplication>

#include "drive/system_drive_opener.h"
#include "quillet/version.h"
#include "res/messages.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/morvane_dlg.h"
#include "write/table_backup_file.h"

namespace quillet {

CMorvaneApp::CMorvaneApp(uint32_t imageSectorSize, DriveMap driveMap)
    : imageSectorSize_(imageSectorSize), driveMap_(std::move(driveMap)) {}

bool CMorvaneApp::InitInstance() {
  QApplication::setApplicationName(QString::fromUtf8(text::kAppTitle));
  QApplication::setApplicationVersion(QString::fromUtf8(kVersion));
  QApplication::setDesktopFileName(QStringLiteral("quillet"));
  QApplication::setWindowIcon(AppIcon());
  // Declared before the dialog, which takes it by reference, so that it is destroyed after it.
  SystemDriveOpener opener(imageSectorSize_);
  CMorvaneDlg dialog(opener, driveMap_, DefaultBackupFolder());
  dialog.DoModal();
  return false;
}

}  // namespace quillet
