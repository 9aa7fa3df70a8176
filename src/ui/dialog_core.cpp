#include "ui/dialog_core.h"

#include "res/control_ids.h"
#include "res/dialog_template.h"
#include "res/messages.h"
#include "ui/data_exchange.h"
#include "ui/drive_view.h"
#include "ui/tidy_handler.h"
#include "ui/undo_handler.h"

namespace quillet {

DialogCore::DialogCore(DialogServices& ui, DriveOpener& opener, DriveMap driveMap, std::string backupFolder)
    : state_(std::make_unique<DriveState>()),
      driveMap_(std::move(driveMap)),
      ctx_{*state_, dialog_, ui, opener, driveMap_, std::move(backupFolder)},
      waits_(ui) {
  SetWaitListener(&waits_);
}

DialogCore::~DialogCore() { SetWaitListener(nullptr); }

void DialogCore::OnInitDialog() {
  for (const char* item : kMarginItems) ctx_.ui.AddListItem(kIdMarginList, item);
  // Selects the margin item by index, so the items have to be in the list already.
  DoDataExchange(ctx_, false);
  EnumerateDrives(ctx_);
}

// Qualified, because the plain name would find this member, which takes no argument.
void DialogCore::OnDriveSelChange() { quillet::OnDriveSelChange(ctx_); }

void DialogCore::OnTidy() { quillet::OnTidy(ctx_); }

void DialogCore::OnRefresh() { ShowDrive(ctx_); }

// The report as shown (for a broken primary, the backup's) under the drive
// line, so that a pasted report says which drive it is of. No report, nothing.
void DialogCore::OnCopyReport() {
  const std::string report = ctx_.ui.ControlText(kIdReport);
  const std::string drive = ShownDriveName(ctx_);
  ctx_.ui.SetClipboardText(report.empty() || drive.empty() ? report : drive + "\r\n" + report);
}

std::vector<std::string> DialogCore::UndoChoices() const { return BackupsOfShownDrive(ctx_); }

void DialogCore::OnUndo(const std::string& backupFile) { quillet::OnUndo(ctx_, backupFile); }

bool DialogCore::OnSysCommand(unsigned id) {
  // The mask drops the low four bits: 0x1F compares as 0x10, 0x20 stays 0x20.
  if ((id & 0xFFF0) != kIdmAboutBox) return false;
  ctx_.ui.ShowAboutBox();
  return true;
}

void DialogCore::OnOk() { DoDataExchange(ctx_, true); }

void DialogCore::OnDestroy() {
  if (destroyed_) return;  // one reminder, however the dialog was closed
  destroyed_ = true;
  if (dialog_.rebootPending)
    ctx_.ui.ShowMessage(text::kRestartPc, text::kCaptionRun, MessageButtons::Ok, MessageIcon::None);
}

}  // namespace quillet
