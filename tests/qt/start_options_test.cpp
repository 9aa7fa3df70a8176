// The dialog's command line against the table quillet-cli runs too
// (tests/cli_test.cpp), through ParseStartOptions as main() calls it.
#include "ui/qt/start_options.h"

#include <gtest/gtest.h>

#include "command_line_cases.h"

namespace quillet::test {
namespace {

const std::string kImage = "/images/disk.img";  // only parsed, never opened

// The text of a refusal, as the dialog shows it; empty when parsed.
std::string ProblemOf(const Result<StartOptions>& o) { return o ? std::string() : o.failure().Text(); }

QStringList ToQt(const std::vector<std::string>& args) {
  QStringList out;
  for (const std::string& arg : args) out << QString::fromStdString(arg);
  return out;
}

TEST(StartOptions, SharedCommandLineRules) {
  for (const CommandLineCase& c : CommandLineCases()) {
    SCOPED_TRACE(c.label);
    const Result<StartOptions> o = ParseStartOptions(ToQt(WithImage(c.args, kImage)));
    EXPECT_EQ(ProblemOf(o), c.problem);
    if (!c.problem.empty() || !o) continue;
    EXPECT_EQ(o.value().sectorSize, c.sectorSize);
    EXPECT_EQ(o.value().paths, std::vector<std::string>{c.path == kImageArg ? kImage : c.path});
  }
}

// The dialog opens no drive, or several at once; quillet-cli's table names one.
TEST(StartOptions, NoPathOrSeveral) {
  const Result<StartOptions> none = ParseStartOptions({});
  ASSERT_TRUE(none) << ProblemOf(none);
  EXPECT_TRUE(none.value().paths.empty());
  EXPECT_EQ(none.value().sectorSize, 512u);
  const Result<StartOptions> two = ParseStartOptions({"a.img", "--sector-size", "4096", "/dev/sdb"});
  ASSERT_TRUE(two) << ProblemOf(two);
  EXPECT_EQ(two.value().paths, (std::vector<std::string>{"a.img", "/dev/sdb"}));
  EXPECT_EQ(two.value().sectorSize, 4096u);
}

// quillet-cli's own options are not the dialog's.
TEST(StartOptions, RefusesTheOptionsOnlyQuilletCliTakes) {
  for (const char* option : {"--margin", "--yes"}) {
    EXPECT_EQ(ProblemOf(ParseStartOptions({option, "1", "a.img"})), std::string("unknown option ") + option);
  }
}

}  // namespace
}  // namespace quillet::test
