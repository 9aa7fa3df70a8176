#include "present/progress_rate.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "res/messages.h"

namespace quillet {

std::string TimeLeftText(uint64_t seconds) {
  const auto h = static_cast<unsigned long long>(seconds / 3600);
  const auto m = static_cast<unsigned long long>(seconds / 60 % 60);
  const auto s = static_cast<unsigned long long>(seconds % 60);
  return h ? Format(text::kProgressHours, h, m, s) : Format(text::kProgressMinutes, m, s);
}

RateAndTimeLeft RateSoFar(double doneMiB, double totalMiB, double seconds) {
  // No rate before any time or data has passed, nor a time left without one.
  if (seconds <= 0 || doneMiB <= 0) return {text::kProgressUnknown, text::kProgressUnknownTime};
  const double mibPerSecond = doneMiB / seconds;
  return {Format("%.1f", mibPerSecond),
          TimeLeftText(uint64_t(std::llround(std::max(0.0, totalMiB - doneMiB) / mibPerSecond)))};
}

}  // namespace quillet
