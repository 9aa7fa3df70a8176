/*
 * Runs quillet-cli as a child process and judges what it left on the drive. WhyNotConverged
 * repeats the command built by TidyArgv, takes the new layout with LayoutOf, and returns the first
 * difference it meets, going from exit status to report, tables and partition bytes. `target` and
 * `img` must show the same bytes, because the tool works on one and the checks read the other.
 */
#include "tidy_rerun.h"

#include <stdexcept>

namespace quillet::test {

std::vector<std::string> TidyArgv(const TidyArgs& args, const std::string& target) {
  // TidyBeforeUndo replaces the option at index 2, so --no-backup has to stay there.
  std::vector<std::string> argv{args.cli, "tidy", "--no-backup", "--yes", "--margin", args.margin};
  // An undo starts over with its own argument list: it takes neither the margin nor
  // --move-backup-to-end, but still gets the sector size and the target.
  if (!args.undoFile.empty()) argv = {args.cli, "undo", "--yes", args.undoFile};
  if (args.moveBackup && args.undoFile.empty()) argv.push_back("--move-backup-to-end");
  if (args.sectorSize) argv.insert(argv.end(), {"--sector-size", std::to_string(args.sectorSize)});
  argv.push_back(target);
  return argv;
}

TidyLayout LayoutOf(const TidyArgs& args, const std::string& target, const DiskImage& img) {
  std::vector<std::string> argv{args.cli, "report"};
  if (args.sectorSize) argv.insert(argv.end(), {"--sector-size", std::to_string(args.sectorSize)});
  argv.push_back(target);
  return {RunCommand(argv).out, ReadTable(img).entries};
}

std::string WhyNotConverged(const TidyArgs& args, const std::string& target, const DiskImage& img,
                            const TidyLayout& expected, const PartitionBytes& before) {
  const CommandResult rerun = RunCommand(TidyArgv(args, target));
  // Status 3 is let through as well as 0; the comparisons below then decide whether the drive is
  // as expected.
  if (rerun.exitCode != 0 && rerun.exitCode != 3)
    return "the " + std::string(args.undoFile.empty() ? "tidy" : "undo") + " run again ended with status " +
           std::to_string(rerun.exitCode) + ": " + rerun.err;
  const TidyLayout now = LayoutOf(args, target, img);
  if (now.report != expected.report) return "another report:\n" + now.report + "instead of\n" + expected.report;
  const TableOnDisk table = ReadTable(img);
  if (!table.primaryValid || !table.backupValid) return "a GPT copy is not valid after the tidy run again";
  // Both copies are compared with the same expected array, which also proves them equal to each
  // other.
  if (table.entries != expected.entries || table.backupEntries != expected.entries)
    return "another entry array than the uninterrupted run's";
  // sgdisk reads an image file in 512-byte sectors whatever it holds.
  if (args.sectorSize == 0 || args.sectorSize == 512) {
    const CommandResult verify = RunCommand({"sgdisk", "-v", target});
    if (verify.out.find("No problems found") == std::string::npos) return "sgdisk -v: " + verify.out;
  }
  return WhereNotIntact(img, table.entries, before);
}

void CopyImage(const std::string& from, const std::string& to) {
  const CommandResult r = RunCommand({"cp", "--sparse=always", from, to});
  if (r.exitCode != 0) throw std::runtime_error("cp failed: " + r.err);
}

}  // namespace quillet::test
