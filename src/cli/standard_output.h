#pragma once
// Standard output that could not be written (a full disk, a closed pipe) is
// an error a script must see, as with sfdisk and parted.
#include <streambuf>
#include <string>

namespace quillet {

// std::cout written straight to descriptor 1 for as long as it lives,
// keeping the system's reason of the first write that failed (a buffered
// stream forgets it by the time it is checked).
class StandardOutput : public std::streambuf {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // Flushes. When anything written was lost, says so on standard error with
  // the system's reason and returns 1 (`keepStatus`: `status` stays, for a
  // command that wrote to the drive and whose outcome must not be hidden);
  // otherwise returns `status`.
  [[nodiscard]] int Finish(int status, bool keepStatus = false);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool WriteOut();

  char buffer_[4096];
  std::streambuf* previous_;
  std::string failure_;  // the reason of the first failed write
  bool failed_ = false;
};

}  // namespace quillet
