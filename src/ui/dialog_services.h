#pragma once
// What the dialog framework and the desktop give the dialog's logic: control
// texts and states addressed by control number, drop-down items, focus,
// message boxes, progress, the clipboard and the About box. The Qt dialog,
// the console front end and the tests' recorder implement it; the logic
// never depends on a GUI toolkit.
#include <cstdint>
#include <string>

namespace quillet {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class DialogServices {
 public:
  virtual ~DialogServices() = default;

  virtual void SetControlText(int id, const std::string& text) = 0;
  // For a drop-down, the text of its edit field.
  virtual std::string ControlText(int id) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual bool IsControlEnabled(int id) = 0;
  // The tip of a control (empty for none), which tells a greyed one's
  // reason; ignored where there are no tips.
  virtual void SetControlTip(int /*id*/, const std::string& /*tip*/) {}

  // Adds an item; a sorted list puts it in order. Returns its index.
  virtual int AddListItem(int id, const std::string& text) = 0;
  // -1 leaves no item selected.
  virtual void SelectListItem(int id, int index) = 0;
  // -1 when no item is selected.
  virtual int SelectedListItem(int id) = 0;
  // Empty when there is no such item.
  virtual std::string ListItemText(int id, int index) = 0;

  virtual void FocusControl(int id) = 0;

  // Modal, owned by the dialog. The answer is Ok for a box with OK only;
  // Yes or No for a YesNo box (No when it is closed otherwise); Yes, No or
  // Cancel for a YesNoCancel box.
  virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                                    MessageIcon icon) = 0;

  // The same box with a short text under the main one and details the user
  // can open; front ends that have no place for them show the main text alone.
  virtual MessageAnswer ShowMessageWithDetails(const std::string& text, const std::string& caption,
                                               MessageButtons buttons, MessageIcon icon,
                                               const std::string& /*informative*/, const std::string& /*details*/) {
    return ShowMessage(text, caption, buttons, icon);
  }
  // The tip of item `index` of a drop-down; ignored where there are no tips.
  virtual void SetListItemTip(int /*id*/, int /*index*/, const std::string& /*tip*/) {}

  // Called before each data move of a tidy: the partition in `slot`, named
  // `name` in its entry (may be empty), moves `sectors` sectors from
  // `fromLba` to `toLba`. Front ends that show no detail ignore it.
  virtual void DescribeMove(int /*slot*/, const std::string& /*name*/, uint64_t /*fromLba*/, uint64_t /*toLba*/,
                            uint64_t /*sectors*/, uint32_t /*sectorSize*/) {}

  // Progress of a data move: sectors done of the run's total.
  virtual void ReportProgress(uint64_t done, uint64_t total) = 0;
  // Called once after the last progress report of a run.
  virtual void EndProgress() = 0;
  // Whether the user asked the run to stop; asked at the run's safe points.
  virtual bool StopRequested() { return false; }
  // What the run does while no sectors are counted (the flush, a table's
  // write or read-back), shown under the progress.
  virtual void ShowProgressPhase(const std::string& /*text*/) {}

  // The program waits for another one (its lock on the drive): a busy
  // cursor while `busy`, and what is shown repainted at once, as the wait
  // holds the event loop.
  virtual void SetBusy(bool /*busy*/) {}

  // Places the text (lines ending in CR LF) as the only clipboard content.
  // Failures stay silent.
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void ShowAboutBox() = 0;
};

}  // namespace quillet
