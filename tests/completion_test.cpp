// quillet-cli's bash completion, run in bash as bash-completion runs it:
// the script sourced, COMP_WORDS and COMP_CWORD set, the function called,
// COMPREPLY read back. Paths complete in a folder holding an image file, a
// name with a blank, a name starting with '-', a folder and a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_command.h"

namespace quillet::test {
namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

// Gives each test a temporary folder of its own, filled before the test body and removed after it.
// Complete starts a new bash in that folder for every command line, so words can name the entries
// by relative path and no shell state carries over from one case to the next. The expected replies
// depend on the entries made in SetUp: a new file or folder there changes them too.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so it needs a buffer it may change. dir_ is set
    // only after it succeeds: TearDown runs even when SetUp fails and must not be handed the bare
    // template.
    std::string dir = (fs::temp_directory_path() / "quillet-completion-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before bash looks at them.
    for (const char* name : {"disk.img", "my disk.img", "-odd.img"}) std::ofstream(dir_ / name).put('x');
    fs::create_directory(dir_ / "images");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // COMPREPLY for the command line `words` whose last word is the one being
  // completed, in the order bash shows it: sorted unless the script asked
  // for `compopt -o nosort` (compopt itself works only inside a real
  // completion, so a stand-in records what was asked).
  Words Complete(const Words& words) const {
    // The "bash" after the script text becomes $0, the folder $1 and the completion script $2.
    // After "shift 2" only the words are left, each still one argument, so blanks and an empty
    // last word survive. For {"quillet-cli", "plan", "my"} $# is 3 and COMP_CWORD 2, the index of
    // "my".
    Words argv = {
        "bash",
        "--norc",
        "-c",
        "compopt() { [[ \" $* \" == *' -o nosort '* ]] && nosort=1; return 0; };"
        " cd \"$1\" && source \"$2\" && shift 2 && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) &&"
        " _quillet_cli; echo \"${nosort:-sort}\"; for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
        "bash",
        dir_.string(),
        QUILLET_COMPLETION};
    argv.insert(argv.end(), words.begin(), words.end());
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The exit status is that of the printing loop at the end, so a failed cd or source shows as
    // text on stderr instead.
    EXPECT_EQ(r.err, "");
    Words reply;
    std::istringstream lines(r.out);
    std::string order;
    std::getline(lines, order);
    for (std::string line; std::getline(lines, line);) reply.push_back(line);
    // Sorts by byte value, so expected replies must be written that way: "--version" before "-h",
    // "-h" before "list". The margins come back unsorted, or "10" would stand before "2".
    if (order == "sort") std::sort(reply.begin(), reply.end());
    return reply;
  }

  fs::path dir_;
};

// An empty last word stands for a cursor after a blank, where a new word begins. Replies are
// compared whole, so an extra candidate or another order fails as well as a missing one.
TEST_F(Completion, CommandsOptionsValuesAndPaths) {
  const Words files = {"disk.img", "images", "my disk.img"};
  const struct {
    const char* label;
    Words words;
    Words reply;
  } cases[] = {
      {"commands",
       {"quillet-cli", ""},
       {"--help", "--version", "-h", "list", "plan", "repair", "report", "tidy", "undo"}},
      {"a command begun", {"quillet-cli", "p"}, {"plan"}},
      {"--version begun", {"quillet-cli", "--v"}, {"--version"}},
      {"no command is a path", {"quillet-cli", "images/"}, {}},
      {"nothing after --help", {"quillet-cli", "--help", ""}, {}},
      {"nothing after an unknown command", {"quillet-cli", "show", ""}, {}},
      {"report's options", {"quillet-cli", "report", "-"}, {"--json", "--sector-size"}},
      {"plan's options",
       {"quillet-cli", "plan", "--"},
       {"--json", "--margin", "--move-backup-to-end", "--sector-size"}},
      {"tidy's options",
       {"quillet-cli", "tidy", "--"},
       {"--backup", "--margin", "--move-backup-to-end", "--no-backup", "--sector-size", "--yes"}},
      {"list's option", {"quillet-cli", "list", "-"}, {"--json"}},
      {"list --json, then paths", {"quillet-cli", "list", "--json", ""}, files},
      {"undo's options", {"quillet-cli", "undo", "--"}, {"--sector-size", "--yes"}},
      {"undo: FILE first", {"quillet-cli", "undo", "--yes", ""}, files},
      {"undo: PATH after FILE", {"quillet-cli", "undo", "table.gpt", "di"}, {"disk.img"}},
      {"undo: FILE and PATH named, options are left",
       {"quillet-cli", "undo", "table.gpt", "disk.img", ""},
       {"--sector-size", "--yes"}},
      {"--backup takes a file", {"quillet-cli", "tidy", "--backup", "my"}, {"my disk.img"}},
      {"--backup's FILE is no PATH", {"quillet-cli", "tidy", "--backup", "table.gpt", "d"}, {"disk.img"}},
      {"--backup leaves out --no-backup",
       {"quillet-cli", "tidy", "--backup", "table.gpt", "--"},
       {"--margin", "--move-backup-to-end", "--sector-size", "--yes"}},
      {"--no-backup leaves out --backup",
       {"quillet-cli", "tidy", "--no-backup", "--"},
       {"--margin", "--move-backup-to-end", "--sector-size", "--yes"}},
      {"repair's options", {"quillet-cli", "repair", "--"}, {"--sector-size", "--yes"}},
      {"an option begun", {"quillet-cli", "tidy", "--margin", "1", "--y"}, {"--yes"}},
      {"options given are not offered again",
       {"quillet-cli", "tidy", "--yes", "--margin", "2", "-"},
       {"--backup", "--move-backup-to-end", "--no-backup", "--sector-size"}},
      {"sector sizes", {"quillet-cli", "plan", "--sector-size", ""}, {"512", "4096"}},
      {"sector size begun", {"quillet-cli", "report", "--sector-size", "4"}, {"4096"}},
      {"margins", {"quillet-cli", "plan", "--margin", ""}, {"0", "1", "2", "5", "10", "99", "100"}},
      {"margin begun", {"quillet-cli", "tidy", "--margin", "1"}, {"1", "10", "100"}},
      {"an option as a value is the value", {"quillet-cli", "tidy", "--margin", "--margin", ""}, files},
      {"paths: files and folders, no FIFO nor '-' name", {"quillet-cli", "report", ""}, files},
      {"a path begun", {"quillet-cli", "report", "d"}, {"disk.img"}},
      {"a name with a blank", {"quillet-cli", "plan", "my"}, {"my disk.img"}},
      {"a path after an option's value", {"quillet-cli", "report", "--sector-size", "512", "di"}, {"disk.img"}},
      {"one PATH named: options are left", {"quillet-cli", "report", "disk.img", ""}, {"--json", "--sector-size"}},
      {"list takes many paths", {"quillet-cli", "list", "disk.img", ""}, files},
      {"after -- a '-' name is a path", {"quillet-cli", "report", "--", "-"}, {"-odd.img"}},
      {"after -- and a PATH nothing is left", {"quillet-cli", "report", "--", "-odd.img", ""}, {}},
      {"a character device is no drive", {"quillet-cli", "report", "/dev/nul"}, {}},
  };
  for (const auto& c : cases) {
    // Also labels the failures of the checks inside Complete, which could not tell by themselves
    // which case they belong to.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Complete(c.words), c.reply);
  }
}

// /dev offers block devices and the folders that may hold them, nothing else.
TEST_F(Completion, DevicesAreBlockDevices) {
  // What /dev holds differs between machines, so the test checks the kind of each path, not its
  // name. An empty reply would pass the loop unchecked and is ruled out first.
  const Words reply = Complete({"quillet-cli", "tidy", "/dev/"});
  EXPECT_FALSE(reply.empty());
  EXPECT_EQ(std::count(reply.begin(), reply.end(), "/dev/null"), 0);
  for (const std::string& path : reply) {
    // status follows symbolic links, so a link counts as what it points to. A path that does not
    // exist gets a type of its own, which fails the check below.
    const fs::file_status status = fs::status(path);
    EXPECT_TRUE(fs::is_block_file(status) || fs::is_directory(status)) << path;
  }
}

TEST_F(Completion, RegisteredForQuilletCli) {
  // "complete -p" prints the registration as a command. Comparing the whole line also pins that no
  // -o option is registered with the function.
  const CommandResult r =
      RunCommand({"bash", "--norc", "-c", "source \"$1\" && complete -p quillet-cli", "bash", QUILLET_COMPLETION});
  EXPECT_EQ(r.out, "complete -F _quillet_cli quillet-cli\n");
}

}  // namespace
}  // namespace quillet::test
