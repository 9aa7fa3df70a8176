// One GPT copy repaired from the other, by the real quillet-cli on tables
// sgdisk wrote: `report` names the damage, `repair` puts it right so that
// sgdisk finds no problem, and `tidy` on the damaged drive ends where a tidy
// of the undamaged one does. The faults no real drive gives on demand (a
// failed write, a wrong read-back, another program changing the drive)
// through the fault-injecting opener.
#include "write/gpt_repair.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <tuple>

#include "common/text.h"
#include "disk_image.h"
#include "drive/posix_drive.h"
#include "inspect/drive_loading.h"
#include "loop_device.h"
#include "power_cut.h"
#include "res/messages.h"
#include "run_command.h"
#include "testing/faulty_drive.h"
#include "testing/recording_drive.h"

namespace quillet::test {
namespace {

constexpr uint64_t kImageBytes = 160ull << 20;  // room for the 99 MiB the tidy needs at the end

// The damage done to one copy of an undamaged table.
enum class Damage {
  None,
  PrimaryHeaderCrc,
  PrimaryArrayCrc,
  PrimaryZeroed,
  PrimaryMyLba,
  BackupMissing,
  BackupHeaderCrc,
  BackupStale
};

struct SgdiskDrive {
  // With `arrayLba` (not 0) the primary entry array stands there (sgdisk -j).
  explicit SgdiskDrive(uint32_t sectorSize, uint64_t arrayLba = 0) : img(kImageBytes, sectorSize) {
    // Data where the partitions go (the first 29 MiB); sgdisk writes only
    // the GPT areas. The room at the end stays sparse: filling all 160 MiB
    // for each of the drives made was most of this file's time.
    img.FillPattern(0, img.MiB(32), sectorSize);
    if (sectorSize != 512) loop = std::make_unique<LoopDevice>(img.Path(), sectorSize);
    const std::string mib = std::to_string(img.MiB(1));
    // sgdisk applies -o after -j: the array is placed on a table made first.
    std::vector<std::string> make = {"sgdisk", "-o"};
    if (arrayLba != 0) {
      EXPECT_EQ(RunCommand({"sgdisk", "-o", Path()}).exitCode, 0);
      make = {"sgdisk", "-j", std::to_string(arrayLba)};
    }
    // The OEM partition right behind the data partition: the tidy moves it
    // into the room at the end.
    make.insert(make.end(), {"-n1:" + mib + ":+8M", "-t1:ef00", "-c1:esp", "-n2:0:+16M", "-t2:0700", "-c2:data",
                             "-n3:0:+4M", "-t3:2700", "-c3:recovery", Path()});
    const CommandResult made = RunCommand(make);
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
  }
  const std::string& Path() const { return loop ? loop->Path() : img.Path(); }
  uint32_t SectorSize() const { return img.SectorSize(); }
  std::vector<uint8_t> All() const { return img.ReadSectors(0, img.TotalSectors()); }

  CommandResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), QUILLET_CLI);
    args.insert(args.end(), {"--sector-size", std::to_string(SectorSize()), Path()});
    return RunCommand(args);
  }
  // What sgdisk, reading past the block device's cache, thinks of the table.
  std::string Verify() const {
    if (loop) Shell("blockdev --flushbufs " + loop->Path());
    return RunCommand({"sgdisk", "-v", Path()}).out;
  }

  void Apply(Damage damage) const {
    const uint64_t s = SectorSize();
    const uint64_t last = img.LastLba();
    const uint64_t arraySectors = 16384 / s;
    switch (damage) {
      case Damage::None:
        break;
      case Damage::PrimaryHeaderCrc:
        img.Write(s + 16, {0xde, 0xad, 0xbe, 0xef});
        break;
      case Damage::PrimaryArrayCrc:
        img.Write(2 * s + 127 * 128, {0x55});  // in the last, empty entry
        break;
      case Damage::PrimaryZeroed:
        img.Write(s, std::vector<uint8_t>((1 + arraySectors) * s, 0));
        break;
      case Damage::PrimaryMyLba:
        // Every other field and both CRCs hold.
        img.Write(s + 24, {2, 0, 0, 0, 0, 0, 0, 0});
        img.FixPrimaryCrcs();
        break;
      case Damage::BackupMissing:
        img.Write(last * s, std::vector<uint8_t>(s, 0));
        break;
      case Damage::BackupHeaderCrc:
        img.Write(last * s + 16, {0xde, 0xad, 0xbe, 0xef});
        break;
      case Damage::BackupStale:
        // An older table: the recovery partition had another name.
        img.Write((last - arraySectors) * s + 2 * 128 + 56, {'o', 0, 'l', 0, 'd', 0});
        img.FixBackupCrcs();
        break;
    }
  }

  DiskImage img;
  std::unique_ptr<LoopDevice> loop;
};

// The report's partitions with the bytes each holds: what a tidy leaves.
struct Layout {
  std::string report;
  std::vector<std::vector<uint8_t>> contents;
  bool operator==(const Layout&) const = default;
};

Layout LayoutOf(const SgdiskDrive& d) {
  Layout layout;
  const CommandResult r = d.Cli({"report"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  layout.report = r.out;
  static const std::regex line(R"((\d+),(\d+)\()");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
    const uint64_t first = std::stoull((*it)[1]), last = std::stoull((*it)[2]);
    layout.contents.push_back(d.img.ReadSectors(first, last - first + 1));
  }
  EXPECT_EQ(layout.contents.size(), 3u) << r.out;
  return layout;
}

std::string Line(const char* caption, const char* text) { return std::string(caption) + ": " + text + "\n"; }

struct RepairCase {
  const char* label;
  Damage damage;
  const char* loadError;  // the report's Error, for a broken primary
  const char* reportLine;
  const char* repairedLine;
};

const RepairCase kRepairCases[] = {
    {"primary header CRC", Damage::PrimaryHeaderCrc, text::kGptCrcInvalid, text::kPrimaryBrokenBackupValid,
     text::kPrimaryRebuilt},
    {"primary array CRC", Damage::PrimaryArrayCrc, text::kGptEntriesCrcInvalid, text::kPrimaryBrokenBackupValid,
     text::kPrimaryRebuilt},
    {"primary zeroed", Damage::PrimaryZeroed, text::kUnknownPartition, text::kPrimaryBrokenBackupValid,
     text::kPrimaryRebuilt},
    // Not the backup's place that is wrong: the primary does not name its own.
    {"primary MyLBA", Damage::PrimaryMyLba, text::kUnknownPartition, text::kPrimaryBrokenBackupValid,
     text::kPrimaryRebuilt},
    {"backup missing", Damage::BackupMissing, nullptr, text::kBackupGptMissing, text::kBackupRewritten},
    {"backup header CRC", Damage::BackupHeaderCrc, nullptr, text::kBackupGptCrcInvalid, text::kBackupRewritten},
    {"backup stale", Damage::BackupStale, nullptr, text::kBackupGptDiffers, text::kBackupRewritten},
};

// Who puts the damage right: `repair`, or a tidy run on the damaged drive.
enum class By { Repair, Tidy };

using RebuildRow = std::tuple<uint32_t, RepairCase, By>;

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.label; }
void PrintTo(By by, std::ostream* os) { *os << (by == By::Repair ? "repair" : "tidy"); }

// "512_PrimaryHeaderCRC_Tidy": the row's sector size, damage and repairer.
std::string RebuildRowName(const testing::TestParamInfo<RebuildRow>& info) {
  const auto& [sectorSize, c, by] = info.param;
  std::string name = std::to_string(sectorSize) + "_";
  bool wordStart = true;
  for (const char* p = c.label; *p; ++p) {
    if (*p == ' ') {
      wordStart = true;
      continue;
    }
    name += wordStart ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
    wordStart = false;
  }
  return name + (by == By::Repair ? "_Repair" : "_Tidy");
}

class EachCopyIsRebuiltFromTheOther : public testing::TestWithParam<RebuildRow> {};

TEST_P(EachCopyIsRebuiltFromTheOther, ByRepairAndByTheTidy) {
  const auto& [sectorSize, c, by] = GetParam();
  if (sectorSize != 512)
    if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  SgdiskDrive reference(sectorSize);
  const Layout before = LayoutOf(reference);
  if (by == By::Repair) {
    SgdiskDrive d(sectorSize);
    const std::vector<uint8_t> undamaged = d.All();
    d.Apply(c.damage);
    const CommandResult report = d.Cli({"report"});
    EXPECT_EQ(report.exitCode, c.loadError ? 1 : 0);
    const std::string error = c.loadError ? Line(text::kCaptionError, c.loadError) : "";
    EXPECT_EQ(report.err, error + c.reportLine + "\n");

    const CommandResult repair = d.Cli({"repair", "--yes"});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_NE(repair.err.find(Line(text::kCaptionDone, c.repairedLine)), std::string::npos) << repair.err;
    EXPECT_EQ(repair.out, before.report);
    EXPECT_NE(d.Verify().find("No problems found"), std::string::npos) << d.Verify();
    // The copy rebuilt is the one sgdisk wrote, and no other byte changed.
    EXPECT_TRUE(d.All() == undamaged);
    EXPECT_EQ(d.Cli({"repair", "--yes"}).exitCode, 3);
    return;
  }
  const CommandResult tidied = reference.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"});
  ASSERT_EQ(tidied.exitCode, 0) << tidied.err;
  const Layout after = LayoutOf(reference);
  ASSERT_NE(after.report, before.report);

  SgdiskDrive d(sectorSize);
  d.Apply(c.damage);
  const CommandResult tidy = d.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"});
  EXPECT_EQ(tidy.exitCode, 0) << tidy.err;
  EXPECT_NE(tidy.err.find(std::string(c.repairedLine) + "\n"), std::string::npos) << tidy.err;
  EXPECT_NE(d.Verify().find("No problems found"), std::string::npos) << d.Verify();
  EXPECT_TRUE(LayoutOf(d) == after);
}

INSTANTIATE_TEST_SUITE_P(GptRepair, EachCopyIsRebuiltFromTheOther,
                         testing::Combine(testing::Values(512u, 4096u), testing::ValuesIn(kRepairCases),
                                          testing::Values(By::Repair, By::Tidy)),
                         RebuildRowName);

// A valid primary is valid wherever its array stands: it is shown, never
// rebuilt, and a broken backup is rewritten from it.
TEST(GptRepair, APrimaryWithItsArrayElsewhereIsReadWhereItSays) {
  for (const uint32_t sectorSize : {512u, 4096u}) {
    if (sectorSize != 512)
      if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
    SCOPED_TRACE(testing::Message() << sectorSize << "-byte sectors");
    SgdiskDrive d(sectorSize, 40);
    const std::vector<uint8_t> made = d.All();
    ASSERT_NE(d.Verify().find("No problems found"), std::string::npos) << d.Verify();
    const CommandResult report = d.Cli({"report"});
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.err, "");
    EXPECT_NE(report.out.find("[GPT]"), std::string::npos) << report.out;
    // The plan keeps the primary array behind the header: not tidied.
    EXPECT_EQ(d.Cli({"plan", "--margin", "0"}).exitCode, 3);
    EXPECT_EQ(d.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"}).exitCode, 3);
    const CommandResult repair = d.Cli({"repair", "--yes"});
    EXPECT_EQ(repair.exitCode, 3) << repair.err;
    EXPECT_TRUE(d.All() == made);

    d.Apply(Damage::BackupStale);
    const CommandResult rewrite = d.Cli({"repair", "--yes"});
    EXPECT_EQ(rewrite.exitCode, 0) << rewrite.err;
    EXPECT_NE(rewrite.err.find(Line(text::kCaptionDone, text::kBackupRewritten)), std::string::npos) << rewrite.err;
    EXPECT_NE(d.Verify().find("No problems found"), std::string::npos) << d.Verify();
    // The backup is sgdisk's again, and the primary was not written.
    EXPECT_TRUE(d.All() == made);
  }
}

// A drive copied onto a bigger one keeps its backup at the old end; a primary
// write cut off there (a header of the new table over the old array, or a
// torn header) leaves nothing firmware loads. The repair and the tidy
// rebuild from that backup, putting it at the last LBA first.
TEST(GptRepair, AGrownDriveWhosePrimaryWasCutIsRebuiltFromTheBackupAtItsOldEnd) {
  constexpr uint64_t kGrownBytes = kImageBytes + (32ull << 20);
  for (const uint32_t sectorSize : {512u, 4096u}) {
    if (sectorSize != 512)
      if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
    for (const Damage damage : {Damage::PrimaryArrayCrc, Damage::PrimaryHeaderCrc}) {
      for (const bool byTidy : {false, true}) {
        SCOPED_TRACE(testing::Message() << sectorSize << "-byte sectors, " << int(damage) << (byTidy ? ", tidy" : ""));
        SgdiskDrive d(sectorSize);
        const Layout before = LayoutOf(d);
        const uint64_t oldLast = d.img.LastLba();
        d.loop.reset();
        d.img.Grow(kGrownBytes);
        if (sectorSize != 512) d.loop = std::make_unique<LoopDevice>(d.img.Path(), sectorSize);
        const uint64_t last = d.img.LastLba();
        const uint64_t arraySectors = 16384 / sectorSize;
        d.Apply(damage);

        const CommandResult report = d.Cli({"report"});
        EXPECT_EQ(report.exitCode, 1);
        EXPECT_NE(
            report.err.find(Format(text::kPrimaryBrokenBackupBeforeEndValid, static_cast<unsigned long long>(oldLast)) +
                            "\n"),
            std::string::npos)
            << report.err;

        if (byTidy) {
          // The tidy's question names the backup it writes at the end first;
          // without a terminal the answer is no, and nothing is written.
          const CommandResult asked = d.Cli({"tidy", "--no-backup", "--margin", "0"});
          EXPECT_EQ(asked.exitCode, 4) << asked.err;
          EXPECT_NE(
              asked.err.find(Format(text::kAskRebuildPrimaryBackupBeforeEnd, static_cast<unsigned long long>(oldLast))),
              std::string::npos)
              << asked.err;
        }
        const CommandResult run =
            byTidy ? d.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"}) : d.Cli({"repair", "--yes"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(std::string(text::kPrimaryRebuilt) + "\n"), std::string::npos) << run.err;
        if (!byTidy) {
          const std::string plan =
              Format(text::kRepairPlanBackupToEnd, static_cast<unsigned long long>(oldLast),
                     static_cast<unsigned long long>(last - arraySectors), static_cast<unsigned long long>(last)) +
              "\n" +
              Format(text::kRepairPlanPrimary, static_cast<unsigned long long>(1 + arraySectors),
                     static_cast<unsigned long long>(last));
          EXPECT_NE(run.err.find(plan), std::string::npos) << run.err;
          EXPECT_EQ(d.Cli({"repair", "--yes"}).exitCode, 3);
        }
        EXPECT_NE(d.Verify().find("No problems found"), std::string::npos) << d.Verify();
        // The backup stands at the last LBA; the old header is gone.
        const std::vector<uint8_t> backup = d.img.ReadSectors(last, 1);
        EXPECT_EQ(std::string(backup.begin(), backup.begin() + 8), "EFI PART");
        EXPECT_EQ(LoadLe64(&backup[24]), last);
        EXPECT_TRUE(d.img.ReadSectors(oldLast, 1) == std::vector<uint8_t>(sectorSize, 0));
        EXPECT_TRUE(LayoutOf(d).contents == before.contents);
      }
    }
  }
}

// A power cut anywhere in that rebuild: any prefix of its writes, with any
// one write since the last flush lost and the next one torn. Once the first
// flush is through, firmware finds a valid table holding sgdisk's entries,
// and a repair run again leaves both copies valid, the backup at the last
// LBA.
TEST(GptRepair, EveryCutOfTheGrownDrivesRebuildLeavesATableAndARerunFinishes) {
  constexpr uint64_t kGrownBytes = kImageBytes + (32ull << 20);
  SgdiskDrive d(512);
  const uint64_t oldLast = d.img.LastLba();
  const std::vector<uint8_t> entries = d.img.Read((oldLast - 32) * 512, 16384);
  d.img.Grow(kGrownBytes);
  d.Apply(Damage::PrimaryArrayCrc);
  const std::vector<uint8_t> original = d.All();

  PosixDriveOpener real(512);
  RecordingDriveOpener recording(real);
  DriveState s;
  ASSERT_FALSE(LoadDrive(s, recording, d.Path()));
  const auto backup = BackupForPrimaryRebuild(recording, s);
  ASSERT_TRUE(backup && backup.value());
  ASSERT_TRUE(RebuildPrimaryFromBackup(recording, s, *backup.value()));
  const std::vector<RecordedWrite>& writes = recording.Writes();
  const std::vector<size_t>& flushes = recording.FlushPoints();
  ASSERT_FALSE(flushes.empty());

  const auto apply = [](std::vector<uint8_t>& image, const RecordedWrite& w, size_t bytes) {
    std::copy(w.data.begin(), w.data.begin() + std::ptrdiff_t(bytes), image.begin() + std::ptrdiff_t(w.offset));
  };
  int states = 0;
  for (size_t end = 0; end <= writes.size(); ++end) {
    size_t lastFlush = 0;  // the first write not yet known to be on the medium
    for (const size_t f : flushes)
      if (f <= end) lastFlush = f;
    // Each write since the last flush may be lost (`end`: none is); the next
    // one may be torn in half.
    for (size_t lost = lastFlush; lost <= end; ++lost) {
      for (const bool torn : {false, true}) {
        if (torn && end == writes.size()) continue;
        SCOPED_TRACE(testing::Message() << "writes " << end << ", lost " << lost << (torn ? ", next torn" : ""));
        std::vector<uint8_t> state = original;
        for (size_t i = 0; i < end; ++i)
          if (i != lost) apply(state, writes[i], writes[i].data.size());
        if (torn) apply(state, writes[end], writes[end].data.size() / 2);
        ++states;
        const std::optional<FoundGpt> found = FindUsableGpt(state, 512);
        if (end > flushes.front() || found) {
          ASSERT_TRUE(found) << "no table firmware loads";
          EXPECT_TRUE(found->entries == entries);
        }
        DiskImage again(kGrownBytes);
        again.Write(0, state);
        const CommandResult rerun = RunCommand({QUILLET_CLI, "repair", "--yes", "--sector-size", "512", again.Path()});
        EXPECT_TRUE(rerun.exitCode == 0 || rerun.exitCode == 3) << rerun.err;
        EXPECT_NE(RunCommand({"sgdisk", "-v", again.Path()}).out.find("No problems found"), std::string::npos);
        const std::vector<uint8_t> last = again.ReadSectors(again.LastLba(), 1);
        EXPECT_EQ(LoadLe64(&last[24]), again.LastLba());
        const std::optional<FoundGpt> repaired = FindUsableGpt(again.ReadSectors(0, again.TotalSectors()), 512);
        ASSERT_TRUE(repaired && repaired->primary);
        EXPECT_TRUE(repaired->entries == entries);
      }
    }
  }
  RecordProperty("crash_states", states);
}

TEST(GptRepair, ABackupOnlyRewriteWithNothingToMoveEndsDone) {
  SgdiskDrive d(512);
  ASSERT_EQ(d.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"}).exitCode, 0);
  d.Apply(Damage::BackupHeaderCrc);
  const CommandResult tidy = d.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"});
  EXPECT_EQ(tidy.exitCode, 0) << tidy.err;
  EXPECT_NE(tidy.err.find(std::string(text::kBackupRewritten) + "\n" + text::kCaptionDone + ": "), std::string::npos)
      << tidy.err;
  EXPECT_EQ(tidy.err.find(text::kNothingChanged), std::string::npos);
  EXPECT_NE(d.Verify().find("No problems found"), std::string::npos);
  // Both copies in step now: the next run has nothing to do.
  EXPECT_EQ(d.Cli({"tidy", "--no-backup", "--margin", "0", "--yes"}).exitCode, 3);
}

TEST(GptRepair, RefusalsLeaveTheImageAsItWas) {
  struct Case {
    const char* label;
    std::vector<Damage> damage;
    std::vector<std::string> args;
    int exitCode;
    std::string errTail;
  };
  const Case cases[] = {
      {"both copies broken",
       {Damage::PrimaryHeaderCrc, Damage::BackupHeaderCrc},
       {"repair", "--yes"},
       1,
       Line(text::kCaptionError, text::kRepairNoValidCopy)},
      {"both copies broken, tidy",
       {Damage::PrimaryHeaderCrc, Damage::BackupHeaderCrc},
       {"tidy", "--no-backup", "--margin", "0", "--yes"},
       1,
       Line(text::kCaptionError, text::kGptCrcInvalid)},
      {"cancelled without a terminal",
       {Damage::PrimaryHeaderCrc},
       {"repair"},
       4,
       std::string(text::kCaptionQuestion) + ": " + text::kConfirmRepair + " [y/N] \n" + text::kNoTerminalAnswer +
           "\n"},
      {"tidy cancelled at the rebuild question",
       {Damage::PrimaryHeaderCrc},
       {"tidy", "--margin", "0"},
       4,
       std::string(text::kCaptionQuestion) + ": " + text::kAskRebuildPrimary + " [y/N] \n" + text::kNoTerminalAnswer +
           "\n"},
      {"backup cancelled", {Damage::BackupStale}, {"repair"}, 4, ""},
      {"nothing to repair", {}, {"repair", "--yes"}, 3, Line(text::kCaptionWarning, text::kNothingToRepair)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SgdiskDrive d(512);
    for (Damage damage : c.damage) d.Apply(damage);
    const std::vector<uint8_t> image = d.All();
    const CommandResult r = d.Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.errTail)) << r.err;
    EXPECT_TRUE(d.All() == image);
  }
}

// A read that fails where the backup is looked for is no verdict on it: the
// search says so, apart from finding no valid backup.
TEST(GptRepair, AFailedReadWhereTheBackupIsLookedForIsNotANoBackup) {
  // A table whose primary header fails its CRC.
  const auto brokenPrimary = [](DiskImage& img) {
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(2) - 1, "esp"}});
    img.Write(512 + 16, {0xde, 0xad, 0xbe, 0xef});
  };
  const uint64_t last = (16ull << 20) / 512 - 1;
  struct Case {
    const char* label;
    bool backupBroken;
    std::optional<DriveArea> unreadable;
    const char* readFailure;  // nullptr: no valid backup, no failure
  };
  const Case cases[] = {
      {"backup header unreadable", false, DriveArea::Sectors(last, last), text::kReadGptFailed},
      {"backup array unreadable", false, DriveArea::Sectors(last - 32, last - 1), text::kReadGptEntriesFailed},
      {"backup broken, primary unreadable", true, DriveArea::Sectors(1, 1), text::kReadGptFailed},
      {"backup broken", true, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage d(16ull << 20, 512);
    brokenPrimary(d);
    if (c.backupBroken) d.Write(last * 512 + 16, {0xde, 0xad, 0xbe, 0xef});
    PosixDriveOpener real(512);
    FaultyDriveOpener faulty(real);
    DriveState s;
    ASSERT_FALSE(LoadDrive(s, faulty, d.Path()));
    ASSERT_EQ(s.load, LoadState::GptPrimaryBroken);
    if (c.unreadable) faulty.Arm(DriveFault::On(DriveCall::Read, *c.unreadable));
    const Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(faulty, s);
    if (!c.readFailure) {
      ASSERT_TRUE(found);
      EXPECT_FALSE(found.value());
      continue;
    }
    ASSERT_FALSE(found);
    EXPECT_EQ(found.failure().code, FailureCode::ReadFailed);
    EXPECT_STREQ(found.failure().message, c.readFailure);
  }
  // Undamaged, the backup at the last LBA is found.
  DiskImage img(16ull << 20, 512);
  brokenPrimary(img);
  PosixDriveOpener opener(512);
  DriveState s;
  ASSERT_FALSE(LoadDrive(s, opener, img.Path()));
  const Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s);
  ASSERT_TRUE(found && found.value());
  EXPECT_EQ(LoadLe64(found.value()->header.data() + gpt::kMyLbaOffset), last);
}

// The repair functions over the fault-injecting opener.
struct FaultCase {
  const char* label;
  Damage damage;  // which copy is rebuilt
  DriveFault fault;
  const char* message;
};

TEST(GptRepair, FailedWritesWrongReadBacksAndChangedDrivesGiveTheirMessage) {
  constexpr uint64_t kLast = kImageBytes / 512 - 1;
  const DriveArea primaryHeader = DriveArea::Sectors(1, 1);
  const DriveArea backupHeader = DriveArea::Sectors(kLast, kLast);
  const FaultCase cases[] = {
      {"primary write", Damage::PrimaryHeaderCrc, DriveFault::On(DriveCall::Write, primaryHeader),
       text::kWriteGptFailed},
      {"primary flush", Damage::PrimaryHeaderCrc, DriveFault::On(DriveCall::Flush, primaryHeader),
       text::kWriteGptFailed},
      {"primary read-back", Damage::PrimaryHeaderCrc,
       DriveFault::On(DriveCall::Read, primaryHeader)
           .After(DriveCall::Write, primaryHeader)
           .As(DriveFault::Kind::Corrupt),
       text::kVerifyFailed},
      {"backup write", Damage::BackupStale, DriveFault::On(DriveCall::Write, backupHeader), text::kWriteGptFailed},
      {"backup read-back", Damage::BackupStale,
       DriveFault::On(DriveCall::Read, backupHeader)
           .After(DriveCall::Write, backupHeader)
           .As(DriveFault::Kind::Corrupt),
       text::kVerifyFailed},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    SgdiskDrive d(512);
    d.Apply(c.damage);
    PosixDriveOpener real(512);
    FaultyDriveOpener faulty(real);
    DriveState s;
    const Status loaded = LoadDrive(s, faulty, d.Path());
    faulty.Arm(c.fault);
    Status repaired;
    if (!loaded) {
      const auto backup = BackupForPrimaryRebuild(faulty, s);
      ASSERT_TRUE(backup && backup.value());
      repaired = RebuildPrimaryFromBackup(faulty, s, *backup.value());
    } else {
      auto drive = faulty.Open(d.Path(), OpenMode::ReadWrite);
      ASSERT_TRUE(drive);
      repaired = RewriteBackupFromPrimary(*drive, s);
    }
    EXPECT_TRUE(faulty.Fired());
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.failure().Text(), c.message);
    // A failed call keeps the system's reason; a read-back that differs has none.
    const bool callFailed = c.fault.kind == DriveFault::Kind::Fail;
    EXPECT_EQ(repaired.failure().systemText, callFailed ? std::strerror(EIO) : "");
  }
}

TEST(GptRepair, ACopyChangedAfterTheLoadIsNotReliedOn) {
  for (const Damage damage : {Damage::PrimaryHeaderCrc, Damage::BackupStale}) {
    const bool rebuildsPrimary = damage == Damage::PrimaryHeaderCrc;
    SCOPED_TRACE(rebuildsPrimary ? "primary from backup" : "backup from primary");
    SgdiskDrive d(512);
    d.Apply(damage);
    PosixDriveOpener opener(512);
    DriveState s;
    const Status loaded = LoadDrive(s, opener, d.Path());
    const auto backup = BackupForPrimaryRebuild(opener, s);
    // Another program renames a partition in the copy the repair relies on.
    const uint64_t array = rebuildsPrimary ? d.img.LastLba() - 32 : 2;
    d.img.Write(array * 512 + 56, {'x', 0});
    if (rebuildsPrimary)
      d.img.FixBackupCrcs();
    else
      d.img.FixPrimaryCrcs();
    const std::vector<uint8_t> image = d.All();
    Status repaired;
    if (rebuildsPrimary) {
      ASSERT_FALSE(loaded);
      ASSERT_TRUE(backup && backup.value());
      repaired = RebuildPrimaryFromBackup(opener, s, *backup.value());
    } else {
      ASSERT_TRUE(loaded);
      auto drive = opener.Open(d.Path(), OpenMode::ReadWrite);
      repaired = RewriteBackupFromPrimary(*drive, s);
    }
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.failure().Text(), text::kDriveChangedSinceLoad);
    EXPECT_TRUE(d.All() == image);
  }
}

}  // namespace
}  // namespace quillet::test
