#pragma once
// A program run with a terminal of its own (a pseudo-terminal) on its
// standard input and standard error, as a user at a console runs it: the
// test reads what it shows there, types answers, and signals it.
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace quillet::test {

class TerminalRun {
 public:
  // Why no pseudo-terminal can be had here; empty when one can.
  static std::string WhyUnavailable();
  // Starts argv[0] from PATH; standard output goes to `out`.
  TerminalRun(const std::vector<std::string>& argv, const std::string& out = "/dev/null");
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads the terminal until `text` shows behind what the last call found;
  // false when the program closed the terminal (ended) first.
  bool WaitFor(const std::string& text);
  void Type(const std::string& text) const;
  // Reads what is left once the program has closed the terminal.
  void ReadToTheEnd();
  // Everything read from the terminal so far.
  const std::string& Shown() const { return shown_; }
  ChildProcess& Process() { return *process_; }

 private:
  bool ReadMore();  // false once the program's side is closed

  int master_ = -1;
  std::string shown_;
  size_t found_ = 0;  // where the next WaitFor looks from
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace quillet::test
