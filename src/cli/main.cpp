// quillet-cli: the partition report and the tidy from a terminal, for rescue
// shells and scripts.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/console_request.h"
#include "cli/descriptor_output.h"
#include "cli/drive_report.h"
#include "cli/exit_status.h"
#include "cli/json_output.h"
#include "cli/list_command.h"
#include "cli/outcome_output.h"
#include "cli/repair_command.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "cli/undo_command.h"
#include "cli/wait_line.h"
#include "common/command_line.h"
#include "common/text.h"
#include "drive/drive_map.h"
#include "drive/system_drive_opener.h"
#include "inspect/drive_loading.h"
#include "inspect/gpt_report.h"
#include "plan/duplicate_guids.h"
#include "present/image_drive_line.h"
#include "present/load_notices.h"
#include "present/plan_text.h"
#include "res/messages.h"
#include "tidy/tidy_command.h"
#include "write/gpt_repair.h"
#include "write/rebuilt_primary_view.h"

namespace {

using namespace quillet;

constexpr const char* kUsage =
    "usage: quillet-cli list [--json] [PATH...]\n"
    "       quillet-cli report [--sector-size N] [--json] PATH\n"
    "       quillet-cli plan [--sector-size N] --margin MB [--move-backup-to-end]\n"
    "                        [--json] PATH\n"
    "       quillet-cli tidy [--sector-size N] --margin MB [--move-backup-to-end]\n"
    "                        [--backup FILE | --no-backup] [--yes] PATH\n"
    "       quillet-cli undo [--sector-size N] [--yes] FILE PATH\n"
    "       quillet-cli repair [--sector-size N] [--yes] PATH\n"
    "       quillet-cli --help | -h\n"
    "       quillet-cli --version\n"
    "commands:\n"
    "  list     the drives that open: phyN<TAB>path (--json: size and model too)\n"
    "  report   the partition table\n"
    "  plan     what tidy would do, without doing it\n"
    "  tidy     moves the EFI system partition to 1 MiB and the OEM partitions\n"
    "           into the room at the end\n"
    "  repair   rebuilds one GPT copy from the other\n"
    "  undo     puts the drive back as the table saved in FILE before a tidy\n"
    "           describes it\n"
    "options:\n"
    "  --sector-size N       bytes per sector of an image file (default 512);\n"
    "                        a block device reports its own\n"
    "  --margin MB           the OEM margin, 0 to 100: MB left free above each OEM\n"
    "                        partition moved to the end (plan, tidy); room at the\n"
    "                        end under 99 MiB counts as none\n"
    "  --move-backup-to-end  the default, kept for scripts: a backup GPT that is\n"
    "                        not at the drive's last LBA is moved there first, and\n"
    "                        the room at the end reaches up to it\n"
    "  --json                JSON on standard output (list, report, plan)\n"
    "  --backup FILE         tidy saves the table as loaded to FILE first (default:\n"
    "                        a new file in /var/lib/quillet/backups as root, else\n"
    "                        $XDG_STATE_HOME/quillet/backups)\n"
    "  --no-backup           tidy saves no table first\n"
    "  --yes                 answers yes to every question (needed without a\n"
    "                        terminal)\n"
    "  --help, -h            this text, also after a command\n"
    "  --version             the program's version, also after a command\n"
    "exit status: 0 done (plan: something would change), 1 error, 2 usage,\n"
    "             3 nothing would move or moved (repair: nothing to repair;\n"
    "             undo: nothing to undo), 4 cancelled, 5 failed after the table\n"
    "             on the drive was rewritten, 6 stopped by an interrupt at a\n"
    "             safe point\n";

int Usage(const std::string& problem) {
  std::cerr << "quillet-cli: " << problem << "\n" << kUsage;
  return kExitUsage;
}

// --help or --version; lost output is an error here too, as with GNU tools.
int Answer(const char* text) {
  StandardOutput out;
  std::cout << text;
  return out.Finish(kExitOk);
}

// The command, then the options and paths by the rules both programs share.
struct Options : CommandLine {
  std::string command;
};

// The command and what follows it, by the shared rules; argc is at least 2.
// --help, -h or --version in the command's place is read by the same rules,
// so that it is answered as it is after a command.
Result<Options> ParseArguments(int argc, char** argv) {
  const std::string first = argv[1];
  const bool answerFirst = first == "--help" || first == "-h" || first == "--version";
  Result<CommandLine> line =
      ParseCommandLine(std::vector<std::string>(argv + (answerFirst ? 1 : 2), argv + argc), kCliOptions);
  if (!line) return line.failure();
  Options o{std::move(line.value()), {}};
  o.command = first;
  return o;
}

// The k-th path is drive k; the first that opens is loaded, as the dialog
// does. With none that opens, the message names the paths tried.
Status LoadFirstDrive(DriveState& s, DriveOpener& opener, const DriveMap& map) {
  const std::vector<int> numbers = ProbeDrives(opener, map);
  Status loaded = LoadDrive(s, opener, map.PathFor(numbers.empty() ? -1 : numbers.front()));
  if (!loaded && loaded.failure().code == FailureCode::OpenFailed && numbers.empty())
    loaded.failure().moreLines = DevicesTriedText(map).substr(1);
  return loaded;
}

// What the load found that the report leaves out, one line each on standard
// error. The plan's own text names what becomes of a backup out of step; one
// who gave --move-backup-to-end knows of the room behind the backup; the
// plan tells the notices of a drive rebuilt from its backup from the load
// it makes of it.
void TellLoadNotices(const DriveState& s, DriveOpener& opener, const Options& o) {
  const LoadNoticeChoice choice{
      .backupCheck = o.command == "report", .spaceBehindBackup = !o.moveBackupToEnd, .rebuiltDrive = false};
  for (const std::string& line : LoadNotices(s, opener, choice)) std::cerr << line << "\n";
}

int List(const Options& o) {
  const DriveMap map = o.paths.empty() ? DriveMap::FromSystem() : DriveMap::FromPaths(o.paths);
  SystemDriveOpener opener(o.sectorSize);
  return ListDrives(map, opener, o.json);
}

int Report(const Options& o) {
  if (o.paths.size() != 1) return Usage("report takes one PATH");
  SystemDriveOpener opener(o.sectorSize);
  Console console(Console::ConfirmPolicy::Ask);
  DriveState s;
  const Status loaded = LoadFirstDrive(s, opener, DriveMap::FromPaths(o.paths));
  if (!loaded) {
    console.Error(loaded.failure());
    TellLoadNotices(s, opener, o);
  }
  // A script reads either the whole object or nothing.
  if (!o.json)
    PrintReport(s);
  else if (loaded)
    std::cout << ReportJson(s, s.devicePath) << std::flush;
  // Lines of their own on standard error; the report on standard output stays as it is.
  if (loaded) TellLoadNotices(s, opener, o);
  return loaded ? kExitOk : kExitError;
}

// The tidy's plan, worked out as the tidy would; nothing is opened for
// writing.
int Plan(const Options& o) {
  if (o.paths.size() != 1) return Usage("plan takes one PATH");
  if (!o.marginGiven) return Usage("plan needs --margin MB");
  SystemDriveOpener opener(o.sectorSize);
  Console console(Console::ConfirmPolicy::Ask);
  DriveState s;
  std::unique_ptr<GptCopy> rebuildFrom;
  if (const Status loaded = LoadFirstDrive(s, opener, DriveMap::FromPaths(o.paths)); !loaded) {
    console.Error(loaded.failure());
    // The tidy first rebuilds a broken primary from a valid backup at the
    // last LBA; its plan is that of the drive as it will then read.
    if (Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s); found)
      rebuildFrom = std::move(found.value());
    if (!rebuildFrom) return kExitError;
    TellLoadNotices(s, opener, o);
    RebuiltPrimaryOpener rebuilt(opener, *rebuildFrom, s.sectorSize);
    if (const Status again = LoadDrive(s, rebuilt, s.devicePath); !again) {
      console.Error(again.failure());
      return kExitError;
    }
  }
  TellLoadNotices(s, opener, o);
  // The tidy's own checks, in its order.
  if (!s.tidyOffered) {
    std::cout << (o.json ? NoPlanJson(s.sectorSize, s.format) : std::string(text::kPlanNotOffered) + "\n")
              << std::flush;
    return kExitNothingMoved;
  }
  if (const std::optional<Failure> duplicates = DuplicateGuidRefusal(s.gptEntries.data())) {
    console.Error(*duplicates);
    return kExitError;
  }
  const Result<int> marginMb = ParseMarginText(o.margin);
  if (!marginMb) {
    console.Error(marginMb.failure());
    return kExitError;
  }
  const auto preview = std::make_unique<TidyPreview>(PreviewTidy(s, MarginSectors(marginMb.value(), s.sectorSize)));
  if (rebuildFrom) preview->primaryRebuiltFrom = LoadLe64(rebuildFrom->header.data() + gpt::kMyLbaOffset);
  std::cout << (o.json ? PlanJson(*preview, s.format) : PlanText(*preview)) << std::flush;
  return preview->ChangesDrive() ? kExitOk : kExitNothingMoved;
}

// What the tidy asks of the terminal.
class ConsoleTidyRequest : public ConsoleRequest<TidyRequest> {
 public:
  ConsoleTidyRequest(Console& console, std::string margin, TableBackupTarget backup)
      : ConsoleRequest(console), margin_(std::move(margin)), backup_(std::move(backup)) {}
  std::string MarginText() override { return margin_; }
  bool Confirm(const TidyPreview& preview) override {
    // Someone at a terminal sees what the answer starts; a script's output stays as it was.
    if (::isatty(STDERR_FILENO)) std::cerr << PlanText(preview);
    return console_.Ask(text::kCaptionQuestion, text::kConfirmTidy);
  }
  TableBackupTarget TableBackup() override { return backup_; }

 private:
  std::string margin_;
  TableBackupTarget backup_;
};

TableBackupTarget BackupTarget(const Options& o) {
  if (o.noBackup) return {};
  if (o.backupGiven) return {TableBackupTarget::Where::File, o.backupFile};
  return {TableBackupTarget::Where::Folder, DefaultBackupFolder()};
}

int Tidy(const Options& o) {
  if (o.paths.size() != 1) return Usage("tidy takes one PATH");
  if (!o.marginGiven) return Usage("tidy needs --margin MB");
  SystemDriveOpener opener(o.sectorSize);
  Console console(o.yes ? Console::ConfirmPolicy::AlwaysOk : Console::ConfirmPolicy::Ask);
  DriveState s;
  const Status loaded = LoadFirstDrive(s, opener, DriveMap::FromPaths(o.paths));
  console.AskAbout(ImageDriveLine(s));
  if (!loaded) {
    console.Error(loaded.failure());
    // The tidy goes on when the backup can rebuild the primary.
    if (s.load != LoadState::GptPrimaryBroken) return kExitError;
  }
  TellLoadNotices(s, opener, o);
  if (o.noBackup && o.backupGiven) return Usage("--backup and --no-backup exclude each other");
  ConsoleTidyRequest request(console, o.margin, BackupTarget(o));
  // Held interrupts take effect when the outcome goes, after it is shown.
  const TidyOutcome outcome = Tidy(s, opener, request);
  PrintOutcome(console, s, opener, OutcomeLines(RunCommand::Tidy, outcome, !loaded));
  return ExitStatus(outcome, !loaded);
}

int Repair(const Options& o) {
  if (o.paths.size() != 1) return Usage("repair takes one PATH");
  if (o.marginGiven || o.moveBackupToEnd) return Usage("repair takes no --margin nor --move-backup-to-end");
  SystemDriveOpener opener(o.sectorSize);
  Console console(o.yes ? Console::ConfirmPolicy::AlwaysOk : Console::ConfirmPolicy::Ask);
  DriveState s;
  const Status loaded = LoadFirstDrive(s, opener, DriveMap::FromPaths(o.paths));
  console.AskAbout(ImageDriveLine(s));
  if (!loaded) console.Error(loaded.failure());
  return RepairLoadedDrive(s, opener, console, !loaded);
}

int UndoCommand(const Options& o) {
  if (o.paths.size() != 2) return Usage("undo takes FILE and PATH");
  if (o.marginGiven || o.moveBackupToEnd) return Usage("undo takes no --margin nor --move-backup-to-end");
  SystemDriveOpener opener(o.sectorSize);
  Console console(o.yes ? Console::ConfirmPolicy::AlwaysOk : Console::ConfirmPolicy::Ask);
  DriveState s;
  const Status loaded = LoadFirstDrive(s, opener, DriveMap::FromPaths({o.paths[1]}));
  console.AskAbout(ImageDriveLine(s));
  if (!loaded) {
    console.Error(loaded.failure());
    // The undo goes on when the backup can rebuild the primary.
    if (s.load != LoadState::GptPrimaryBroken) return kExitError;
    TellLoadNotices(s, opener, o);
  }
  return UndoLoadedDrive(s, opener, console, o.paths[0], !loaded);
}

}  // namespace

int main(int argc, char** argv) {
  // Every message reaches standard error whole, interrupted or not.
  DescriptorOutput errors(std::cerr, STDERR_FILENO);
  // A reader that goes away early (`| head -1`) must not end the program in
  // the middle of a tidy or hide its outcome: writes to it just fail.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return Usage("no command given");
  Result<Options> parsed = ParseArguments(argc, argv);
  if (!parsed) return Usage(parsed.failure().Text());
  const Options& o = parsed.value();
  if (o.answer == CommandLine::Answer::Help) return Answer(kUsage);
  if (o.answer == CommandLine::Answer::Version) return Answer(text::kVersionLine);
  if (o.json && o.command != "report" && o.command != "plan" && o.command != "list")
    return Usage("--json goes with list, report and plan");
  if ((o.backupGiven || o.noBackup) && o.command != "tidy") return Usage("--backup and --no-backup go with tidy");
  // A wait for another program's lock is told as it begins.
  WaitLine waits;
  SetWaitListener(&waits);
  // Lost output is an error; after a write to the drive its outcome stays the status.
  StandardOutput out;
  if (o.command == "list") return out.Finish(List(o));
  if (o.command == "report") return out.Finish(Report(o));
  if (o.command == "plan") return out.Finish(Plan(o));
  if (o.command == "tidy") return out.Finish(Tidy(o), true);
  if (o.command == "repair") return out.Finish(Repair(o), true);
  if (o.command == "undo") return out.Finish(UndoCommand(o), true);
  return Usage("unknown command " + o.command);
}
