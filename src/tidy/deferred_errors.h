#pragma once
// Dialog services that hold back error boxes: the first one is kept and the
// rest dropped, everything else goes through. A tidy that fails puts the
// drive back in order before it tells the user why it stopped, and the
// clean-up's own failures belong to that one message.
#include <optional>
#include <string>

#include "ui/dialog_services.h"

namespace quillet {

class DeferredErrors : public DialogServices {
 public:
  explicit DeferredErrors(DialogServices& inner) : inner_(inner) {}

  const std::optional<std::string>& First() const { return first_; }

  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                            MessageIcon icon) override;
  void SetControlText(int id, const std::string& text) override { inner_.SetControlText(id, text); }
  std::string ControlText(int id) override { return inner_.ControlText(id); }
  void EnableControl(int id, bool enable) override { inner_.EnableControl(id, enable); }
  bool IsControlEnabled(int id) override { return inner_.IsControlEnabled(id); }
  int AddListItem(int id, const std::string& text) override { return inner_.AddListItem(id, text); }
  void SelectListItem(int id, int index) override { inner_.SelectListItem(id, index); }
  int SelectedListItem(int id) override { return inner_.SelectedListItem(id); }
  std::string ListItemText(int id, int index) override { return inner_.ListItemText(id, index); }
  void FocusControl(int id) override { inner_.FocusControl(id); }
  void ReportProgress(uint64_t done, uint64_t total) override { inner_.ReportProgress(done, total); }
  void EndProgress() override { inner_.EndProgress(); }
  void SetClipboardText(const std::string& text) override { inner_.SetClipboardText(text); }
  void ShowAboutBox() override { inner_.ShowAboutBox(); }

 private:
  DialogServices& inner_;
  std::optional<std::string> first_;
};

}  // namespace quillet
