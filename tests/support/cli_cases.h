#pragma once
// quillet-cli run as a user runs it, and a table row of what a run gives.
// For test targets that define QUILLET_CLI, the program's path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_command.h"

namespace quillet::test {

inline CommandResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), QUILLET_CLI);
  return RunCommand(args);
}

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;  // exact, or for usage errors (2) the first line
};

// Runs the row and checks status, standard output and standard error.
inline void ExpectCliCase(const CliCase& c) {
  SCOPED_TRACE(c.label);
  const CommandResult r = Cli(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(c.exitCode == 2 ? r.err.substr(0, r.err.find('\n')) : r.err, c.err);
}

}  // namespace quillet::test
