// quillet --help, -h and --version: answered on standard output by the real
// program with no display to open and, when the tests run as root, as an
// ordinary user, so that neither Qt nor pkexec can be what answers.
#include "ui/qt/start_answer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "res/messages.h"
#include "run_command.h"

namespace quillet::test {
namespace {

// The program run with no display in its environment and, from root, as
// nobody: without paths it would otherwise start itself through pkexec.
CommandResult RunWithoutDisplay(const char* program, const std::string& arg) {
  std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
  if (::geteuid() == 0) argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  argv.insert(argv.end(), {program, arg});
  return RunCommand(argv);
}

TEST(StartAnswer, HelpAndVersionWithoutDisplayOrRoot) {
  const CommandResult cliVersion = RunCommand({QUILLET_CLI, "--version"});
  ASSERT_EQ(cliVersion.exitCode, 0);
  ASSERT_EQ(cliVersion.out, "Quillet " QUILLET_PROJECT_VERSION "\n");
  const struct {
    const char* arg;
    std::string out;
  } cases[] = {{"--help", kStartHelp}, {"-h", kStartHelp}, {"--version", cliVersion.out}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const CommandResult r = RunWithoutDisplay(QUILLET_DIALOG, c.arg);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Wherever they come before "--" the first of them wins, as the shared
// rules have it; an argument refused before them, the value of an option
// and anything after "--" are no answer.
TEST(StartAnswer, WhereverTheyComeBeforeTheEndOfOptions) {
  const std::string version = text::kVersionLine;
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> answer;
  } cases[] = {{{}, std::nullopt},
               {{"disk.img"}, std::nullopt},
               {{"--help", "disk.img"}, kStartHelp},
               {{"disk.img", "-h"}, kStartHelp},
               {{"--version", "--version"}, version},
               {{"--version", "--help"}, version},
               {{"--sector-size", "4096", "disk.img", "--help"}, kStartHelp},
               {{"--help", "--bogus"}, kStartHelp},
               {{"--bogus", "--help"}, std::nullopt},
               {{"--sector-size", "--help"}, std::nullopt},
               {{"--", "--help"}, std::nullopt},
               {{"--sector-size", "4096"}, std::nullopt},
               {{"--HELP"}, std::nullopt},
               {{"-help"}, std::nullopt},
               {{"-v"}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(StartAnswer(c.args), c.answer);
  }
}

}  // namespace
}  // namespace quillet::test
