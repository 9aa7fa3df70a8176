#pragma once
// A system call cut short by a signal before it did anything fails with
// EINTR and is simply made again. Made again without end, a call that
// fails so every time (a signal storm, an injected fault) would hang the
// program while it holds interrupts, so the tries are counted and the last
// EINTR is the call's failure, with its reason.
#include <cerrno>

namespace quillet {

// Tries in a row before an interrupted call counts as failed.
inline constexpr int kInterruptedCallTries = 64;

// Makes `call` (a system call's wrapper: -1 and errno on failure) again
// while it fails with EINTR, at most kInterruptedCallTries times in all.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (int tries = 1;; ++tries) {
    const auto result = call();
    if (result >= 0 || errno != EINTR || tries == kInterruptedCallTries) return result;
  }
}

}  // namespace quillet
