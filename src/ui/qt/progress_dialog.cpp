#include "ui/qt/progress_dialog.h"

#include <QCloseEvent>

#include "res/messages.h"

namespace quillet {

namespace {
constexpr int kSteps = 1000;
}

ProgressDialog::ProgressDialog(QWidget& owner) : QProgressDialog(&owner) {
  setWindowTitle(QString::fromUtf8(text::kAppTitle));
  setWindowModality(Qt::ApplicationModal);
  setCancelButton(nullptr);
  setAutoClose(false);
  setAutoReset(false);
  setMinimumDuration(0);
  setRange(0, kSteps);
  setValue(0);
  show();
}

void ProgressDialog::Show(uint64_t done, uint64_t total) {
  const uint64_t step = total == 0 ? kSteps : (done >= total ? kSteps : done * kSteps / total);
  // A modal progress dialog handles pending events here, so the windows repaint.
  setValue(int(step));
}

void ProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace quillet
