/*
 * Reads one-line kernel values as text, numbers or device numbers. ReadNumber and ReadDevNumber
 * both go through ReadSysfsLine and pass its failure on; text that does not parse becomes the same
 * UseUnknown failure, with EINVAL. ReadFirstLine stands apart and turns a failed read into an
 * empty string.
 */
#include "platform/sysfs_file.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/interrupted_call.h"
#include "res/messages.h"

namespace quillet {

std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

Failure UseUnknown(const std::filesystem::path& path, int error) {
  return Failure::Because(FailureCode::UseUnknown, text::kDriveUseUnknown, path.string() + ": " + std::strerror(error));
}

Result<std::string> ReadSysfsLine(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UseUnknown(path, errno);
  // sysfs values are short; the first line is all that is asked for.
  char buffer[4096];
  const ssize_t n = RetryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (n < 0) return UseUnknown(path, error);
  std::string line(buffer, size_t(n));
  return line.substr(0, line.find('\n'));
}

Result<uint64_t> ReadNumber(const std::filesystem::path& path) {
  Result<std::string> line = ReadSysfsLine(path);
  if (!line) return line.failure();
  char* end = nullptr;
  const uint64_t value = std::strtoull(line.value().c_str(), &end, 10);
  // strtoull stops at the first character it cannot use: "512" ends at the terminator, "12x" at
  // the x. An empty line ends at the terminator too, hence its own test.
  if (line.value().empty() || *end != '\0') return UseUnknown(path, EINVAL);
  return value;
}

Result<dev_t> ReadDevNumber(const std::filesystem::path& path) {
  Result<std::string> line = ReadSysfsLine(path);
  if (!line) return line.failure();
  unsigned major = 0, minor = 0;
  char colon = 0;
  // %c takes any separator, so it is compared afterwards: "8:1" passes, "8-1" does not.
  if (std::sscanf(line.value().c_str(), "%u%c%u", &major, &colon, &minor) != 3 || colon != ':')
    return UseUnknown(path, EINVAL);
  return makedev(major, minor);
}

std::string DevText(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

}  // namespace quillet
