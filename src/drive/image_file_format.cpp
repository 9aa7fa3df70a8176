/*
 * Reads both ends of a regular file and leaves the judgement to RecogniseImageFormat.
 */
#include "drive/image_file_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace quillet {

ImageFormat ImageFormatOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO since the
  // stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::vector<uint8_t> head(kImageHeadBytes);
  std::vector<uint8_t> tail(kImageTailBytes);
  const ssize_t headRead = ::pread(fd, head.data(), head.size(), 0);
  const off_t size = st.st_size;
  // The size test comes first, as a shorter file would give a negative offset.
  const bool tailRead = size >= off_t(kImageTailBytes) &&
                        ::pread(fd, tail.data(), tail.size(), size - off_t(kImageTailBytes)) == ssize_t(tail.size());
  ::close(fd);
  // Cut to what was read, so that the buffer's zero filling is not taken for file content.
  head.resize(headRead > 0 ? size_t(headRead) : 0);
  if (!tailRead) tail.clear();
  return RecogniseImageFormat(head, tail);
}

}  // namespace quillet
