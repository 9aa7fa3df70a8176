// Another program changes the GPT while a tidy runs: the real quillet-cli is
// held by strace at a flush, after a data copy and before the table write
// that follows, while sgdisk (or a raw write to the backup GPT) changes the
// table on the image. The tidy must notice before it writes a table, leave
// the other program's table in place, end with a failure status that says
// where the moved partition's data lies, and every partition the table on
// the drive lists must hold its bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "common/byte_order.h"
#include "disk_image.h"
#include "inspect/disk_layout.h"
#include "loop_device.h"
#include "run_command.h"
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

  DiskImage img(24 << 20);
  CopyImage(original.Path(), img.Path());
  std::unique_ptr<LoopDevice> loop;
  if (c.onLoop) loop = std::make_unique<LoopDevice>(img.Path(), LoopOptions{.directIo = true});
  const std::string target = loop ? loop->Path() : img.Path();
  TempFile trace, out, err;
  ChildProcess tidy(UnderStrace(TidyArgv(args, target), {"fdatasync", Fault::Delay, k, 2000000, trace.path}),
                    {"/dev/null", out.path, err.path, {}});
  ASSERT_TRUE(WaitForCall(trace.path, "fdatasync", k)) << "the tidy never reached flush " << k;
  Change(c.writer, img);
  const int status = tidy.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << "the tidy went on over another program's table";
  const std::string said = err.Contents();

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

}  // namespace
}  // namespace quillet::test
