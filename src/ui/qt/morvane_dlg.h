#pragma once
// The main dialog (template 102): the drive list, the sector count, the OEM
// margin, the report and the buttons. Its logic lives in DialogCore; this
// class builds the window and hands each user action to it.
#include <QDialog>

#include "drive/drive.h"
#include "drive/drive_map.h"
#include "ui/dialog_core.h"
#include "ui/qt/qt_dialog_services.h"

namespace quillet {

class CMorvaneDlg : public QDialog {
 public:
  CMorvaneDlg(DriveOpener& opener, DriveMap driveMap, QWidget* parent = nullptr);

  // Fills the lists and loads the first drive that opens; runs once, before
  // the window first shows.
  void OnInitDialog();
  // Runs the dialog modally until the user ends it.
  int DoModal();
  // A window menu command: the About box for 0x10 to 0x1F.
  void OnSysCommand(unsigned id);

  QtDialogServices& Services() { return services_; }
  DialogCore& Core() { return core_; }

  // Every way of ending the dialog comes here; the restart reminder follows
  // once the window has gone. Refused while a data move runs.
  void done(int result) override;

 protected:
  // The window menu of this dialog: right click on its background.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void ConnectControls();
  void OnOk();

  QtDialogServices services_;
  DialogCore core_;
  bool initialised_ = false;
};

}  // namespace quillet
