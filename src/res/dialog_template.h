#pragma once
// The main dialog's template (102) and the About box's (100): geometry in
// dialog units, control texts and the margin list's initial items. Front ends
// lay out their windows from these.
#include "res/control_ids.h"
#include "res/messages.h"

namespace quillet {

struct ControlTemplate {
  enum class Kind { Label, DropDown, SortedDropDown, ReportBox, Button, DefaultButton, Icon };
  int id;  // -1 for a label without a number
  Kind kind;
  const char* text;
  int x, y, width, height;
};

inline constexpr int kMainDialogWidth = 407;
inline constexpr int kMainDialogHeight = 308;
inline constexpr const char* kDialogFont = "MS UI Gothic";
inline constexpr int kDialogFontPoints = 9;

// Template order, which is also the tab order.
inline constexpr ControlTemplate kMainDialogControls[] = {
    {-1, ControlTemplate::Kind::Label, "デバイス選択", 20, 30, 36, 8},
    {kIdDriveList, ControlTemplate::Kind::SortedDropDown, "", 68, 27, 32, 55},
    {-1, ControlTemplate::Kind::Label, "全セクタ数", 20, 58, 30, 8},
    {kIdSectorCount, ControlTemplate::Kind::Label, "nnn", 70, 57, 77, 8},
    {-1, ControlTemplate::Kind::Label, "OEMマージン", 20, 85, 36, 8},
    {kIdMarginList, ControlTemplate::Kind::DropDown, "", 68, 83, 32, 30},
    {-1, ControlTemplate::Kind::Label, "[MB]", 108, 85, 15, 8},
    {-1, ControlTemplate::Kind::Label, "ステータス", 20, 130, 27, 8},
    {kIdReport, ControlTemplate::Kind::ReportBox, "", 58, 142, 263, 97},
    {kIdTidy, ControlTemplate::Kind::Button, "整理(&T)", 110, 265, 50, 14},
    {kIdOk, ControlTemplate::Kind::DefaultButton, "終了(&X)", 250, 265, 50, 14},
    {kIdClipboard, ControlTemplate::Kind::Button, "クリップボード", 335, 225, 50, 14},
};

// Items of the margin list, in the order shown (the list is not sorted).
inline constexpr const char* kMarginItems[] = {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"};

inline constexpr int kAboutDialogWidth = 170;
inline constexpr int kAboutDialogHeight = 62;
inline constexpr ControlTemplate kAboutDialogControls[] = {
    {-1, ControlTemplate::Kind::Icon, "", 14, 14, 20, 20},
    {-1, ControlTemplate::Kind::Label, text::kAboutVersion, 42, 14, 114, 8},
    {kIdOk, ControlTemplate::Kind::DefaultButton, "OK", 113, 41, 50, 14},
};

}  // namespace quillet
