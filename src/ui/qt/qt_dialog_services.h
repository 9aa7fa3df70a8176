#pragma once
// The dialog services on Qt widgets: controls found by their number under
// the dialog, message boxes and the About box owned by the dialog, the
// progress bar of a tidy and the desktop's clipboard.
#include <QDialog>
#include <functional>
#include <map>
#include <memory>

#include "ui/dialog_services.h"
#include "ui/qt/progress_dialog.h"

namespace quillet {

class QtDialogServices : public DialogServices {
 public:
  explicit QtDialogServices(QWidget& dialog) : dialog_(dialog) {}
  ~QtDialogServices() override;

  // Runs a modal box or dialog that the services have built and returns its
  // result code (for a message box, the button). By default it is exec();
  // tests put a runner here that looks at the box and answers it.
  using ModalRunner = std::function<int(QDialog&)>;
  void SetModalRunner(ModalRunner runner) { runner_ = std::move(runner); }

  // True while a data move is shown in progress.
  bool Busy() const { return progress_ != nullptr; }

  void SetControlText(int id, const std::string& text) override;
  std::string ControlText(int id) override;
  void EnableControl(int id, bool enable) override;
  bool IsControlEnabled(int id) override;
  void SetControlTip(int id, const std::string& tip) override;
  int AddListItem(int id, const std::string& text) override;
  void SelectListItem(int id, int index) override;
  int SelectedListItem(int id) override;
  std::string ListItemText(int id, int index) override;
  void FocusControl(int id) override;
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                            MessageIcon icon) override;
  MessageAnswer ShowMessageWithDetails(const std::string& text, const std::string& caption, MessageButtons buttons,
                                       MessageIcon icon, const std::string& informative,
                                       const std::string& details) override;
  void SetListItemTip(int id, int index, const std::string& tip) override;
  void DescribeMove(int slot, const std::string& name, uint64_t fromLba, uint64_t toLba, uint64_t sectors,
                    uint32_t sectorSize) override;
  void ReportProgress(uint64_t done, uint64_t total) override;
  void EndProgress() override;
  void SetBusy(bool busy) override;
  bool StopRequested() override { return progress_ && progress_->StopAsked(); }
  void ShowProgressPhase(const std::string& text) override {
    if (progress_) progress_->ShowPhase(text);
  }
  void SetClipboardText(const std::string& text) override;
  void ShowAboutBox() override;

 private:
  QWidget* Control(int id) const;
  int RunModal(QDialog& box);
  // The progress window, opened with the first move; locks the controls.
  ProgressDialog& Progress();

  QWidget& dialog_;
  ModalRunner runner_;
  std::unique_ptr<ProgressDialog> progress_;
  // Enabled states of the controls that a running move locks.
  std::map<int, bool> lockedControls_;
  // Texts of the read-only multi-line boxes (the report) as set last: the
  // user cannot change them, and keeping them spares a round trip through
  // the text document, which turns CR, LF and some spaces into other things.
  std::map<int, std::string> boxTexts_;
};

}  // namespace quillet
