/*
 * Creates the folder with mkdtemp under TMPDIR, or under /var/tmp when that is unset or empty; a
 * removal that fails goes unreported.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quillet::test {

TempFolder::TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/var/tmp") + "/quillet-folder-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quillet::test
