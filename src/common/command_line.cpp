/*
 * Turns the arguments into a CommandLine in one pass from left to right, which ends early at the
 * first problem or at a request for help or the version. The two value parsers refuse a text by
 * returning nothing, and the pass makes a Refused failure of that, naming the text. Paths are
 * counted after the pass, so a bad option is reported before too many paths.
 */
#include "common/command_line.h"

#include "common/limits.h"
#include "res/messages.h"

namespace quillet {

namespace {

Failure Problem(const char* message, std::string argument) {
  return Failure::Because(FailureCode::Refused, message, std::move(argument));
}

}  // namespace

std::optional<uint32_t> ParseSectorSize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    if (value > UINT32_MAX) return std::nullopt;  // checked per digit, so it cannot wrap
  }
  return uint32_t(value);
}

std::optional<int> ParseMarginMb(const std::string& text) {
  // The very text the number is written back as: no sign, blank or leading
  // zero; three digits at most, so the sum cannot overflow.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Three digits reach 999, so the range still needs its test: "100" passes, "101" does not.
  if (value > 100) return std::nullopt;
  return value;
}

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args, AcceptedOptions accepted) {
  CommandLine line;
  bool onlyPaths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The test for an empty argument must come before arg[0] is looked at; an empty argument
    // counts as a path.
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      line.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPaths = true;
      continue;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      // Returning from here also skips the path count, so even eleven paths before --help get the
      // help.
      line.answer = arg == "--version" ? CommandLine::Answer::Version : CommandLine::Answer::Help;
      return line;
    }
    const bool sectorSize = arg == "--sector-size";
    // An option this program does not accept leaves its flag false and ends in the unknown-option
    // refusal below.
    const bool margin = accepted.margin && arg == "--margin";
    const bool backup = accepted.backup && arg == "--backup";
    if (sectorSize || margin || backup) {
      // The step consumes the value, so "--backup --yes" names a file "--yes" and leaves line.yes
      // unset; `arg` still refers to the option itself.
      if (++i >= args.size()) return Problem(text::kOptionNeedsValue, arg);
      const std::string& value = args[i];
      if (backup) {
        line.backupFile = value;
        line.backupGiven = true;
      } else if (margin) {
        if (!ParseMarginMb(value)) return Problem(text::kMarginValueInvalid, value);
        line.margin = value;
        line.marginGiven = true;
      } else if (const std::optional<uint32_t> size = ParseSectorSize(value)) {
        line.sectorSize = *size;
      } else {
        return Problem(text::kSectorSizeInvalid, value);
      }
    } else if (accepted.yes && arg == "--yes") {
      line.yes = true;
    } else if (accepted.moveBackupToEnd && arg == "--move-backup-to-end") {
      line.moveBackupToEnd = true;
    } else if (accepted.backup && arg == "--no-backup") {
      line.noBackup = true;
    } else if (accepted.json && arg == "--json") {
      line.json = true;
    } else {
      return Problem(text::kOptionUnknown, arg);
    }
  }
  if (line.paths.size() > size_t(kMaxDrives)) return Problem(text::kTooManyPaths, std::to_string(kMaxDrives));
  return line;
}

}  // namespace quillet
