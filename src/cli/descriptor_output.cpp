/*
 * Gathers a stream's characters in a 4096-byte buffer that overflow, sync and the destructor all
 * empty through Flush, whose failure, once noted, stays for good.
 */
#include "cli/descriptor_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/interrupted_call.h"

namespace quillet {

DescriptorOutput::DescriptorOutput(std::ostream& stream, int fd)
    : stream_(stream), previous_(stream.rdbuf(this)), fd_(fd) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorOutput::~DescriptorOutput() {
  Flush();
  // The stream must still be alive here to get its former buffer back.
  stream_.rdbuf(previous_);
}

bool DescriptorOutput::Flush() {
  const char* at = pbase();
  while (at < pptr()) {
    const ssize_t written = RetryInterrupted([&] { return ::write(fd_, at, size_t(pptr() - at)); });
    if (written <= 0) {
      if (!failed_) failure_ = written < 0 ? std::strerror(errno) : "";
      failed_ = true;
      break;  // what is left is lost; later writes are tried anew
    }
    at += written;
  }
  // Emptied even after a failure, so overflow has room for its character.
  setp(buffer_, buffer_ + sizeof buffer_);
  return !failed_;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  // The result is dropped, so the stream goes on taking text; sync reports the loss.
  Flush();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int DescriptorOutput::sync() { return Flush() ? 0 : -1; }

}  // namespace quillet
