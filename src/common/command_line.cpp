#include "common/command_line.h"

#include "common/limits.h"

namespace quillet {

bool ParseSectorSize(const std::string& text, uint32_t& size) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
    if (value > UINT32_MAX) return false;  // checked per digit, so it cannot wrap
  }
  size = uint32_t(value);
  return true;
}

std::string ParseCommandLine(const std::vector<std::string>& args, AcceptedOptions accepted, CommandLine& line) {
  bool onlyPaths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      line.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPaths = true;
      continue;
    }
    const bool sectorSize = arg == "--sector-size";
    const bool margin = accepted.margin && arg == "--margin";
    const bool backup = accepted.backup && arg == "--backup";
    if (sectorSize || margin || backup) {
      if (++i >= args.size()) return arg + " needs a value";
      const std::string& value = args[i];
      if (backup) {
        line.backupFile = value;
        line.backupGiven = true;
      } else if (margin) {
        line.margin = value;
        line.marginGiven = true;
      } else if (!ParseSectorSize(value, line.sectorSize)) {
        return "bad sector size: " + value;
      }
    } else if (accepted.yes && arg == "--yes") {
      line.yes = true;
    } else if (accepted.moveBackupToEnd && arg == "--move-backup-to-end") {
      line.moveBackupToEnd = true;
    } else if (accepted.backup && arg == "--no-backup") {
      line.noBackup = true;
    } else if (accepted.json && arg == "--json") {
      line.json = true;
    } else if (accepted.help && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else {
      return "unknown option " + arg;
    }
  }
  if (line.paths.size() > size_t(kMaxDrives)) return "at most " + std::to_string(kMaxDrives) + " paths";
  return {};
}

}  // namespace quillet
