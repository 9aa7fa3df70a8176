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
//  - --margin MB takes 0 to 100 as written back ("05" and "+5" are refused);
//  - --help (-h) and --version win wherever they come before "--", as with
//    GNU tools: the first of them is answered and the rest of the line
//    unread, so nothing after them makes a usage error;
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
  enum class Answer { None, Help, Version } answer = Answer::None;
  std::string backupFile;  // --backup FILE
  bool backupGiven = false;
  bool noBackup = false;  // --no-backup
  std::vector<std::string> paths;
};

// The options a program takes; both take --sector-size, --help, -h and
// --version.
struct AcceptedOptions {
  bool margin = false;           // --margin MB
  bool yes = false;              // --yes
  bool moveBackupToEnd = false;  // --move-backup-to-end
  bool json = false;             // --json
  bool backup = false;           // --backup FILE, --no-backup
};
inline constexpr AcceptedOptions kCliOptions{
    .margin = true, .yes = true, .moveBackupToEnd = true, .json = true, .backup = true};
inline constexpr AcceptedOptions kDialogOptions{};

// Parses `args` (without the program name, and for quillet-cli without the
// command); a failure names the problem, which the caller shows with its
// usage.
[[nodiscard]] Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args, AcceptedOptions accepted);

// A --sector-size value by the rules above; none when it breaks them.
std::optional<uint32_t> ParseSectorSize(const std::string& text);

// A --margin value by the rules above; none when it breaks them.
std::optional<int> ParseMarginMb(const std::string& text);

}  // namespace quillet
