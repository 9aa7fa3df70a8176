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
};

// System command of the About item.
inline constexpr unsigned kIdmAboutBox = 0x10;

}  // namespace quillet
