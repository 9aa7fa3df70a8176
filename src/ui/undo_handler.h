#pragma once
// "元に戻す..." in the dialog's menu: the tables saved before the tidies of
// the drive shown, and the undo to the one the user picks.
#include <string>
#include <vector>

#include "ui/dialog_context.h"

namespace quillet {

// The backups of the drive shown (by its disk GUID) in the dialog's backup
// folder, newest first; none unless the drive shown loaded as a GPT.
[[nodiscard]] std::vector<std::string> BackupsOfShownDrive(const DialogContext& ctx);

// How the undo menu names `backupFile`: when it was saved, in local time,
// with its partitions' count and the place of the partition the tidy moves;
// the file's name when it does not read as a saved table.
[[nodiscard]] std::string UndoChoiceText(const std::string& backupFile);

// Reads `backupFile`, asks with the undo's plan as the details, runs the
// same undo as `quillet-cli undo` and shows how it ended as the tidy does.
void OnUndo(DialogContext& ctx, const std::string& backupFile);

}  // namespace quillet
