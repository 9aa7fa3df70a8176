#pragma once
// The main dialog (template 102): the drive list, the sector count, the OEM
// margin, the report and the buttons. Its logic lives in DialogCore; this
// class builds the window and hands each user action to it.
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <string>

#include "drive/drive.h"
#include "drive/drive_map.h"
#include "ui/dialog_core.h"
#include "ui/qt/qt_dialog_services.h"

namespace quillet {

class CMorvaneDlg : public QDialog {
 public:
  // The table is saved into `backupFolder` before each tidy, where the
  // menu's undo finds it again.
  CMorvaneDlg(DriveOpener& opener, DriveMap driveMap, std::string backupFolder, QWidget* parent = nullptr);

  // Fills the lists and loads the first drive that opens; runs once, before
  // the window first shows.
  void OnInitDialog();
  // Shows the window, loads the drives (their errors' boxes appear over
  // it), then runs the dialog modally until the user ends it.
  int DoModal();
  // On a screen whose `available` room is smaller than the window (a high
  // scale factor), the controls go into a scroll area and the window shrinks
  // to the room; otherwise nothing changes.
  void FitInto(const QRect& available);
  // F5 or the menu's "最新の情報に更新": the drive shown, loaded again.
  // Refused while a data move runs.
  void OnRefresh();
  // A window menu command: the About box for 0x10 to 0x1F.
  void OnSysCommand(unsigned id);
  // The menu's "元に戻す..." with a backup picked. Refused while a data move
  // runs.
  void OnUndo(const std::string& backupFile);

  QtDialogServices& Services() { return services_; }
  DialogCore& Core() { return core_; }

  // Every way of ending the dialog comes here; the restart reminder follows
  // once the window has gone. Refused while a data move runs.
  void done(int result) override;

 protected:
  // The window menu of this dialog: right click on its background. The
  // About item, "最新の情報に更新" and "元に戻す..." with the backups of the
  // drive shown.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void AddInfoLines();
  void NameControlsByTheirLabels();
  QLabel* TemplateLabel(const char* text) const;
  void ConnectControls();
  void AddUndoMenu(QMenu& menu, std::string& picked);
  void OnOk();

  QtDialogServices services_;
  DialogCore core_;
  bool initialised_ = false;
};

}  // namespace quillet
