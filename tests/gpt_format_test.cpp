// The on-disk format in memory: the header images the program writes, their
// CRCs, the one header check, the protective MBR's size and the saved table's
// bytes. The expected CRCs were worked out apart from this program (zlib's
// crc32 over the bytes laid out below); the end-to-end checks of the same
// builders against sgdisk are in gpt_repair_test and undo_test.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "common/byte_order.h"
#include "gpt/header_check.h"
#include "gpt/header_compare.h"
#include "gpt/header_crc.h"
#include "gpt/header_images.h"
#include "gpt/protective_mbr.h"
#include "gpt/saved_table.h"
#include "res/messages.h"

namespace quillet::test {
namespace {

using Sector = std::array<uint8_t, kMaxSectorSize>;
using Entries = std::array<uint8_t, gpt::kArrayBytes>;

// The CRCs of the bytes below.
constexpr uint32_t kEntriesCrc = 0xEA61078E;
// This CRC is taken over the 92 header bytes with its own field as zero. Those bytes include
// kEntriesCrc at byte 88, so a change to FixtureEntries calls for new values of both constants and
// of the header CRCs in kBackupRows.
constexpr uint32_t kPrimaryCrc = 0x8F9E4C6E;
// LBAs count from 0, so the last of 2048 sectors is 2047; the backup header stands there.
constexpr uint64_t kAlternateLba = 2047;

// One partition, from LBA 40 to 1000.
Entries FixtureEntries() {
  // The slots behind the first stay zero and so are empty, but the array's CRC covers them as
  // well.
  Entries e{};
  for (int i = 0; i < 16; ++i) {
    e[size_t(i)] = uint8_t(1 + i);
    e[size_t(16 + i)] = uint8_t(0x21 + i);
  }
  // Both ends belong to the partition, so 40 to 1000 is 961 sectors.
  StoreLe64(e.data() + 32, 40);
  StoreLe64(e.data() + 40, 1000);
  return e;
}

// A loaded header of a drive of 2048 sectors with stale CRCs, a byte behind
// HeaderSize that the image keeps (100) and bytes behind the 184 it keeps.
Sector LoadedHeader() {
  Sector h{};
  std::memcpy(h.data(), "EFI PART", 8);
  h[10] = 1;  // revision 1.0
  StoreLe32(h.data() + 12, 92);
  // A value that cannot pass for the right CRC: an image that still holds it, or the one at byte
  // 88, was not sealed.
  StoreLe32(h.data() + 16, 0x12345678);
  StoreLe64(h.data() + 24, 1);
  StoreLe64(h.data() + 32, kAlternateLba);
  // With 512-byte sectors the array of 128 entries of 128 bytes fills 32 sectors, LBA 2 to 33. The
  // usable range therefore starts at 34 and ends at 2014, one before the backup array at 2015. The
  // builders are expected to carry both values over unchanged, for 4096-byte sectors too.
  StoreLe64(h.data() + 40, 34);
  StoreLe64(h.data() + 48, 2014);
  for (int i = 0; i < 16; ++i) h[size_t(56 + i)] = uint8_t(0x10 + i);
  StoreLe64(h.data() + 72, 2);
  StoreLe32(h.data() + 80, 128);
  StoreLe32(h.data() + 84, 128);
  StoreLe32(h.data() + 88, 0xCAFEBABE);
  h[100] = 0x5A;
  // A builder that copied the whole sector would carry this byte and the one at 511 into the
  // image, where ExpectedPrimary has zeros.
  h[200] = 0xEE;
  h[511] = 0xEE;
  return h;
}

// The primary image, laid out by hand: the first 184 loaded bytes, the CRCs.
Sector ExpectedPrimary() {
  const Sector loaded = LoadedHeader();
  Sector p{};
  std::memcpy(p.data(), loaded.data(), 184);
  StoreLe32(p.data() + 16, kPrimaryCrc);
  StoreLe32(p.data() + 88, kEntriesCrc);
  return p;
}

// The array is 16384 bytes, 32 sectors of 512 or 4 of 4096, so it starts at 2047 - 32 = 2015 or
// 2047 - 4 = 2043. That LBA lies under the header's CRC, which is why each sector size needs a CRC
// of its own.
struct BackupRow {
  uint32_t sectorSize;
  uint64_t arrayLba;  // 2047 less the array's sectors
  uint32_t headerCrc;
};
constexpr BackupRow kBackupRows[] = {{512, 2015, 0x3CEC6265}, {4096, 2043, 0x68FDD937}};

// The backup is the primary with its own LBA and the alternate one exchanged, and with the array's
// place moved to the end of the drive. The array's CRC at byte 88 stays, as both copies hold the
// same entries.
Sector ExpectedBackup(const BackupRow& row) {
  Sector b = ExpectedPrimary();
  StoreLe64(b.data() + 24, kAlternateLba);
  StoreLe64(b.data() + 32, 1);
  StoreLe64(b.data() + 72, row.arrayLba);
  StoreLe32(b.data() + 16, row.headerCrc);
  return b;
}

// Both pointers must have n readable bytes; a failed check tells only that the bytes differ, not
// where.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// One expected primary serves both sector sizes, since its array is at LBA 2 in either. The images
// are compared over kMaxSectorSize bytes, so whatever lies behind the 184 kept bytes must be zero
// even when the sector is only 512 bytes long.
TEST(GptFormat, TheBuildersSealEachImageForItsOwnBytes) {
  const Entries entries = FixtureEntries();
  const Sector loaded = LoadedHeader();
  const Sector primary = ExpectedPrimary();
  for (const BackupRow& row : kBackupRows) {
    SCOPED_TRACE(row.sectorSize);
    GptHeaderImages images;
    BuildHeaderImages(loaded.data(), row.sectorSize, entries.data(), images);
    EXPECT_TRUE(SameBytes(images.primary, primary.data(), kMaxSectorSize));
    const Sector backup = ExpectedBackup(row);
    EXPECT_TRUE(SameBytes(images.backup, backup.data(), kMaxSectorSize));

    // The primary rebuilt from that backup is the primary again.
    GptCopy copy;
    // Only the backup goes in, so LBA 1, the alternate 2047, the array at LBA 2 and the header's
    // CRC must all be worked out again from it.
    copy.header = backup;
    copy.entries = entries;
    Sector rebuilt{};
    BuildPrimaryFromBackup(copy, row.sectorSize, rebuilt.data());
    EXPECT_TRUE(SameBytes(rebuilt.data(), primary.data(), row.sectorSize));
  }
}

// The cases also pin the order of the checks: signature, then HeaderSize, then the CRC, then the
// fields under it. A header with a wrong signature or HeaderSize has a wrong CRC as well, yet the
// earlier fault is the one reported.
TEST(GptFormat, ASealedHeaderHoldsAndEachFaultIsItsOwn) {
  const Entries entries = FixtureEntries();
  struct Case {
    const char* name;
    std::function<void(uint8_t*)> change;
    uint64_t lba;
    GptHeaderFault fault;
  };
  // Changes the header first and seals it afterwards, so that its CRC holds for the changed bytes
  // and the check gets past it to the field itself. The inner lambda outlives this call, so it
  // holds the change by value; the entries are held by reference and must outlive the cases.
  const auto resealed = [&entries](std::function<void(uint8_t*)> change) {
    return [change, &entries](uint8_t* h) {
      change(h);
      SealHeader(h, entries.data());
    };
  };
  // HeaderSize may run from 92 to the 512 bytes the check is given, so 91 and 513 are refused for
  // their size. 512 is allowed, but then the CRC would cover 512 bytes and the stored one, made
  // over 92, no longer holds. Byte 100 is outside those 92, so changing it is no fault.
  const Case cases[] = {
      {"as built", [](uint8_t*) {}, 1, GptHeaderFault::None},
      {"resealed as it is", resealed([](uint8_t*) {}), 1, GptHeaderFault::None},
      {"a byte behind HeaderSize", [](uint8_t* h) { h[100] ^= 1; }, 1, GptHeaderFault::None},
      {"signature", [](uint8_t* h) { h[0] = 'e'; }, 1, GptHeaderFault::NoSignature},
      {"HeaderSize 91", [](uint8_t* h) { StoreLe32(h + 12, 91); }, 1, GptHeaderFault::HeaderSize},
      {"HeaderSize beyond the bytes held", [](uint8_t* h) { StoreLe32(h + 12, 513); }, 1, GptHeaderFault::HeaderSize},
      {"HeaderSize grown, CRC not", [](uint8_t* h) { StoreLe32(h + 12, 512); }, 1, GptHeaderFault::HeaderCrc},
      {"a field under the CRC", [](uint8_t* h) { h[40] ^= 1; }, 1, GptHeaderFault::HeaderCrc},
      {"the CRC itself", [](uint8_t* h) { h[16] ^= 1; }, 1, GptHeaderFault::HeaderCrc},
      {"another LBA", [](uint8_t*) {}, 2, GptHeaderFault::MyLba},
      {"64 entries", resealed([](uint8_t* h) { StoreLe32(h + 80, 64); }), 1, GptHeaderFault::EntryFormat},
      {"256-byte entries", resealed([](uint8_t* h) { StoreLe32(h + 84, 256); }), 1, GptHeaderFault::EntryFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh header for each case, so that no change carries over into the next.
    Sector h = ExpectedPrimary();
    c.change(h.data());
    EXPECT_EQ(CheckGptHeaderFields(h.data(), 512, c.lba), c.fault);
  }

  const Sector primary = ExpectedPrimary();
  EXPECT_TRUE(EntryArrayCrcHolds(primary.data(), entries.data()));
  Entries changed = entries;
  // The very last byte, in an empty slot, shows that the CRC runs over the whole array and not
  // just the used entries.
  changed[gpt::kArrayBytes - 1] = 1;
  EXPECT_FALSE(EntryArrayCrcHolds(primary.data(), changed.data()));

  // The header's CRC as the load keeps it: zeroed, the rest untouched.
  Sector cleared = primary;
  ClearHeaderCrc(cleared.data());
  EXPECT_EQ(LoadLe32(cleared.data() + 16), 0u);
  // The equal CRC also vouches for bytes 0 to 15, which the comparison below leaves out.
  EXPECT_EQ(HeaderCrc(cleared.data()), kPrimaryCrc);
  EXPECT_TRUE(SameBytes(cleared.data() + 20, primary.data() + 20, kMaxSectorSize - 20));
}

// The CRC field is bytes 16 to 19. Changes to byte 15 and byte 20, its two neighbours, show that
// no more than those four are passed over, and byte 183 shows that the length given is the exact
// end of the comparison.
TEST(GptFormat, HeadersAreComparedByTheirFields) {
  const Sector primary = ExpectedPrimary();
  Sector record = primary;
  StoreLe32(record.data() + 16, 0);
  EXPECT_TRUE(SameHeaderBesidesCrc(primary.data(), record.data(), 184));
  record[183] = 1;
  EXPECT_FALSE(SameHeaderBesidesCrc(primary.data(), record.data(), 184));
  EXPECT_TRUE(SameHeaderBesidesCrc(primary.data(), record.data(), 183));
  record = primary;
  record[15] = 1;
  EXPECT_FALSE(SameHeaderBesidesCrc(primary.data(), record.data(), 184));
  record = primary;
  record[20] = 1;
  EXPECT_FALSE(SameHeaderBesidesCrc(primary.data(), record.data(), 184));

  // The backup's own place and CRC are its own; every other field is shared.
  const Sector backup = ExpectedBackup(kBackupRows[0]);
  EXPECT_TRUE(BackupMirrorsPrimary(backup.data(), primary.data()));
  // These are the header's CRC, its own LBA and the array's LBA. A wrong value there is not
  // noticed here, so a mirrored backup still needs CheckGptHeaderFields for its CRC and its place.
  for (const int ownByte : {16, 24, 72}) {
    Sector b = backup;
    b[size_t(ownByte)] ^= 1;
    EXPECT_TRUE(BackupMirrorsPrimary(b.data(), primary.data())) << ownByte;
  }
  // Revision, HeaderSize, the usable LBAs, the disk GUID's last byte, the
  // entry count and size, the array's CRC, and the AlternateLBA.
  for (const int sharedByte : {8, 12, 40, 48, 71, 80, 84, 88, 32}) {
    Sector b = backup;
    b[size_t(sharedByte)] ^= 1;
    EXPECT_FALSE(BackupMirrorsPrimary(b.data(), primary.data())) << sharedByte;
  }
}

// The first partition entry starts at byte 446, with its type at 4, its first LBA at 8 and its
// sector count at 12. As it starts at LBA 1, a count of n ends at LBA n, so the count that covers
// a drive equals its last LBA.
Sector ProtectiveMbr(uint32_t sectors) {
  Sector m{};
  m[446 + 4] = 0xEE;
  StoreLe32(m.data() + 446 + 8, 1);
  StoreLe32(m.data() + 446 + 12, sectors);
  m[510] = 0x55;
  m[511] = 0xAA;
  return m;
}

TEST(GptFormat, TheProtectiveMbrIsFittedOnlyWhereItCoveredTheOldEnd) {
  struct Case {
    const char* name;
    Sector mbr;
    uint64_t oldLastLba, newLastLba;
    bool fitted;
    uint32_t count;  // sector 0's entry 0 afterwards
  };
  Sector notProtective = ProtectiveMbr(2047);
  notProtective[446 + 4] = 0x07;
  Sector secondEntry = ProtectiveMbr(2047);
  secondEntry[446 + 16 + 4] = 0x07;
  // The count has 32 bits, so a last LBA of 0x100000005 is held as 0xFFFFFFFF. Where both the old
  // and the new end are beyond that limit the count is already right, nothing is written and the
  // answer is false.
  const Case cases[] = {
      {"covered the old end", ProtectiveMbr(2047), 2047, 4095, true, 4095},
      {"short of the old end", ProtectiveMbr(2046), 2047, 4095, false, 2046},
      {"the new end beyond 32 bits", ProtectiveMbr(2047), 2047, 0x100000005ull, true, 0xFFFFFFFFu},
      {"all ones before and after", ProtectiveMbr(0xFFFFFFFFu), 0x100000000ull, 0x200000000ull, false, 0xFFFFFFFFu},
      {"not of type 0xEE", notProtective, 2047, 4095, false, 2047},
      {"a second entry", secondEntry, 2047, 4095, false, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sector m = c.mbr;
    EXPECT_EQ(FitProtectiveMbr(m.data(), c.oldLastLba, c.newLastLba), c.fitted);
    EXPECT_EQ(LoadLe32(m.data() + 446 + 12), c.count);
    // Nothing but the count changes.
    StoreLe32(m.data() + 446 + 12, LoadLe32(c.mbr.data() + 446 + 12));
    EXPECT_TRUE(m == c.mbr);
  }
}

TEST(GptFormat, TheSavedTableIsLaidOutAsSgdiskSavesItAndCheckedWhole) {
  const Entries entries = FixtureEntries();
  const Sector mbr = ProtectiveMbr(2047);
  const Sector loaded = LoadedHeader();
  const std::vector<uint8_t> bytes = SavedTableBytes(mbr.data(), loaded.data(), 512, entries.data());
  // Three 512-byte blocks and the 16384-byte array: 1536 + 16384 = 17920. The test stops here on
  // another size, because the comparisons below read at fixed offsets.
  ASSERT_EQ(bytes.size(), 17920u);
  const Sector primary = ExpectedPrimary();
  const Sector backup = ExpectedBackup(kBackupRows[0]);
  EXPECT_TRUE(SameBytes(bytes.data(), mbr.data(), 512));
  EXPECT_TRUE(SameBytes(bytes.data() + 512, primary.data(), 512));
  EXPECT_TRUE(SameBytes(bytes.data() + 1024, backup.data(), 512));
  EXPECT_TRUE(SameBytes(bytes.data() + 1536, entries.data(), gpt::kArrayBytes));

  const Result<SavedTable> parsed = ParseTableBackup(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(SameBytes(parsed.value().mbr.data(), mbr.data(), 512));
  EXPECT_TRUE(SameBytes(parsed.value().primaryHeader.data(), primary.data(), 512));
  EXPECT_TRUE(SameBytes(parsed.value().backupHeader.data(), backup.data(), 512));
  EXPECT_TRUE(parsed.value().entries == entries);

  // Each change is refused; a header changed and sealed again fails on the
  // check it is there for, not on its CRC.
  const auto resealed = [](size_t block, std::function<void(uint8_t*)> change) {
    return [block, change](std::vector<uint8_t>& b) {
      change(b.data() + block);
      SealHeader(b.data() + block, b.data() + 1536);
    };
  };
  // The entry's byte is changed without sealing, so the array's CRC in both headers is stale.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
  } cases[] = {
      {"a byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"a byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"MBR signature", [](std::vector<uint8_t>& b) { b[510] = 0; }},
      {"primary header byte", [](std::vector<uint8_t>& b) { b[512 + 40] ^= 1; }},
      {"primary array at LBA 3", resealed(512, [](uint8_t* h) { StoreLe64(h + 72, 3); })},
      {"primary HeaderSize beyond 184", resealed(512, [](uint8_t* h) { StoreLe32(h + 12, 185); })},
      {"primary at LBA 2", resealed(512, [](uint8_t* h) { StoreLe64(h + 24, 2); })},
      {"an entry", [](std::vector<uint8_t>& b) { b[1536 + 56] ^= 1; }},
      {"backup header byte", [](std::vector<uint8_t>& b) { b[1024 + 40] ^= 1; }},
      {"backup not at the primary's AlternateLBA", resealed(1024, [](uint8_t* h) { StoreLe64(h + 24, 2046); })},
      {"backup's AlternateLBA not 1", resealed(1024, [](uint8_t* h) { StoreLe64(h + 32, 2); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> changed = bytes;
    c.change(changed);
    const Result<SavedTable> refused = ParseTableBackup(changed);
    ASSERT_FALSE(refused);
    // Every refusal has the same code and message, so this cannot tell which check refused;
    // sealing the changed headers again is what rules their CRC out.
    EXPECT_EQ(refused.failure().code, FailureCode::BackupFile);
    EXPECT_STREQ(refused.failure().message, text::kTableBackupInvalid);
  }
}

}  // namespace
}  // namespace quillet::test
