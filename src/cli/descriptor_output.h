#pragma once
// A standard stream written straight to its descriptor: a write cut short by
// a signal is made again and a short one completed, so that a message is
// never lost to an interrupt (the C library's stdio gives up on EINTR), and
// the system's reason of the first write that failed is kept (a buffered
// stream forgets it by the time it is checked).
#include <ostream>
#include <streambuf>
#include <string>

namespace quillet {

class DescriptorOutput : public std::streambuf {
 public:
  // `stream` writes to `fd` through this for as long as it lives.
  DescriptorOutput(std::ostream& stream, int fd);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // Writes out what is buffered; false once anything written was lost.
  bool Flush();
  // The reason of the first write that failed; empty when none failed or the
  // descriptor took nothing without saying why.
  const std::string& FailureReason() const { return failure_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  char buffer_[4096];
  std::ostream& stream_;
  std::streambuf* previous_;
  int fd_;
  std::string failure_;
  bool failed_ = false;
};

}  // namespace quillet
