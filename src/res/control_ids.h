#pragma once
// Numbers of the main dialog's controls.

namespace quillet {

enum ControlId : int {
  kIdOk = 1,            // "終了"
  kIdDriveList = 1000,  // drive list, sorted
  kIdSectorCount = 1002,
  kIdMarginList = 1003,  // editable OEM margin list
  kIdReport = 1004,
  kIdTidy = 1005,       // "整理"
  kIdClipboard = 1006,  // "クリップボード"
  // Beyond the template, in its free room: what the drive shown is, and what
  // its load found that the report does not say.
  kIdDriveName = 1007,
  kIdLoadNotice = 1008,
};

// System command of the About item.
inline constexpr unsigned kIdmAboutBox = 0x10;

}  // namespace quillet
