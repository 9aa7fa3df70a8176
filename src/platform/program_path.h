#pragma once
// Where a program named without a path lies, as a shell would find it.
#include <string>

namespace quillet {

// The first executable regular file `name` in the directories of `searchPath`
// (colon-separated, as $PATH); empty when there is none.
[[nodiscard]] std::string FindProgram(const std::string& name, const std::string& searchPath);
// The same in this process's $PATH.
[[nodiscard]] std::string FindProgramInPath(const std::string& name);

}  // namespace quillet
