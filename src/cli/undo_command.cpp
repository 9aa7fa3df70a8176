#include "cli/undo_command.h"

#include <unistd.h>

#include <iostream>

#include "cli/console_request.h"
#include "cli/exit_status.h"
#include "cli/outcome_output.h"
#include "present/plan_text.h"
#include "res/messages.h"
#include "tidy/undo_command.h"
#include "write/table_backup_file.h"

namespace quillet {
namespace {

class ConsoleUndoRequest : public ConsoleRequest<UndoRequest> {
 public:
  using ConsoleRequest::ConsoleRequest;
  bool Confirm(const UndoPreview& preview) override {
    // The plan before the question, as the tidy shows it on a terminal.
    if (::isatty(STDERR_FILENO)) std::cerr << UndoPlanText(preview);
    return console_.Ask(text::kCaptionQuestion, text::kConfirmUndo);
  }
};

}  // namespace

int UndoLoadedDrive(DriveState& s, DriveOpener& opener, Console& console, const std::string& file,
                    bool loadFailureShown) {
  const Result<SavedTable> saved = ReadSavedTable(file);
  if (!saved) {
    console.Error(saved.failure());
    return kExitError;
  }
  ConsoleUndoRequest request(console);
  // Held interrupts take effect when the outcome goes, after it is shown.
  const TidyOutcome outcome = Undo(s, opener, saved.value(), request);
  PrintOutcome(console, s, opener, OutcomeLines(RunCommand::Undo, outcome, loadFailureShown));
  return ExitStatus(outcome, loadFailureShown);
}

}  // namespace quillet
