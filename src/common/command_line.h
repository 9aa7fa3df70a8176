#pragma once
// The command-line rules quillet and quillet-cli share, so that the same
// arguments mean the same thing to both programs:
//  - an option that takes a value takes the next argument, whatever it is
//    (there is no --name=value form);
//  - "--" ends the options: every argument after it is a path; "-" is a path
//    anywhere;
//  - any other argument that starts with '-' and is not one of the program's
//    options is refused;
//  - --sector-size N takes plain decimal digits only (no sign, no blanks) up
//    to 4294967295; which sizes a drive supports is the drive opener's call;
//  - at most kMaxDrives paths (drives 0 to 9);
//  - an option given twice counts with its last value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

struct CommandLine {
  uint32_t sectorSize = 512;  // reported by image files
  std::string margin;
  bool marginGiven = false;
  bool yes = false;
  bool moveBackupToEnd = false;
  bool json = false;
  bool help = false;
  std::string backupFile;  // --backup FILE
  bool backupGiven = false;
  bool noBackup = false;  // --no-backup
  std::vector<std::string> paths;
};

// The options a program takes; both take --sector-size.
struct AcceptedOptions {
  bool margin = false;           // --margin MB
  bool yes = false;              // --yes
  bool moveBackupToEnd = false;  // --move-backup-to-end
  bool json = false;             // --json
  bool help = false;             // --help, -h
  bool backup = false;           // --backup FILE, --no-backup
};
inline constexpr AcceptedOptions kCliOptions{
    .margin = true, .yes = true, .moveBackupToEnd = true, .json = true, .help = true, .backup = true};
inline constexpr AcceptedOptions kDialogOptions{};

// Parses `args` (without the program name, and for quillet-cli without the
// command); a failure names the problem, which the caller shows with its
// usage.
[[nodiscard]] Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args, AcceptedOptions accepted);

// A --sector-size value by the rules above; none when it breaks them.
std::optional<uint32_t> ParseSectorSize(const std::string& text);

}  // namespace quillet
