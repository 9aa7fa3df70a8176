#pragma once
// Runs a program (no shell) and captures its exit code, standard output and
// standard error, for tests that drive real tools and the command-line front
// end.
#include <string>
#include <vector>

namespace quillet::test {

struct CommandResult {
  int exitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string out;
  std::string err;
};

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace quillet::test
