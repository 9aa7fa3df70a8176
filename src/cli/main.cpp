// quillet-cli: the partition report and the tidy from a terminal, for rescue
// shells and scripts.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/console_services.h"
#include "common/text.h"
#include "drive/drive_map.h"
#include "drive/posix_drive.h"
#include "inspect/backup_gpt_check.h"
#include "res/messages.h"
#include "ui/command_line.h"
#include "ui/control_ids.h"
#include "ui/dialog_core.h"

namespace {

using namespace quillet;

enum Exit {
  kExitOk = 0,
  kExitError = 1,
  kExitUsage = 2,
  kExitNothingMoved = 3,
  kExitCancelled = 4,
  kExitTableChanged = 5,  // failed after the table on the drive was rewritten
};

// What the table on the drive says after a failed tidy that rewrote it.
const char* TableLine(TableAfterFailure table) {
  switch (table) {
    case TableAfterFailure::Intermediate:
      return text::kTableIntermediate;
    case TableAfterFailure::PrimaryNew:
      return text::kTablePrimaryNew;
    case TableAfterFailure::PrimaryUncertain:
      return text::kTablePrimaryUncertain;
    case TableAfterFailure::Unchanged:
      break;
  }
  return nullptr;
}

constexpr const char* kUsage =
    "usage: quillet-cli list [PATH...]\n"
    "       quillet-cli report [--sector-size N] PATH\n"
    "       quillet-cli tidy [--sector-size N] --margin MB [--yes] PATH\n"
    "       quillet-cli --version\n"
    "--sector-size applies to image files (default 512); a block device reports its own.\n";

int Usage(const std::string& problem) {
  std::cerr << "quillet-cli: " << problem << "\n" << kUsage;
  return kExitUsage;
}

// The command, then the options and paths by the rules both programs share.
struct Options : CommandLine {
  std::string command;
};

// Parses the arguments; an empty string on success, else the problem.
std::string ParseArguments(int argc, char** argv, Options& o) {
  if (argc < 2) return "no command given";
  o.command = argv[1];
  return ParseCommandLine(std::vector<std::string>(argv + 2, argv + argc), kCliOptions, o);
}

void PrintReport(ConsoleServices& ui) {
  const std::string count = ui.ControlText(kIdSectorCount);
  if (!count.empty()) std::cout << "全セクタ数 " << count << "\n";
  std::string report = ui.ControlText(kIdReport);
  for (size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
  std::cout << report << std::flush;
}

bool ShowedCaption(const ConsoleServices& ui, const char* caption) {
  for (const auto& c : ui.Captions())
    if (c == caption) return true;
  return false;
}

int List(const Options& o) {
  const DriveMap map = o.paths.empty() ? DriveMap::FromSystem() : DriveMap::FromPaths(o.paths);
  PosixDriveOpener opener(o.sectorSize);
  for (int n = 0; n < DriveMap::kMaxDrives; ++n) {
    const std::string path = map.PathFor(n);
    if (opener.Open(path, OpenMode::Read)) std::cout << "phy" << n << "\t" << path << "\n";
  }
  return kExitOk;
}

int Report(const Options& o) {
  if (o.paths.size() != 1) return Usage("report takes one PATH");
  PosixDriveOpener opener(o.sectorSize);
  ConsoleServices ui(ConsoleServices::ConfirmPolicy::Ask, opener);
  DialogCore core(ui, opener, DriveMap::FromPaths(o.paths));
  core.OnInitDialog();
  PrintReport(ui);
  // A line of its own on standard error; the report on standard output stays as it is.
  if (const auto backup = CheckLoadedBackupGpt(opener, core.State()))
    if (const char* line = BackupGptText(*backup)) std::cerr << line << "\n";
  return ShowedCaption(ui, text::kCaptionError) ? kExitError : kExitOk;
}

int Tidy(const Options& o) {
  if (o.paths.size() != 1) return Usage("tidy takes one PATH");
  if (!o.marginGiven) return Usage("tidy needs --margin MB");
  PosixDriveOpener opener(o.sectorSize);
  ConsoleServices ui(o.yes ? ConsoleServices::ConfirmPolicy::AlwaysOk : ConsoleServices::ConfirmPolicy::Ask, opener);
  DialogCore core(ui, opener, DriveMap::FromPaths(o.paths));
  core.OnInitDialog();
  if (ShowedCaption(ui, text::kCaptionError)) return kExitError;
  if (!ui.IsControlEnabled(kIdTidy)) {
    // What a user of the dialog can do with the button disabled: nothing.
    ui.ShowMessage(text::kNothingChanged, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
    return kExitNothingMoved;
  }
  ui.SetControlText(kIdMarginList, o.margin);
  core.OnTidy();
  int status = kExitOk;
  // The tidy's own outcome decides: after a good rewrite the drive is loaded
  // again, and an Error from that load is shown but changes nothing done.
  if (core.State().rebootPending) {
    PrintReport(ui);
  } else if (const char* line = TableLine(core.State().tableAfterFailure)) {
    std::cerr << line << "\n";
    status = kExitTableChanged;
  } else if (ShowedCaption(ui, text::kCaptionError)) {
    status = kExitError;
  } else if (ShowedCaption(ui, text::kCaptionWarning)) {
    status = kExitNothingMoved;
  } else if (ui.Cancelled()) {
    status = kExitCancelled;
  }
  core.OnDestroy();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away early (`| head -1`) must not end the program in
  // the middle of a tidy or hide its outcome: writes to it just fail.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "Quillet " << text::kVersion << "\n";
    return kExitOk;
  }
  Options o;
  if (const std::string problem = ParseArguments(argc, argv, o); !problem.empty()) return Usage(problem);
  if (o.command == "list") return List(o);
  if (o.command == "report") return Report(o);
  if (o.command == "tidy") return Tidy(o);
  return Usage("unknown command " + o.command);
}
