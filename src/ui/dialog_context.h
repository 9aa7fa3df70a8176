#pragma once
// What every handler of the dialog works with: the drive record, what the
// dialog keeps beside it, the dialog services, the way to open drives, which path each drive number stands
// for, and where the table is saved before each tidy.
#include <string>

#include "common/outcome.h"
#include "drive/drive.h"
#include "drive/drive_map.h"
#include "inspect/drive_state.h"
#include "ui/dialog_services.h"
#include "ui/dialog_state.h"

namespace quillet {

struct DialogContext {
  DriveState& state;
  DialogState& dialog;
  DialogServices& ui;
  DriveOpener& opener;
  const DriveMap& driveMap;
  // DefaultBackupFolder() for the user; tests give a folder of their own.
  std::string backupFolder;

  // Shows one message box with the caption "Error" and an OK button; a
  // failure's system text stands on a line of its own.
  void ShowError(const std::string& message) const;
  void ShowError(const Failure& failure) const { ShowError(failure.TextWithReason()); }
};

}  // namespace quillet
