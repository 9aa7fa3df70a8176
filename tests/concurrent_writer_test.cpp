// Another program changes the GPT while a tidy runs: the real quillet-cli is
// held by strace at a flush, after a data copy and before the table write
// that follows, while sgdisk (or a raw write to the backup GPT) changes the
// table on the image. The tidy must notice before it writes a table, leave
// the other program's table in place, end with a failure status that says
// where the moved partition's data lies, and every partition the table on
// the drive lists must hold its bytes. Another program that writes free
// sectors, a stop-over's, between the two hops of a move must not get its
// bytes into the partition.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "common/byte_order.h"
#include "common/text.h"
#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"
#include "testing/utf16_text.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "traced_run.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // sectors in 1 MiB

// The ESP at 2 MiB moves to 1 MiB by way of a stop-over behind the data
// partition; 6-7 MiB stays free in every table the tidy writes.
void MakeLayout(DiskImage& img) {
  img.WriteGpt({{kBasicData, 8 * u, 16 * u - 1, "data"}, {kEsp, 2 * u, 6 * u - 1, "esp"}});
  img.FillPattern(8 * u, 8 * u, 201);
  img.FillPattern(2 * u, 4 * u, 202);
}

enum class Writer { AddPartition, RenameInBoth, EditBackupOnly };
enum class Hold { BeforeStopOverTable, BeforeFinalTable };

struct Case {
  const char* name;
  Writer writer;
  Hold hold;
  bool onLoop;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"AddPartitionBeforeFinalTable", Writer::AddPartition, Hold::BeforeFinalTable, false},
    {"AddPartitionBeforeStopOverTable", Writer::AddPartition, Hold::BeforeStopOverTable, false},
    {"AddPartitionOnLoopBeforeFinalTable", Writer::AddPartition, Hold::BeforeFinalTable, true},
    {"AddPartitionOnLoopBeforeStopOverTable", Writer::AddPartition, Hold::BeforeStopOverTable, true},
    {"RenameInBothBeforeFinalTable", Writer::RenameInBoth, Hold::BeforeFinalTable, false},
    {"EditBackupOnlyBeforeFinalTable", Writer::EditBackupOnly, Hold::BeforeFinalTable, false},
    {"EditBackupOnlyOnLoopBeforeStopOverTable", Writer::EditBackupOnly, Hold::BeforeStopOverTable, true},
};

std::u16string NameOf(const std::vector<uint8_t>& entries, int slot) {
  std::u16string name;
  const uint8_t* e = gpt::Entry(entries.data(), slot) + gpt::kNameOffset;
  for (int i = 0; i < gpt::kNameUnits && (e[2 * i] || e[2 * i + 1]); ++i) name += char16_t(LoadLe16(e + 2 * i));
  return name;
}

// Renames slot 0 in the backup GPT only, the way a program that writes the
// backup by itself would, with both CRCs made right.
void RenameInBackup(DiskImage& img) {
  const std::vector<uint8_t> header = img.ReadSectors(img.LastLba(), 1);
  const uint64_t arrayOffset = LoadLe64(&header[72]) * img.SectorSize();
  std::vector<uint8_t> name(gpt::kNameUnits * 2, 0);
  const std::u16string text = Utf8ToUtf16("renamed");
  for (size_t i = 0; i < text.size(); ++i) {
    name[2 * i] = uint8_t(text[i] & 0xFF);
    name[2 * i + 1] = uint8_t(text[i] >> 8);
  }
  img.Write(arrayOffset + gpt::kNameOffset, name);
  img.FixBackupCrcs();
}

void Change(Writer writer, DiskImage& img) {
  CommandResult r{0, {}, {}};
  switch (writer) {
    case Writer::AddPartition:
      r = RunCommand(
          {"sgdisk", "-n", "5:" + std::to_string(6 * u) + ":" + std::to_string(7 * u - 1), "-t", "5:8300", img.Path()});
      break;
    case Writer::RenameInBoth:
      r = RunCommand({"sgdisk", "-c", "1:renamed", img.Path()});
      break;
    case Writer::EditBackupOnly:
      RenameInBackup(img);
      break;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The number of flushes before the table write the hold is to precede: the
// first one of the run (the stop-over's table), or the first one after the
// last data write (the final table).
size_t FlushesBefore(const std::vector<TracedCall>& calls, const DiskImage& img, Hold hold) {
  const uint64_t ss = img.SectorSize();
  const auto isTable = [&](const TracedCall& c) { return c.offset < 34 * ss || c.offset >= (img.LastLba() - 32) * ss; };
  size_t target = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "pwrite64") continue;
    if (!isTable(calls[i])) {
      target = calls.size();  // a data write: the table write must come later
    } else if (target == calls.size()) {
      target = i;
      if (hold == Hold::BeforeStopOverTable) break;
    }
  }
  size_t flushes = 0;
  for (size_t i = 0; i < target; ++i) flushes += calls[i].name == "fdatasync";
  return flushes;
}

// Waits until strace's record shows the program has entered the k-th call.
bool WaitForCall(const std::string& traceFile, const std::string& syscall, size_t k) {
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream in(traceFile);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    size_t seen = 0;
    for (size_t at = text.find(syscall + "("); at != std::string::npos; at = text.find(syscall + "(", at + 1)) ++seen;
    if (seen >= k) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A tidy of a copy of `original` (or of a loop device over the copy), held
// by strace for two seconds as it enters its k-th flush: another program
// acts on the copy meanwhile.
struct HeldTidy {
  HeldTidy(const DiskImage& original, const TidyArgs& args, bool onLoop, size_t k) : img(24 << 20) {
    CopyImage(original.Path(), img.Path());
    if (onLoop) loop = std::make_unique<LoopDevice>(img.Path(), LoopOptions{.directIo = true});
    target = loop ? loop->Path() : img.Path();
    tidy = std::make_unique<ChildProcess>(
        UnderStrace(TidyArgv(args, target), {"fdatasync", Fault::Delay, k, 2000000, trace.path}),
        ChildStreams{"/dev/null", out.path, err.path, {}});
    held = WaitForCall(trace.path, "fdatasync", k);
  }
  DiskImage img;
  std::unique_ptr<LoopDevice> loop;
  std::string target;
  TempFile trace, out, err;
  std::unique_ptr<ChildProcess> tidy;
  bool held = false;
};

class ConcurrentWriter : public ::testing::TestWithParam<Case> {};

TEST_P(ConcurrentWriter, TidyStopsAndLeavesTheOtherTable) {
  const Case& c = GetParam();
  if (c.onLoop && !LoopDevice::WhyUnavailable().empty()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  DiskImage original(24 << 20);
  MakeLayout(original);
  const PartitionBytes before = SnapshotPartitions(original);
  const TidyArgs args{QUILLET_CLI, "0", false, 0};

  size_t k = 0;
  {
    DiskImage img(24 << 20);
    CopyImage(original.Path(), img.Path());
    const TracedRun run = TraceWritesAndFlushes(TidyArgv(args, img.Path()));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    k = FlushesBefore(run.calls, img, c.hold);
    ASSERT_GT(k, 0u);
  }

  HeldTidy run(original, args, c.onLoop, k);
  ASSERT_TRUE(run.held) << "the tidy never reached flush " << k;
  DiskImage& img = run.img;
  Change(c.writer, img);
  const int status = run.tidy->Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << "the tidy went on over another program's table";
  const std::string said = run.err.Contents();

  const TableOnDisk table = ReadTable(img);
  ASSERT_FALSE(table.entries.empty()) << "no valid GPT";
  switch (c.writer) {
    case Writer::AddPartition:
      EXPECT_FALSE(gpt::IsEmpty(gpt::Entry(table.entries.data(), 4))) << "partition 5 is gone from the primary";
      ASSERT_TRUE(table.backupValid);
      EXPECT_FALSE(gpt::IsEmpty(gpt::Entry(table.backupEntries.data(), 4))) << "partition 5 is gone from the backup";
      break;
    case Writer::RenameInBoth:
      EXPECT_EQ(NameOf(table.entries, 0), u"renamed");
      ASSERT_TRUE(table.backupValid);
      EXPECT_EQ(NameOf(table.backupEntries, 0), u"renamed");
      break;
    case Writer::EditBackupOnly:
      ASSERT_TRUE(table.backupValid) << "the edited backup was written over";
      EXPECT_EQ(NameOf(table.backupEntries, 0), u"renamed") << "the edited backup was written over";
      break;
  }
  if (c.writer != Writer::EditBackupOnly) {
    const CommandResult verify = RunCommand({"sgdisk", "-v", img.Path()});
    EXPECT_NE(verify.out.find("No problems found"), std::string::npos) << verify.out;
  }
  // The partition sgdisk added holds whatever it held; the others their bytes.
  PartitionBytes expected = SnapshotPartitions(img);
  for (const auto& [key, bytes] : before) expected[key] = bytes;
  EXPECT_EQ(WhereNotIntact(img, table.entries, expected), "");
  // Where the moving ESP's data lies, by the table now on the drive.
  for (const Extent& now : TableExtents(img)) {
    if (now.slot != 1) continue;
    EXPECT_NE(said.find(std::to_string(now.start)), std::string::npos)
        << "the message does not say the ESP's data lies at LBA " << now.start << ":\n"
        << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Tidy, ConcurrentWriter, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a run's first hop put the ESP and when its table naming that place
// is on the medium: the first data write of the run goes to the stop-over,
// and the flush right before the first data write after a table write ends
// that table's write.
struct SecondHop {
  uint64_t stopOver = 0;
  size_t flushesBefore = 0;  // the flush that is held is the last of these
};
SecondHop SecondHopOf(const std::vector<TracedCall>& calls, const DiskImage& img) {
  const uint64_t ss = img.SectorSize();
  const auto isTable = [&](const TracedCall& c) { return c.offset < 34 * ss || c.offset >= (img.LastLba() - 32) * ss; };
  SecondHop hop;
  bool stopOverSeen = false, tableSeen = false;
  for (const TracedCall& c : calls) {
    if (c.name == "fdatasync") ++hop.flushesBefore;
    if (c.name != "pwrite64") continue;
    if (isTable(c)) {
      tableSeen = true;
    } else if (!stopOverSeen) {
      hop.stopOver = c.offset / ss;
      stopOverSeen = true;
    } else if (tableSeen) {
      return hop;
    }
  }
  return {};
}

enum class Overwritten { StopOver, StopOverAndSource };
struct HopCase {
  const char* name;
  Overwritten what;
  bool onLoop;
  bool undo;  // the undo of the tidy, which moves the ESP back by way of a stop-over
};
void PrintTo(const HopCase& c, std::ostream* out) { *out << c.name; }

const HopCase kHopCases[] = {
    {"StopOver", Overwritten::StopOver, false, false},
    {"StopOverOnLoop", Overwritten::StopOver, true, false},
    {"StopOverAndSource", Overwritten::StopOverAndSource, false, false},
    {"UndoStopOver", Overwritten::StopOver, false, true},
};

class WriteBetweenTheHops : public ::testing::TestWithParam<HopCase> {};

// The ESP (4 MiB: two chunks of 2 MiB) goes to 1 MiB by way of a stop-over.
// While the tidy is held at the end of the table naming the stop-over,
// another program writes 4 KiB into the stop-over's second chunk (and into
// the first chunk of the source too). The tidy gives the stop-over up while
// the source is whole and names the source again; with the source changed
// too, it leaves the table as it is and says which part lies where. The
// undo, which moves the ESP back from 1 MiB to 2 MiB, does the same.
TEST_P(WriteBetweenTheHops, NothingWrittenThereReachesThePartition) {
  using ull = unsigned long long;
  const HopCase& c = GetParam();
  if (c.onLoop && !LoopDevice::WhyUnavailable().empty()) GTEST_SKIP() << LoopDevice::WhyUnavailable();
  DiskImage original(24 << 20);
  MakeLayout(original);
  const std::vector<uint8_t> esp = original.ReadSectors(2 * u, 4 * u);
  TidyArgs args{QUILLET_CLI, "0", false, 0};
  TempFolder saved;
  if (c.undo) {
    args.undoFile = saved.Path() + "/table.gpt";
    const CommandResult tidied =
        RunCommand({QUILLET_CLI, "tidy", "--margin", "0", "--yes", "--backup", args.undoFile, original.Path()});
    ASSERT_EQ(tidied.exitCode, 0) << tidied.err;
  }
  const PartitionBytes before = SnapshotPartitions(original);
  // The ESP's move: its first LBA and its slot in the table the run loads.
  const uint64_t source = c.undo ? u : 2 * u;
  const int espSlot = c.undo ? 0 : 1;

  SecondHop hop;
  TidyLayout finished;
  {
    DiskImage img(24 << 20);
    CopyImage(original.Path(), img.Path());
    const TracedRun run = TraceWritesAndFlushes(TidyArgv(args, img.Path()));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    hop = SecondHopOf(run.calls, img);
    ASSERT_GT(hop.flushesBefore, 0u);
    ASSERT_GE(hop.stopOver, 16 * u) << "the stop-over lies behind the data partition";
    finished = LayoutOf(args, img.Path(), img);
  }

  HeldTidy run(original, args, c.onLoop, hop.flushesBefore);
  ASSERT_TRUE(run.held) << "the tidy never reached the second hop";
  DiskImage& img = run.img;
  const std::vector<uint8_t> junk(4096, 0xA5);
  img.Write((hop.stopOver + 2 * u + 10) * 512, junk);
  if (c.what == Overwritten::StopOverAndSource) img.Write((2 * u + 10) * 512, junk);
  const int status = run.tidy->Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5) << "a failure after the table on the drive was rewritten";
  const std::string said = run.err.Contents();

  // The table firmware loads: the primary when it is valid, else the copy
  // at the last LBA.
  const TableOnDisk table = ReadTable(img);
  ASSERT_TRUE(table.primaryValid && table.backupValid);
  const CommandResult verify = RunCommand({"sgdisk", "-v", img.Path()});
  EXPECT_NE(verify.out.find("No problems found"), std::string::npos) << verify.out;
  // In table order, which the tidy changes: by slot as loaded first.
  std::vector<Extent> extents = TableExtents(img);
  ASSERT_EQ(extents.size(), 2u);
  if (extents[0].slot == 1) std::swap(extents[0], extents[1]);
  EXPECT_EQ(extents[0], (Extent{0, 8 * u, 16 * u - 1})) << "the data partition stays";
  if (c.what == Overwritten::StopOver) {
    EXPECT_NE(said.find(text::kStopOverChanged), std::string::npos) << said;
    EXPECT_NE(said.find(Format(text::kDataLiesAt, espSlot, "esp", ull(source), ull(source + 4 * u - 1))),
              std::string::npos)
        << said;
    EXPECT_EQ(extents[1], (Extent{1, source, source + 4 * u - 1})) << "the table names the source again";
    EXPECT_EQ(WhereNotIntact(img, table.entries, before), "");
    // Once the other program is done, the run again finishes the job.
    EXPECT_EQ(WhyNotConverged(args, run.target, img, finished, before), "");
  } else {
    EXPECT_NE(said.find(text::kStopOverAndSourceChanged), std::string::npos) << said;
    EXPECT_EQ(extents[1], (Extent{1, hop.stopOver, hop.stopOver + 4 * u - 1})) << "the table is left as it was";
    // Each half lies intact where the message says: the first at the
    // stop-over, the second at the source.
    const std::string first =
        Format(text::kPartLiesAt, 1, "esp", 0ull, ull(2 * u - 1), ull(hop.stopOver), ull(hop.stopOver + 2 * u - 1));
    const std::string second =
        Format(text::kPartLiesAt, 1, "esp", ull(2 * u), ull(4 * u - 1), ull(4 * u), ull(6 * u - 1));
    EXPECT_NE(said.find(first + "\n" + second), std::string::npos) << said;
    EXPECT_TRUE(img.ReadSectors(hop.stopOver, 2 * u) == std::vector<uint8_t>(esp.begin(), esp.begin() + 2 * u * 512));
    EXPECT_TRUE(img.ReadSectors(4 * u, 2 * u) == std::vector<uint8_t>(esp.begin() + 2 * u * 512, esp.end()));
    // The data partition, which nothing moved, holds its bytes.
    PartitionBytes expected = SnapshotPartitions(img);
    for (const auto& [key, bytes] : before)
      if (bytes.size() == 8 * u * 512) expected[key] = bytes;
    EXPECT_EQ(WhereNotIntact(img, table.entries, expected), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Tidy, WriteBetweenTheHops, ::testing::ValuesIn(kHopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
