#pragma once
// The main dialog's logic, free of any GUI toolkit: it holds the drive record
// and turns each dialog event into the operations of the inspection and tidy
// subsystems. A front end creates its controls, implements DialogServices and
// forwards its events here.
#include <memory>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drive_map.h"
#include "inspect/drive_state.h"
#include "ui/dialog_context.h"
#include "ui/dialog_services.h"
#include "ui/wait_notice_line.h"

namespace quillet {

class DialogCore {
 public:
  // The table is saved into `backupFolder` before each tidy, and the undo
  // offers the backups found there.
  DialogCore(DialogServices& ui, DriveOpener& opener, DriveMap driveMap, std::string backupFolder);
  // The context refers to members of this object: it stays where it was made.
  ~DialogCore();
  DialogCore(const DialogCore&) = delete;
  DialogCore& operator=(const DialogCore&) = delete;

  // Fills the margin list, shows the record and loads the first drive.
  void OnInitDialog();
  void OnDriveSelChange();
  void OnTidy();
  // F5 or "最新の情報に更新": loads the drive shown again, so that changes
  // made to it from outside show.
  void OnRefresh();
  void OnCopyReport();
  // "元に戻す...": the backups of the drive shown, newest first, and the
  // undo to the one picked.
  [[nodiscard]] std::vector<std::string> UndoChoices() const;
  void OnUndo(const std::string& backupFile);
  // The About box for system commands 0x10 to 0x1F (id AND 0xFFF0 == 0x10).
  // False when the command is not the dialog's own.
  bool OnSysCommand(unsigned id);
  // "終了": reads the controls back into the record.
  void OnOk();
  // The dialog is going away: the restart reminder after a successful tidy.
  void OnDestroy();

  DriveState& State() { return *state_; }
  DialogState& Dialog() { return dialog_; }
  DialogContext& Context() { return ctx_; }

 private:
  std::unique_ptr<DriveState> state_;
  DialogState dialog_;
  DriveMap driveMap_;
  DialogContext ctx_;
  // A wait for another program's lock, told in the notice line.
  WaitNoticeLine waits_;
  bool destroyed_ = false;
};

}  // namespace quillet
