#pragma once
// The rate of a tidy's data moves and the time they still take, as the
// terminal's progress line and the dialog's progress window show them.
#include <cstdint>
#include <string>

namespace quillet {

struct RateAndTimeLeft {
  std::string rate;  // MiB/s with one decimal, or "?" before any data moved
  std::string left;  // m:ss or h:mm:ss, or "?:??" without a rate
};

// `doneMiB` of `totalMiB` moved in `seconds` since the run began.
[[nodiscard]] RateAndTimeLeft RateSoFar(double doneMiB, double totalMiB, double seconds);

// Seconds left as m:ss, or h:mm:ss from an hour on.
[[nodiscard]] std::string TimeLeftText(uint64_t seconds);

}  // namespace quillet
