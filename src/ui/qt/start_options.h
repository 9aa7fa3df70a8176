#pragma once
// The dialog's command line: quillet [--sector-size N] [PATH...]. Without
// paths the drives are the system's disks; with them, the k-th path is
// drive k. The rules are quillet-cli's too (common/command_line.h).
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

struct StartOptions {
  uint32_t sectorSize = 512;  // reported by image files
  std::vector<std::string> paths;
};

inline constexpr const char* kStartUsage = "usage: quillet [--sector-size N] [PATH...]\n";

// Parses the arguments after the program name; a failure names the problem.
[[nodiscard]] Result<StartOptions> ParseStartOptions(const QStringList& args);

// A problem with the command line on standard error, with the usage.
void WriteStartProblem(const std::string& problem);

// The same problem in an Error box, for a start from a menu or a file
// manager, where nobody sees a terminal. `run` runs the box (exec() when
// empty; tests answer it).
void ShowStartProblem(const std::string& problem, const std::function<int(QDialog&)>& run = {});

}  // namespace quillet
