#pragma once
// How many descriptors this process holds open, for tests that check that
// nothing is left open on a path out.
#include <cstddef>
#include <filesystem>

namespace quillet::test {

inline size_t OpenFileCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace quillet::test
