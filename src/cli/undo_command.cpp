#include "cli/undo_command.h"

#include <unistd.h>

#include <iostream>

#include "cli/exit_status.h"
#include "cli/run_failure.h"
#include "present/plan_text.h"
#include "res/messages.h"
#include "tidy/undo_command.h"
#include "write/table_backup_file.h"

namespace quillet {
namespace {

class ConsoleUndoRequest : public UndoRequest {
 public:
  explicit ConsoleUndoRequest(Console& console) : console_(console) {}
  bool Confirm(const UndoPreview& preview) override {
    // The plan before the question, as the tidy shows it on a terminal.
    if (::isatty(STDERR_FILENO)) std::cerr << UndoPlanText(preview);
    return console_.Ask(text::kCaptionQuestion, text::kConfirmUndo);
  }
  bool AskRebuildPrimary(const std::string& question) override {
    return console_.Ask(text::kCaptionQuestion, question.c_str());
  }
  TidyProgress& Progress() override { return console_; }

 private:
  Console& console_;
};

}  // namespace

int UndoLoadedDrive(DriveState& s, DriveOpener& opener, Console& console, const std::string& file,
                    std::shared_ptr<HeldSignals>& held) {
  const Result<SavedTable> saved = ReadSavedTable(file);
  if (!saved) {
    console.Error(saved.failure());
    return kExitError;
  }
  ConsoleUndoRequest request(console);
  const TidyOutcome outcome = Undo(s, opener, saved.value(), request);
  held = outcome.heldSignals;
  if (outcome.primaryRebuilt) std::cerr << text::kPrimaryRebuilt << "\n";
  if (outcome.backupRewritten) std::cerr << text::kBackupRewritten << "\n";
  switch (outcome.end) {
    case TidyEnd::NotOffered:
      // A load that failed was shown already; the backup could not help.
      if (s.load == LoadState::GptPrimaryBroken) return kExitError;
      [[fallthrough]];
    case TidyEnd::NotLoaded:
    case TidyEnd::MarginInvalid:
      console.Error(Failure::Plain(FailureCode::Refused, text::kNoBootSector));
      return kExitError;
    case TidyEnd::NothingMoved:
      console.Message(text::kCaptionWarning, text::kNothingToUndo);
      return kExitNothingMoved;
    case TidyEnd::Cancelled:
      return kExitCancelled;
    case TidyEnd::DriveChanged:
      console.Error(*outcome.failure);
      return kExitError;
    case TidyEnd::Failed:
      return ShowRunFailure(console, outcome);
    case TidyEnd::Done:
      console.Message(text::kCaptionDone, text::kUndoDone);
      if (outcome.failure) console.Message(text::kCaptionWarning, outcome.failure->Text());
      return kExitOk;
  }
  return kExitError;
}

}  // namespace quillet
