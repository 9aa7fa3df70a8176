#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "child_process.h"

namespace quillet::test {

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
  TempFile in, out, err;
  if (FILE* f = std::fopen(in.path.c_str(), "wb")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  CommandResult result;
  int status = 0;
  try {
    status = ChildProcess(argv, {in.path, out.path, err.path, {}}).Wait();
  } catch (const std::runtime_error&) {
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = out.Contents();
  result.err = err.Contents();
  return result;
}

}  // namespace quillet::test
