#pragma once
// Runs a program to its end, for tests that drive real tools and the
// command-line front end: without a shell, capturing both outputs, or as a
// shell command line. All of them go through ChildProcess.
#include <string>
#include <vector>

namespace quillet::test {

struct CommandResult {
  int exitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string out;
  std::string err;
};

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = {});

// Runs a command line with sh, its streams this process's own; its exit
// status, -1 as above.
int Shell(const std::string& command);
// The same with its standard output captured and returned.
std::string ShellOutput(const std::string& command);

}  // namespace quillet::test
