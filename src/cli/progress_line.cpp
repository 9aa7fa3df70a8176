/*
 * Keeps the latest counts and redraws one terminal line from them, at a limited rate. Counts that
 * come too soon stay pending until a later call or the end of the run draws them.
 */
#include "cli/progress_line.h"

#include "common/text.h"
#include "present/progress_rate.h"
#include "res/messages.h"
#include "write/progress.h"

namespace quillet {

void ProgressLine::Start() {
  // Later moves leave the start time alone, so the rate spans the whole run.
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
  // With updates at 0, 40 and 110 ms, the second is held back unless it completes the total.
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
  const RateAndTimeLeft rate = RateSoFar(done, total, seconds);
  std::string line = Format(text::kProgressLine, done, total, rate.rate.c_str(), rate.left.c_str());
  // Measured before padding: 35 characters after 40 get 5 blanks, yet 35 is remembered.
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
