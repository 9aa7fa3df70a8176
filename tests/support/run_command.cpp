#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "child_process.h"

namespace quillet::test {
namespace {

// The exit status of argv run to its end; -1 when it could not be started,
// did not exit normally or its status was lost.
int ExitCode(const std::vector<std::string>& argv, const ChildStreams& streams) {
  try {
    const int status = ChildProcess(argv, streams).Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

std::vector<std::string> ShellArgv(const std::string& command) { return {"/bin/sh", "-c", command}; }

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
  TempFile in, out, err;
  if (FILE* f = std::fopen(in.path.c_str(), "wb")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  CommandResult result;
  result.exitCode = ExitCode(argv, {in.path, out.path, err.path, {}});
  result.out = out.Contents();
  result.err = err.Contents();
  return result;
}

int Shell(const std::string& command) { return ExitCode(ShellArgv(command), {"", "", "", {}}); }

std::string ShellOutput(const std::string& command) {
  TempFile out;
  ExitCode(ShellArgv(command), {"", out.path, "", {}});
  return out.Contents();
}

}  // namespace quillet::test
