#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "res/messages.h"
#include "tidy/progress.h"

namespace quillet {

std::string TimeLeftText(uint64_t seconds) {
  const auto h = static_cast<unsigned long long>(seconds / 3600);
  const auto m = static_cast<unsigned long long>(seconds / 60 % 60);
  const auto s = static_cast<unsigned long long>(seconds % 60);
  return h ? Format(text::kProgressHours, h, m, s) : Format(text::kProgressMinutes, m, s);
}

void ProgressLine::Start() {
  if (running_) return;
  running_ = true;
  start_ = clock_();
}

void ProgressLine::Begin(uint32_t sectorSize) {
  sectorSize_ = sectorSize;
  Start();
}

void ProgressLine::Advance(uint64_t done, uint64_t total) {
  if (!out_ || total == 0) return;
  Start();
  done_ = done;
  total_ = total;
  pending_ = true;
  if (!drawn_ || done >= total || clock_() - lastDraw_ >= kRedrawInterval) Draw();
}

void ProgressLine::End() {
  if (pending_) Draw();
  if (drawn_) *out_ << "\n" << std::flush;
  running_ = drawn_ = pending_ = false;
  lastWidth_ = 0;
}

void ProgressLine::Draw() {
  const auto now = clock_();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double done = CountedMiB(done_, sectorSize_);
  const double total = CountedMiB(total_, sectorSize_);
  // No rate before any time or data has passed, nor a time left without one.
  std::string rate = text::kProgressUnknown, left = text::kProgressUnknownTime;
  if (seconds > 0 && done > 0) {
    const double mibPerSecond = done / seconds;
    rate = Format("%.1f", mibPerSecond);
    left = TimeLeftText(uint64_t(std::llround(std::max(0.0, total - done) / mibPerSecond)));
  }
  std::string line = Format(text::kProgressLine, done, total, rate.c_str(), left.c_str());
  const size_t width = line.size();
  // Blanks over what a longer line before left behind.
  if (width < lastWidth_) line.append(lastWidth_ - width, ' ');
  *out_ << '\r' << line << std::flush;
  lastWidth_ = width;
  lastDraw_ = now;
  drawn_ = true;
  pending_ = false;
}

}  // namespace quillet
