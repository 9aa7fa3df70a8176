#include "ui/qt/progress_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

#include "common/text.h"
#include "present/progress_rate.h"
#include "res/messages.h"
#include "write/progress.h"

namespace quillet {

namespace {
// One step a percent: a screen reader hears the bar change no faster.
constexpr int kSteps = 100;
}  // namespace

ProgressDialog::ProgressDialog(QWidget& owner) : QProgressDialog(&owner) {
  setWindowTitle(QString::fromUtf8(text::kAppTitle));
  setFont(owner.font());  // a window of its own takes the application's font otherwise
  setWindowModality(Qt::ApplicationModal);
  auto* bar = new QProgressBar(this);
  bar->setAccessibleName(QString::fromUtf8(text::kProgressBarName));
  setBar(bar);
  setCancelButton(new QPushButton(QString::fromUtf8(text::kStopButton), this));
  // The button asks for a stop and leaves the window up, unlike the
  // dialog's own cancel, which hides it.
  disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
  connect(this, &QProgressDialog::canceled, this, &ProgressDialog::AskStop);
  setAutoClose(false);
  setAutoReset(false);
  setMinimumDuration(0);
  setRange(0, kSteps);
  setValue(0);
  show();
}

void ProgressDialog::Describe(int slot, const std::string& name, uint64_t fromLba, uint64_t toLba,
                              uint32_t sectorSize) {
  name_ = name.empty() ? Format(text::kProgressUnnamed, slot) : name;
  fromLba_ = fromLba;
  toLba_ = toLba;
  sectorSize_ = sectorSize;
  if (!clock_.isValid()) clock_.start();  // the run's rate counts from its first move
  UpdateText();
}

void ProgressDialog::Show(uint64_t done, uint64_t total) {
  done_ = done;
  total_ = total;
  phase_.clear();
  const int percent = total == 0 ? 100 : int(done >= total ? 100 : done * 100 / total);
  if (percent != percentShown_) UpdateText();
  const uint64_t step = total == 0 ? kSteps : (done >= total ? kSteps : done * kSteps / total);
  // A modal progress dialog handles pending events here, so the windows repaint.
  setValue(int(step));
}

void ProgressDialog::ShowPhase(const std::string& phase) {
  phase_ = phase;
  UpdateText();
  // Nothing else paints the window while the drive is written.
  QCoreApplication::processEvents();
}

void ProgressDialog::AskStop() {
  if (stopAsked_) return;
  stopAsked_ = true;
  if (QPushButton* button = findChild<QPushButton*>()) button->setEnabled(false);
  UpdateText();
}

void ProgressDialog::UpdateText() {
  if (name_.empty()) return;
  const double done = CountedMiB(done_, sectorSize_), total = CountedMiB(total_, sectorSize_);
  const RateAndTimeLeft rate = RateSoFar(done, total, double(clock_.elapsed()) / 1000);
  std::string text = Format(text::kProgressMove, name_.c_str(), static_cast<unsigned long long>(fromLba_),
                            static_cast<unsigned long long>(toLba_), done, total) +
                     "\n" + Format(text::kProgressRate, rate.rate.c_str(), rate.left.c_str());
  // What the run does now, under the counts: stopping, or a step that
  // counts no sectors.
  if (stopAsked_)
    text += std::string("\n") + text::kStopping;
  else if (!phase_.empty())
    text += "\n" + phase_;
  setLabelText(QString::fromStdString(text));
  percentShown_ = total_ == 0 ? 100 : int(done_ >= total_ ? 100 : done_ * 100 / total_);
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  AskStop();
}

}  // namespace quillet
