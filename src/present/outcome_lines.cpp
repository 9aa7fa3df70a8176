#include "present/outcome_lines.h"

#include "common/text.h"
#include "res/messages.h"

namespace quillet {

const char* TableAfterFailureText(TableAfterFailure table) {
  switch (table) {
    case TableAfterFailure::BackupMoved:
      return text::kTableBackupMoved;
    case TableAfterFailure::Intermediate:
      return text::kTableIntermediate;
    case TableAfterFailure::PrimaryNew:
      return text::kTablePrimaryNew;
    case TableAfterFailure::PrimaryNewBackupUnfinished:
      return text::kTablePrimaryNewBackupUnfinished;
    case TableAfterFailure::PrimaryUncertain:
      return text::kTablePrimaryUncertain;
    case TableAfterFailure::BackupNew:
      return text::kTableBackupNew;
    case TableAfterFailure::ChangedByOther:
      return text::kTableChangedByOther;
    case TableAfterFailure::Unchanged:
      break;
  }
  return nullptr;
}

Failure RunFailureShown(const TidyOutcome& outcome) {
  Failure shown = outcome.failure.value_or(Failure{});
  const char* line = TableAfterFailureText(outcome.table);
  // A run the user confirmed that stopped before a table of its own took
  // over, and before any table write
  // that could have left a copy damaged: what it copied lies in free room
  // only. A refusal before the question says by itself that nothing ran,
  // and so does a table that could not be saved.
  const bool savedTableFailed = outcome.failure && outcome.failure->code == FailureCode::BackupFile;
  if (!line && outcome.confirmed && !outcome.withdrawn && !savedTableFailed) line = text::kDriveLeftAsItWas;
  if (line) shown.moreLines += (shown.moreLines.empty() ? "" : "\n") + std::string(line);
  return shown;
}

bool IsStepDone(OutcomeLineKind kind) {
  return kind == OutcomeLineKind::TableSaved || kind == OutcomeLineKind::PrimaryRebuilt ||
         kind == OutcomeLineKind::BackupRewritten;
}

namespace {

const char* NothingChangedText(RunCommand command) {
  switch (command) {
    case RunCommand::Tidy:
      return text::kNothingChanged;
    case RunCommand::Undo:
      return text::kNothingToUndo;
    case RunCommand::Repair:
      return text::kNothingToRepair;
  }
  return text::kNothingChanged;
}

// A stopped run, and the table that rules.
std::string StoppedText(RunCommand command, TableAfterFailure table) {
  const char* rules = TableAfterFailureText(table);
  return std::string(command == RunCommand::Undo ? text::kUndoStopped : text::kTidyStopped) + "\n" +
         (rules ? rules : text::kTableAsLoaded);
}

class Lines {
 public:
  void Add(OutcomeLineKind kind, std::string text = {}) { lines_.push_back({kind, std::move(text)}); }
  void Error(const Failure& failure) { Add(OutcomeLineKind::Error, failure.TextWithReason()); }
  std::vector<OutcomeLine> Take() { return std::move(lines_); }

 private:
  std::vector<OutcomeLine> lines_;
};

// The end of a command that did what it was asked, with the drive shown as
// it now is where each command has shown it.
void AddDone(Lines& lines, RunCommand command, const TidyOutcome& outcome) {
  if (command == RunCommand::Repair) {
    // What the repair wrote is its whole message.
    lines.Add(OutcomeLineKind::Done, outcome.primaryRebuilt ? text::kPrimaryRebuilt : text::kBackupRewritten);
    lines.Add(OutcomeLineKind::Reload);
    lines.Add(OutcomeLineKind::Report);
    return;
  }
  if (command == RunCommand::Tidy) lines.Add(OutcomeLineKind::Reload);
  lines.Add(OutcomeLineKind::Done, command == RunCommand::Tidy ? text::kTidyDone : text::kUndoDone);
  if (outcome.failure) lines.Add(OutcomeLineKind::Warning, outcome.failure->TextWithReason());
  if (command == RunCommand::Undo) lines.Add(OutcomeLineKind::Reload);
  lines.Add(OutcomeLineKind::Report);
  lines.Add(OutcomeLineKind::RestartReminder, text::kRestartPc);
}

}  // namespace

std::vector<OutcomeLine> OutcomeLines(RunCommand command, const TidyOutcome& outcome, bool loadFailureShown) {
  Lines lines;
  // What the run did on the way, whatever its end; the repair's end says it.
  if (!outcome.backupFile.empty())
    lines.Add(OutcomeLineKind::TableSaved, Format(text::kTableBackupSaved, outcome.backupFile.c_str()));
  if (command != RunCommand::Repair) {
    if (outcome.primaryRebuilt) lines.Add(OutcomeLineKind::PrimaryRebuilt, text::kPrimaryRebuilt);
    if (outcome.backupRewritten) lines.Add(OutcomeLineKind::BackupRewritten, text::kBackupRewritten);
  }
  switch (outcome.end) {
    case TidyEnd::NotLoaded:
      if (!loadFailureShown) lines.Error(Failure::Plain(FailureCode::Refused, text::kNoBootSector));
      break;
    case TidyEnd::NotOffered:
      // A load that failed was shown already; the backup could not help.
      if (loadFailureShown) break;
      [[fallthrough]];
    case TidyEnd::NothingMoved:
      lines.Add(OutcomeLineKind::Warning, NothingChangedText(command));
      break;
    case TidyEnd::MarginInvalid:
      lines.Error(Failure::Plain(FailureCode::Refused, text::kMarginInvalid));
      break;
    case TidyEnd::Cancelled:
      break;
    case TidyEnd::DriveChanged:
      lines.Error(outcome.failure.value_or(Failure{}));
      // Shown as it now is, as the table another program wrote.
      if (command == RunCommand::Tidy) lines.Add(OutcomeLineKind::Reload);
      break;
    case TidyEnd::Failed:
      lines.Error(RunFailureShown(outcome));
      break;
    case TidyEnd::Stopped:
      lines.Add(OutcomeLineKind::Warning, StoppedText(command, outcome.table));
      break;
    case TidyEnd::Done:
      AddDone(lines, command, outcome);
      break;
  }
  return lines.Take();
}

}  // namespace quillet
