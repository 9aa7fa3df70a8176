/*
 * Takes the place of std::cout's buffer while the object lives and restores the old one at the
 * end. Text gathers in buffer_ and goes to descriptor 1 when that is full, on a flush or in
 * Finish. The first failure stays recorded, so later successful writes cannot turn the result back
 * to good.
 */
#include "cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/exit_status.h"
#include "res/messages.h"

namespace quillet {

StandardOutput::StandardOutput() : previous_(std::cout.rdbuf(this)) { setp(buffer_, buffer_ + sizeof buffer_); }

StandardOutput::~StandardOutput() {
  WriteOut();
  std::cout.rdbuf(previous_);
}

bool StandardOutput::WriteOut() {
  const char* at = pbase();
  while (at < pptr()) {
    const ssize_t written = ::write(STDOUT_FILENO, at, size_t(pptr() - at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so its reason stays empty.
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

StandardOutput::int_type StandardOutput::overflow(int_type c) {
  WriteOut();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int StandardOutput::sync() { return WriteOut() ? 0 : -1; }

int StandardOutput::Finish(int status, bool keepStatus) {
  WriteOut();
  if (!failed_) return status;
  std::cerr << text::kCaptionError << ": " << text::kStdoutWriteFailed << "\n";
  if (!failure_.empty()) std::cerr << failure_ << "\n";
  return keepStatus ? status : kExitError;
}

}  // namespace quillet
