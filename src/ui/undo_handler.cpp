#include "ui/undo_handler.h"

#include <ctime>
#include <filesystem>
#include <optional>

#include "common/guid.h"
#include "common/text.h"
#include "inspect/gpt_report.h"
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

// The UTC time in a backup's name ("GUID-YYYYMMDDTHHMMSSZ", maybe "-N"
// behind), in local time; nothing for a name made otherwise.
std::optional<std::string> LocalSaveTime(const std::string& fileName) {
  constexpr size_t kStampAt = 37, kStampLength = 16;
  if (fileName.size() < kStampAt + kStampLength || fileName[kStampAt - 1] != '-') return std::nullopt;
  std::tm utc{};
  const std::string stamp = fileName.substr(kStampAt, kStampLength);
  if (!::strptime(stamp.c_str(), "%Y%m%dT%H%M%SZ", &utc)) return std::nullopt;
  const std::time_t when = ::timegm(&utc);
  std::tm local{};
  ::localtime_r(&when, &local);
  char shown[32];
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local);
  return shown;
}

// The partition the tidy moves that the table holds: the OEM one, else the
// EFI system partition; null when it holds neither.
const uint8_t* MovedPartition(const SavedTable& table) {
  for (const Guid& type : {gpt::kOemType, gpt::kEspType})
    for (int slot = 0; slot < gpt::kEntries; ++slot)
      if (gpt::HasType(gpt::Entry(table.entries.data(), slot), type)) return gpt::Entry(table.entries.data(), slot);
  return nullptr;
}

}  // namespace

std::string UndoChoiceText(const std::string& backupFile) {
  const std::string fileName = std::filesystem::path(backupFile).filename().string();
  const std::optional<std::string> when = LocalSaveTime(fileName);
  const Result<SavedTable> saved = ReadSavedTable(backupFile);
  if (!when || !saved) return fileName;
  const SavedTable& table = saved.value();
  int count = 0;
  for (int slot = 0; slot < gpt::kEntries; ++slot) count += !gpt::IsEmpty(gpt::Entry(table.entries.data(), slot));
  const uint8_t* moved = MovedPartition(table);
  if (!moved) return Format(text::kUndoItem, when->c_str(), count);
  return Format(text::kUndoItemWithPlace, when->c_str(), count, TypeNameIn(GptWindowsTypes(), moved),
                static_cast<unsigned long long>(gpt::StartingLba(moved)));
}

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
