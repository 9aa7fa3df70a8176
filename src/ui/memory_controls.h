#pragma once
// Dialog services whose controls live in memory, for front ends without
// widgets (the console) and for tests. Message boxes, progress, the clipboard
// and the About box are left to the subclass.
#include <map>
#include <string>
#include <vector>

#include "ui/dialog_services.h"

namespace quillet {

class MemoryControls : public DialogServices {
 public:
  void SetControlText(int id, const std::string& text) override { controls_[id].text = text; }
  std::string ControlText(int id) override { return controls_[id].text; }
  void EnableControl(int id, bool enable) override { controls_[id].enabled = enable; }
  bool IsControlEnabled(int id) override { return controls_[id].enabled; }
  // The drive list sorts its items, as the dialog's does; others keep their order.
  int AddListItem(int id, const std::string& text) override;
  // Selecting an item also shows its text in the list's edit field.
  void SelectListItem(int id, int index) override;
  int SelectedListItem(int id) override { return controls_[id].selected; }
  std::string ListItemText(int id, int index) override;
  void FocusControl(int id) override { focused_ = id; }

  std::vector<std::string> Items(int id) { return controls_[id].items; }
  int Focused() const { return focused_; }

 private:
  struct Control {
    std::string text;
    bool enabled = true;
    std::vector<std::string> items;
    int selected = -1;
  };
  std::map<int, Control> controls_;
  int focused_ = 0;
};

}  // namespace quillet
