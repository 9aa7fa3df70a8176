#include "ui/undo_handler.h"

#include "common/guid.h"
#include "present/plan_text.h"
#include "res/messages.h"
#include "tidy/undo_command.h"
#include "ui/dialog_request.h"
#include "ui/drive_view.h"
#include "ui/outcome_boxes.h"
#include "write/table_backup_file.h"

namespace quillet {
namespace {

class DialogUndoRequest : public DialogRequest<UndoRequest> {
 public:
  DialogUndoRequest(DialogContext& ctx, std::string backupFile)
      : DialogRequest(ctx), backupFile_(std::move(backupFile)) {}
  // The drive by name with the file it goes back to, and the plan in the
  // lines `quillet-cli undo` shows.
  bool Confirm(const UndoPreview& preview) override {
    return ctx_.ui.ShowMessageWithDetails(text::kConfirmUndo, text::kCaptionQuestion, MessageButtons::OkCancel,
                                          MessageIcon::Question, ShownDriveName(ctx_) + "\n" + backupFile_,
                                          UndoPlanText(preview)) == MessageAnswer::Ok;
  }

 private:
  std::string backupFile_;
};

}  // namespace

std::vector<std::string> BackupsOfShownDrive(const DialogContext& ctx) {
  const DriveState& s = ctx.state;
  if (s.load != LoadState::Gpt) return {};
  return BackupsOfDisk(ctx.backupFolder, GuidText(s.gptHeader.data() + gpt::kDiskGuidOffset));
}

void OnUndo(DialogContext& ctx, const std::string& backupFile) {
  const Result<SavedTable> saved = ReadSavedTable(backupFile);
  if (!saved) return ctx.ShowError(saved.failure());
  DialogUndoRequest request(ctx, backupFile);
  ShowRunOutcome(ctx, Undo(ctx.state, ctx.opener, saved.value(), request), RunCommand::Undo);
}

}  // namespace quillet
