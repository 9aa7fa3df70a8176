// quillet-cli as a user of sfdisk and sgdisk expects it: text from the disk
// cannot drive the terminal, lost output is an error, refusals say why, the
// JSON carries the ids sgdisk shows, and the plan's words name what happens.
// The images are made by sgdisk, the peer a user would reach for.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli_cases.h"
#include "json_text.h"
#include "res/messages.h"
#include "temp_folder.h"

namespace quillet::test {
namespace {

using nlohmann::json;

// A sparse image of `sectors` 512-byte sectors laid out by `sgdisk ARGS`.
std::string SgdiskImage(const std::string& name, uint64_t sectors, const std::string& args) {
  // A folder of this process's own: the same case may run at once in
  // another build on the machine.
  static const TempFolder folder;
  // Both path and args reach the shell unquoted. That lets args carry shell syntax such as a
  // printf substitution, but name must hold no spaces or special characters.
  const std::string path = folder.Path() + "/" + name;
  // Removing the file first matters because several cases reuse a name: truncate alone would keep
  // the old contents, and with them the old table. The && chain makes a failure of any command
  // show in the status.
  EXPECT_EQ(Shell("rm -f " + path + " && truncate -s " + std::to_string(sectors * 512) + " " + path + " && sgdisk " +
                  args + " " + path + " >/dev/null"),
            0);
  return path;
}

// Standard output to /dev/full; what the run said on standard error.
CommandResult ToFullDevice(const std::vector<std::string>& args) {
  // The arguments are wrapped in single quotes without escaping, so none may contain one; Quoted
  // further down handles that case.
  std::string line = std::string("'") + QUILLET_CLI + "'";
  for (const std::string& a : args) line += " '" + a + "'";
  // The order of the redirections counts. Standard error is first pointed at the captured output,
  // then standard output alone goes to /dev/full, so the messages arrive in the result's out.
  // Standard input is empty, so no prompt can be answered.
  return RunCommand({"sh", "-c", line + " 2>&1 >/dev/full </dev/null"});
}

TEST(CliConventions, NamesFromTheDiskAreEscapedOnEveryConsoleLine) {
  const std::string name = "a\x1b[31m\"q\nz";
  // The raw string passes the backslashes on to printf untouched. The z after the line feed is
  // needed, because the shell's $(...) drops line feeds at the end of what it captures.
  const std::string img = SgdiskImage(
      "escape.img", 614400, R"x(-n 1:2048:+100M -t 1:ef00 -c 1:"$(printf 'a\033[31m"q\nz')" -n 2:0:+100M -t 2:0700)x");
  // Control bytes are shown as \x and two hex digits, while the quote, being printable, stays as
  // it is.
  const std::string shown = "a\\x1b[31m\"q\\x0az";
  for (const auto& args : std::vector<std::vector<std::string>>{{"report", img}, {"plan", "--margin", "0", img}}) {
    SCOPED_TRACE(args[0]);
    const CommandResult r = Cli(args);
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // The name's line feed fakes no line: every line is one the program wrote.
    EXPECT_EQ(r.out.find("\nz"), std::string::npos) << r.out;
  }
  // JSON keeps the name as stored.
  EXPECT_EQ(ParsedJson(Cli({"report", "--json", img}).out)["partitions"][0]["name"], name);
}

TEST(CliConventions, LostStandardOutputIsAnError) {
  const std::string img = SgdiskImage("full.img", 819200, "-n 1:2048:+100M -t 1:0700 -n 2:0:+50M -t 2:ef00");
  const std::string lost =
      std::string(text::kCaptionError) + ": " + text::kStdoutWriteFailed + "\nNo space left on device\n";
  // All cases share one image. The tidy comes last because it runs with --yes and may change the
  // layout the others read.
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"list", img}, 1},
      {{"list", "--json", img}, 1},
      {{"report", img}, 1},
      {{"report", "--json", img}, 1},
      {{"plan", "--margin", "0", img}, 1},
      {{"plan", "--json", "--margin", "0", img}, 1},
      // The tidy's own status stays; the line is added.
      {{"tidy", "--yes", "--margin", "0", img}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args[1] == "--json" ? " --json" : ""));
    const CommandResult r = ToFullDevice(c.args);
    // The expected status is 1 where the output was the whole purpose of the run, and 0 for the
    // tidy, whose work on the drive is done even if its report is lost.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(lost), std::string::npos) << r.out;
  }
}

TEST(CliConventions, RefusalsSayWhy) {
  const std::string img = SgdiskImage("why.img", 819200, "-n 1:2048:+100M -t 1:0700 -n 2:0:+50M -t 2:ef00");
  const CommandResult tidy = Cli({"tidy", "--margin", "0", img});
  EXPECT_EQ(tidy.exitCode, 4);
  EXPECT_NE(tidy.err.find(text::kNoTerminalAnswer), std::string::npos) << tidy.err;
  // The message itself has to name the option that gets past the refusal; the check before it
  // would pass with any wording.
  EXPECT_NE(std::string(text::kNoTerminalAnswer).find("--yes"), std::string::npos);

  // An existing directory fails for another reason than a missing path, so the comparison below
  // shows that each path gets its own reason, in the order given.
  const std::string dir = ::testing::TempDir();
  const CommandResult list = Cli({"list", "/nonexistent-drive", dir});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err, std::string(text::kCaptionError) + ": " + text::kNoDriveOpened +
                          "\n/nonexistent-drive: No such file or directory\n" + dir + ": Is a directory\n");

  // Every option has a line of its own under "options:".
  const std::string help = Cli({"--help"}).out;
  // Searching from this heading on keeps a mention in the usage lines from counting, and the line
  // feed and indent in each piece tie the option to the start of its line. Without the heading,
  // find returns npos and substr throws, which fails the test.
  const std::string options = help.substr(help.find("options:\n"));
  for (const char* option : {"\n  --sector-size N ", "\n  --margin MB ", "\n  --move-backup-to-end ", "\n  --json ",
                             "\n  --yes ", "\n  --help, -h ", "\n  --version ", "99 MiB"})
    EXPECT_NE(options.find(option), std::string::npos) << option << " in:\n" << help;
}

// The number after `label` in `text`, as sgdisk prints it.
std::string After(const std::string& text, const std::string& label) {
  // label is used as a regular expression, so callers escape its parentheses. The captured class
  // covers both GUIDs and bare hex flags and stops at the first other character.
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, std::regex(label + " *([0-9A-Fa-f-]+)"))) << label << " in:\n" << text;
  // EXPECT_TRUE lets the function go on after a failed search, so an empty match has to be caught
  // before its group is read.
  return m.empty() ? "" : m[1].str();
}

TEST(CliConventions, JsonIdsAreWhatSgdiskShows) {
  // Partition 3 is made before 2 and each takes free space left at the time, so the order on the
  // drive is 1, 3, 2 and differs from the order of the numbers.
  const std::string img = SgdiskImage("ids.img", 819200,
                                      "-n 1:2048:+100M -t 1:ef00 -A 1:set:0 -n 3:0:+100M -t 3:0700 -A 3:set:63 "
                                      "-A 3:set:60 -n 2:0:+20M -t 2:2700 -c 2:recovery");
  const json report = ParsedJson(Cli({"report", "--json", img}).out);
  EXPECT_EQ(report["diskGuid"], After(ShellOutput("sgdisk -p " + img), "Disk identifier \\(GUID\\):"));
  ASSERT_EQ(report["partitions"].size(), 3u);
  for (const json& p : report["partitions"]) {
    const int number = p["partitionNumber"];
    SCOPED_TRACE(number);
    // Slots count from 0 and sgdisk's numbers from 1.
    EXPECT_EQ(number, p["slot"].get<int>() + 1);
    const std::string info = ShellOutput("sgdisk -i " + std::to_string(number) + " " + img);
    EXPECT_EQ(p["uniqueGuid"], After(info, "Partition unique GUID:"));
    // Compared as text, so the JSON must use the same digit count and letter case as sgdisk and
    // add only the 0x.
    EXPECT_EQ(p["attributes"], "0x" + After(info, "Attribute flags:"));
  }
  // Bits 63 and 60 give 0x8000000000000000 + 0x1000000000000000. They were set on partition 3, so
  // index 2 also shows that the report goes by slot, not by place on the drive.
  EXPECT_EQ(report["partitions"][2]["attributes"], "0x9000000000000000");
  // Every key the report had before stays.
  for (const char* key : {"path", "sectorSize", "totalSectors", "format", "partitions", "tidyOffered", "firstUsableLba",
                          "lastUsableLba", "backupLba", "lastLba"})
    EXPECT_TRUE(report.contains(key)) << key;

  const json list = ParsedJson(Cli({"list", "--json", img}).out);
  ASSERT_EQ(list.size(), 1u);
  // The whole object is compared, so an extra key fails as surely as a missing one. The size is
  // 819200 * 512 = 419430400 bytes.
  EXPECT_EQ(list[0], (json{{"drive", "phy0"},
                           {"path", img},
                           {"imageFormat", "raw"},
                           {"sectorSize", 512},
                           {"totalSectors", 819200},
                           {"sizeBytes", 819200ull * 512}}));
}

TEST(CliConventions, PlanJsonHasEveryKeyOnEveryDrive) {
  const std::string offered = SgdiskImage("offered.img", 819200, "-n 1:2048:+100M -t 1:0700 -n 2:0:+50M -t 2:ef00");
  const std::string linux = SgdiskImage("linux.img", 819200, "-n 1:2048:+100M -t 1:8300");
  const json a = ParsedJson(Cli({"plan", "--json", "--margin", "0", offered}).out);
  const json b = ParsedJson(Cli({"plan", "--json", "--margin", "0", linux}).out);
  std::vector<std::string> keysA, keysB;
  for (const auto& [k, v] : a.items()) keysA.push_back(k);
  for (const auto& [k, v] : b.items()) keysB.push_back(k);
  // nlohmann::json keeps object keys sorted, so this compares which keys exist, not the order they
  // were written in.
  EXPECT_EQ(keysA, keysB);
  // Where no plan is made, values turn null or zero but their keys stay, so a script can read them
  // without testing for each.
  EXPECT_EQ(b["marginSectors"], nullptr);
  EXPECT_EQ(b["room"], (json{{"first", 0}, {"last", 0}, {"sectors", 0}}));
  // Makes sure the first drive really has a plan; otherwise two empty plans could agree on their
  // keys and prove little.
  ASSERT_EQ(a["moves"].size(), 1u);
}

// The plan's words: a partition already in place stays, no room at all is
// named as such, and a need above the room never reads as equal to it.
struct KeptCase {
  // Also becomes the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  uint64_t sectors;
  std::string sgdisk;
  // The number in front is the slot, one less than sgdisk's: partition 2 appears as 1.
  std::string line;
  // The reason as the JSON spells it, for the same partition the console line describes.
  const char* reasonWord;
};
// Names the case in ctest's listing.
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.label; }

// In the last case partition 2 runs from 206847 to 514047, which is 307201 sectors, one more than
// the 307200 in 150 MiB. The need is therefore rounded up to 151 while the room reads 150. Its -a
// 1 lets sgdisk start a partition at 206847, which is not a multiple of 2048.
const KeptCase kKeptCases[] = {
    {"EspAlreadyAt1MiB", 819200, "-n 2:2048:+100M -t 2:ef00 -n 1:0:+100M -t 1:0700",
     std::string("移動しない: 1:EFIシステムパーティション「」 ") + text::kKeptInPlace, "inPlace"},
    {"NoRoomAtTheEnd", 614400, "-n 1:2048:+100M -t 1:0700 -n 2:0:+50M -t 2:ef00 -n 3:0:0 -t 3:2700",
     std::string("移動しない: 2:Windows OEMパーティション「」 ") + text::kKeptNoRoom, "noRoom"},
    // Room exactly 150 MiB, need one sector more.
    {"NeedOneSectorOverTheRoom", 514048 + 307200 + 34, "-a 1 -n 1:2048:206846 -t 1:0700 -n 2:206847:514047 -t 2:2700",
     "移動しない: 1:Windows OEMパーティション「」 空き領域が足りません（必要 151 MiB、空き 150 MiB）。",
     "roomTooSmall"},
};

class PlanWords : public ::testing::TestWithParam<KeptCase> {};

TEST_P(PlanWords, NameWhatHappens) {
  const KeptCase& c = GetParam();
  // The cases can share a file name because SgdiskImage deletes the old image first and each
  // process has its own folder.
  const std::string img = SgdiskImage("words.img", c.sectors, c.sgdisk);
  const std::string text = Cli({"plan", "--margin", "0", img}).out;
  EXPECT_NE(text.find(c.line + "\n"), std::string::npos) << text;
  // The colon directly after the word keeps this from matching the line for a partition that
  // stays, which has more characters before its colon.
  EXPECT_EQ(text.find("移動: "), std::string::npos) << text;
  const json plan = ParsedJson(Cli({"plan", "--json", "--margin", "0", img}).out);
  EXPECT_EQ(plan["moves"].size(), 0u);
  bool named = false;
  // One match is enough, since a plan can keep several partitions for different reasons.
  for (const json& k : plan["kept"]) named = named || k["reason"] == c.reasonWord;
  EXPECT_TRUE(named) << plan.dump(2);
}

INSTANTIATE_TEST_SUITE_P(CliConventions, PlanWords, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A command line as a user or a script types it, with no display in the
// environment: its exit status and which stream its text goes to. A
// status of -1 is a crash (an abort shows as 134 in a shell).
enum class Program { Cli, Dialog };
enum class Stream { Out, Err };
// One run of either program. The piece need only occur somewhere in the expected stream, but the
// other stream must be wholly empty, so a stray warning fails the case too.
struct ConventionCase {
  const char* label;
  Program program;
  std::vector<std::string> args;
  bool toFullDevice;  // standard output to /dev/full
  int exitCode;
  Stream stream;      // where the text goes; the other stream stays empty
  std::string piece;  // found in it
};

// These strings must stay above kConventionCases: objects at namespace scope in one file are
// initialized from top to bottom, and the table copies their contents.
const std::string kUsageLine = "usage: quillet-cli list [--json] [PATH...]\n";
const std::string kDialogUsage = "usage: quillet [--sector-size N] [PATH...]\n";
const std::string kVersionText = "Quillet " QUILLET_VERSION "\n";
// Ends before the system's reason, so a case can add that reason or leave it unchecked.
const std::string kLost = std::string(text::kCaptionError) + ": " + text::kStdoutWriteFailed + "\n";
// Does not exist, so a usage error that exits with 2 must have been found before the drive was
// tried; a valid list command on the same path exits with 1.
const std::string kMissingImage = "/nonexistent/quillet-disk.img";

// The cases fix that arguments are read from left to right and the first decisive one wins: plan
// -h --bogus shows the help with status 0, while plan --bogus -h is refused with 2. After -- a
// word is a path, so --help there fails as a drive, with 1. Margins must be plain numbers from 0
// to 100, which rules out 05 as well as 101.
const ConventionCase kConventionCases[] = {
    {"CliUnknownCommand", Program::Cli, {"--bogus"}, false, 2, Stream::Err, "quillet-cli: unknown command --bogus\n"},
    {"CliMarginNotANumber",
     Program::Cli,
     {"plan", "--margin", "abc", kMissingImage},
     false,
     2,
     Stream::Err,
     "quillet-cli: bad margin: abc (0 to 100)\n" + kUsageLine},
    {"CliMarginOverTheRange",
     Program::Cli,
     {"tidy", "--yes", "--margin", "101", kMissingImage},
     false,
     2,
     Stream::Err,
     "quillet-cli: bad margin: 101 (0 to 100)\n"},
    {"CliMarginLeadingZero",
     Program::Cli,
     {"plan", "--margin", "05", kMissingImage},
     false,
     2,
     Stream::Err,
     "quillet-cli: bad margin: 05 (0 to 100)\n"},
    {"CliHelp", Program::Cli, {"--help"}, false, 0, Stream::Out, kUsageLine},
    {"CliHelpAfterACommand", Program::Cli, {"report", "--help"}, false, 0, Stream::Out, kUsageLine},
    {"CliHelpBeforeAnUnknownOption", Program::Cli, {"plan", "-h", "--bogus"}, false, 0, Stream::Out, kUsageLine},
    {"CliUnknownOptionBeforeHelp",
     Program::Cli,
     {"plan", "--bogus", "-h"},
     false,
     2,
     Stream::Err,
     "quillet-cli: unknown option --bogus\n"},
    {"CliVersion", Program::Cli, {"--version"}, false, 0, Stream::Out, kVersionText},
    {"CliVersionAfterACommand", Program::Cli, {"report", "--version"}, false, 0, Stream::Out, kVersionText},
    {"CliVersionAmongOptions",
     Program::Cli,
     {"plan", "--margin", "1", kMissingImage, "--version", "--help"},
     false,
     0,
     Stream::Out,
     kVersionText},
    {"CliHelpAfterTheEndOfOptionsIsAPath", Program::Cli, {"report", "--", "--help"}, false, 1, Stream::Err, "--help"},
    {"CliHelpLost", Program::Cli, {"--help"}, true, 1, Stream::Err, kLost + "No space left on device\n"},
    {"CliHelpAfterACommandLost", Program::Cli, {"plan", "--help"}, true, 1, Stream::Err, kLost},
    {"CliVersionLost", Program::Cli, {"--version"}, true, 1, Stream::Err, kLost},
    {"CliListJsonWithNoDrive",
     Program::Cli,
     {"list", "--json", kMissingImage},
     false,
     1,
     Stream::Err,
     std::string(text::kCaptionError) + ": " + text::kNoDriveOpened + "\n"},
    {"DialogUnknownOption",
     Program::Dialog,
     {"--bogus"},
     false,
     2,
     Stream::Err,
     "quillet: unknown option --bogus\n" + kDialogUsage},
    {"DialogBadSectorSize",
     Program::Dialog,
     {"--sector-size", "4k", kMissingImage},
     false,
     2,
     Stream::Err,
     "quillet: bad sector size: 4k\n" + kDialogUsage},
    {"DialogWithoutDisplay",
     Program::Dialog,
     {kMissingImage},
     false,
     1,
     Stream::Err,
     "quillet: no display could be opened for the dialog (DISPLAY unset, WAYLAND_DISPLAY unset)\n"},
    {"DialogHelpAfterAPath", Program::Dialog, {kMissingImage, "--help"}, false, 0, Stream::Out, kDialogUsage},
    {"DialogVersionAfterAnOption",
     Program::Dialog,
     {"--sector-size", "4096", "--version"},
     false,
     0,
     Stream::Out,
     kVersionText},
    {"DialogHelpLost", Program::Dialog, {"--help"}, true, 1, Stream::Err, kLost + "No space left on device\n"},
    {"DialogVersionLost", Program::Dialog, {"--version"}, true, 1, Stream::Err, kLost},
};

// Single-quoted for sh.
std::string Quoted(const std::string& word) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes the string, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'. An empty word still yields '' and so stays an
  // argument.
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

#ifdef QUILLET_DIALOG
constexpr const char* kDialog = QUILLET_DIALOG;
#else
// Null marks a build without the dialog; users of kDialog have to test for it before running
// anything.
constexpr const char* kDialog = nullptr;
#endif

CommandResult RunWithoutDisplay(const char* program, const std::vector<std::string>& args, bool toFullDevice) {
  // QT_QPA_PLATFORM goes as well, since a value such as offscreen would let a Qt program start
  // without a display and spoil the case that expects a refusal.
  std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quoted(program);
  for (const std::string& arg : args) line += " " + Quoted(arg);
  // Unlike ToFullDevice, standard error is not merged here, so the two streams can be judged
  // apart.
  if (toFullDevice) line += " >/dev/full";
  return RunCommand({"sh", "-c", line + " </dev/null"});
}

class CommandLineConventions : public ::testing::TestWithParam<ConventionCase> {};

TEST_P(CommandLineConventions, StatusAndStream) {
  const ConventionCase& c = GetParam();
  const char* program = c.program == Program::Cli ? QUILLET_CLI : kDialog;
  // Skipped rather than passed, so the listing shows that the dialog's cases did not run.
  if (!program) GTEST_SKIP() << "built without the dialog";
  const CommandResult r = RunWithoutDisplay(program, c.args, c.toFullDevice);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  const std::string& shown = c.stream == Stream::Out ? r.out : r.err;
  EXPECT_NE(shown.find(c.piece), std::string::npos) << shown;
  // With output sent to /dev/full nothing is captured from it, so in those cases this holds by
  // itself and the status and message carry the test.
  EXPECT_EQ(c.stream == Stream::Out ? r.err : r.out, "");
}

INSTANTIATE_TEST_SUITE_P(CliConventions, CommandLineConventions, ::testing::ValuesIn(kConventionCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Both programs' help fits a terminal of 80 columns.
TEST(CliConventions, HelpFitsEightyColumns) {
  for (const char* program : {QUILLET_CLI, kDialog}) {
    if (!program) continue;
    SCOPED_TRACE(program);
    const CommandResult r = RunWithoutDisplay(program, {"--help"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    // size counts bytes, which equals columns for ASCII text; a character of several bytes would
    // use up more of the limit than its width.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

}  // namespace
}  // namespace quillet::test
