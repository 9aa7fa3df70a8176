#include "platform/sysfs_file.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quillet {

std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

uint64_t ReadNumber(const std::filesystem::path& path) {
  return std::strtoull(ReadFirstLine(path).c_str(), nullptr, 10);
}

dev_t ReadDevNumber(const std::filesystem::path& path) {
  unsigned major = 0, minor = 0;
  char colon = 0;
  if (std::sscanf(ReadFirstLine(path).c_str(), "%u%c%u", &major, &colon, &minor) != 3 || colon != ':') return 0;
  return makedev(major, minor);
}

std::string DevText(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

}  // namespace quillet
