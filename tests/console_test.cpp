// quillet-cli's progress line, driven by a clock the test sets: how often it
// is redrawn, the figures it shows, and that it stays off a non-terminal.
#include "cli/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/progress_line.h"

namespace quillet::test {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr uint64_t kMiB = 1024 * 1024;

// Counted sectors (each copied and verified) for `mib` MiB of data.
uint64_t Counted(double mib, uint32_t sectorSize) { return uint64_t(mib * kMiB / sectorSize) * 2; }

struct Terminal {
  std::ostringstream out;
  TimePoint now{};
  ProgressLine line{&out, [this] { return now; }};

  size_t Draws() const {
    const std::string s = out.str();
    return size_t(std::count(s.begin(), s.end(), '\r'));
  }
  // The last line drawn, without its padding.
  std::string Last() const {
    const std::string s = out.str();
    std::string last = s.substr(s.rfind('\r') + 1);
    last.erase(last.find_last_not_of(" \n") + 1);
    return last;
  }
};

TEST(ProgressLine, RedrawsAtMostEvery100Milliseconds) {
  Terminal t;
  const uint64_t total = Counted(100, 512);
  t.line.Begin(512);
  t.line.Advance(2, total);
  EXPECT_EQ(t.Draws(), 1u) << "the first state is drawn at once";
  for (uint64_t done = 4; done < 2000; done += 2) {
    t.now += 49us;  // 1000 steps inside 49 ms
    t.line.Advance(done, total);
  }
  EXPECT_EQ(t.Draws(), 1u);
  t.now = TimePoint{} + 99ms;
  t.line.Advance(4000, total);
  EXPECT_EQ(t.Draws(), 1u);
  t.now = TimePoint{} + 100ms;
  t.line.Advance(4002, total);
  EXPECT_EQ(t.Draws(), 2u);
  EXPECT_EQ(t.Last(), "  1.0 / 100.0 MiB  9.8 MiB/s  残り 0:10");
  t.now += 1ms;
  t.line.Advance(total, total);
  EXPECT_EQ(t.Draws(), 3u) << "the final state is drawn however soon it comes";
  EXPECT_EQ(t.Last(), "  100.0 / 100.0 MiB  990.1 MiB/s  残り 0:00");
  t.line.End();
  EXPECT_EQ(t.Draws(), 3u);
  EXPECT_EQ(t.out.str().back(), '\n');
}

TEST(ProgressLine, EndDrawsTheLastStateHeldBack) {
  Terminal t;
  const uint64_t total = Counted(10, 4096);
  t.line.Begin(4096);
  t.line.Advance(2, total);
  t.now += 450ms;
  t.line.Advance(Counted(4.5, 4096), total);
  t.now += 50ms;
  t.line.Advance(Counted(5, 4096), total);  // a failed move: the run ends half-way
  EXPECT_EQ(t.Draws(), 2u);
  t.line.End();
  EXPECT_EQ(t.Draws(), 3u);
  EXPECT_EQ(t.Last(), "  5.0 / 10.0 MiB  10.0 MiB/s  残り 0:01");
  EXPECT_EQ(t.out.str().back(), '\n');
}

TEST(ProgressLine, Figures) {
  const struct {
    const char* label;
    uint32_t sectorSize;
    double doneMiB, totalMiB;
    std::chrono::milliseconds elapsed;
    std::string line;
  } cases[] = {
      {"mid-run", 512, 512, 2048, 6000ms, "  512.0 / 2048.0 MiB  85.3 MiB/s  残り 0:18"},
      {"4096-byte sectors", 4096, 512, 2048, 6000ms, "  512.0 / 2048.0 MiB  85.3 MiB/s  残り 0:18"},
      {"no time passed yet", 512, 0.5, 2048, 0ms, "  0.5 / 2048.0 MiB  -- MiB/s  残り --:--"},
      {"an hour and more left", 512, 1, 3666, 1000ms, "  1.0 / 3666.0 MiB  1.0 MiB/s  残り 1:01:05"},
      {"done", 512, 300, 300, 2500ms, "  300.0 / 300.0 MiB  120.0 MiB/s  残り 0:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Terminal t;
    t.line.Begin(c.sectorSize);
    t.now += c.elapsed;
    t.line.Advance(Counted(c.doneMiB, c.sectorSize), Counted(c.totalMiB, c.sectorSize));
    EXPECT_EQ(t.out.str(), "\r" + c.line);
  }
}

// The rate runs from the run's first move, not from each move's, and a
// shorter line blanks out what the longer one before left.
TEST(ProgressLine, OneRunOverSeveralMoves) {
  Terminal t;
  const uint64_t total = Counted(5000, 512);
  t.line.Begin(512);
  t.now += 1s;
  t.line.Advance(Counted(1000, 512), total);
  EXPECT_EQ(t.Last(), "  1000.0 / 5000.0 MiB  1000.0 MiB/s  残り 0:04");
  t.line.Begin(512);  // the second move
  t.now += 99s;
  t.line.Advance(Counted(1002, 512), total);
  const std::string s = t.out.str();
  EXPECT_EQ(s.substr(s.rfind('\r')), "\r  1002.0 / 5000.0 MiB  10.0 MiB/s  残り 6:39  ");
  t.line.End();
  // A new run starts its own clock.
  t.line.Begin(512);
  t.now += 2s;
  t.line.Advance(Counted(100, 512), Counted(200, 512));
  EXPECT_EQ(t.Last(), "  100.0 / 200.0 MiB  50.0 MiB/s  残り 0:02");
}

TEST(ProgressLine, NothingWithoutTerminalOrTotal) {
  TimePoint now{};
  ProgressLine off(nullptr, [&] { return now; });
  off.Begin(512);
  off.Advance(2, 4);
  off.Advance(4, 4);
  off.End();  // would write to a null stream: it must not try

  Terminal t;
  t.line.Begin(512);
  t.line.Advance(0, 0);
  t.line.End();
  EXPECT_EQ(t.out.str(), "");
}

// The tests' standard error is no terminal (a file here): the tidy's lines
// there stay exactly what they were.
TEST(Console, NoProgressOnANonTerminal) {
  ::testing::internal::CaptureStderr();
  {
    Console console(Console::ConfirmPolicy::AlwaysOk);
    console.BeginMove({1, "EFI system partition", 2048, 34, 2048, 512});
    console.Advance(2048, 4096);
    console.Advance(4096, 4096);
    console.End();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ProgressLine, TimeLeftText) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0:00"},     {59, "0:59"},      {60, "1:00"},
                                                    {3599, "59:59"}, {3600, "1:00:00"}, {36000 + 61, "10:01:01"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
}

}  // namespace
}  // namespace quillet::test
