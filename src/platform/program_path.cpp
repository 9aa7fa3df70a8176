/*
 * Looks for a program in each folder of a colon-separated list in turn and returns the first
 * regular file this process may execute, or an empty string.
 */
#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quillet {

std::string FindProgram(const std::string& name, const std::string& searchPath) {
  size_t start = 0;
  // Equality admits a last empty entry: for "/bin:" start reaches 5, the size, and "." is tried.
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    // An empty entry is the working directory, as for a shell.
    const std::string dir = end > start ? searchPath.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

std::string FindProgramInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  return path ? FindProgram(name, path) : std::string();
}

}  // namespace quillet
