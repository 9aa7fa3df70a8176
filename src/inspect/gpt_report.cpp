/*
 * Reads and checks the primary GPT, turns its used slots into report lines and decides whether the
 * layout fits a rewrite. ReadAndValidateGpt fills the header and entry array in DriveState;
 * GptPlacesAgree reads them from there, so it needs a load that succeeded and a known sector
 * count. ListGpt and ReportTypeTable take only the raw entries and share one rule: a single used
 * slot without a Windows type moves the whole listing to the general table.
 */
#include "inspect/gpt_report.h"

#include <algorithm>
#include <cstring>

#include "common/crc32.h"
#include "common/text.h"
#include "inspect/report_size.h"
#include "inspect/type_tables.h"
#include "res/messages.h"

namespace quillet {

Status ReadAndValidateGpt(Drive& drive, DriveState& state) {
  const uint32_t sectorSize = state.sectorSize;
  uint8_t* header = state.gptHeader.data();
  if (!drive.Position(uint64_t(sectorSize))) return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(header, sectorSize)) return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptFailed);
  if (std::memcmp(header + gpt::kSignatureOffset, "EFI PART", 8) != 0)
    return Status::Fail(FailureCode::TableInvalid, text::kUnknownPartition);

  const uint32_t storedCrc = LoadLe32(header + gpt::kHeaderCrcOffset);
  // The header CRC is computed with its own field as zero. The copy in `state` keeps that zero, so
  // it is not byte for byte the sector on disk.
  StoreLe32(header + gpt::kHeaderCrcOffset, 0);
  const uint32_t headerSize = LoadLe32(header + gpt::kHeaderSizeOffset);
  // The CRC may cover no more than the sector that was read.
  if (headerSize < gpt::kMinHeaderSize || headerSize > sectorSize)
    return Status::Fail(FailureCode::TableInvalid, text::kGptCrcInvalid);
  if (Crc32(header, headerSize) != storedCrc) return Status::Fail(FailureCode::TableInvalid, text::kGptCrcInvalid);

  // Only 128 entries of 128 bytes are accepted: the fixed-size buffer and the CRC over all 16384
  // bytes depend on it.
  if (LoadLe32(header + gpt::kEntryCountOffset) != gpt::kEntries ||
      LoadLe32(header + gpt::kEntrySizeOffset) != gpt::kEntryBytes)
    return Status::Fail(FailureCode::TableInvalid, text::kUnsupportedPartition);
  // The array is read from directly behind the header, LBA 2.
  if (!drive.Read(state.gptEntries.data(), gpt::kArrayBytes))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptEntriesFailed);
  if (Crc32(state.gptEntries.data(), gpt::kArrayBytes) != LoadLe32(header + gpt::kEntryArrayCrcOffset))
    return Status::Fail(FailureCode::TableInvalid, text::kGptEntriesCrcInvalid);
  return {};
}

std::string GptEntryName(const uint8_t* entry) { return Utf16LeToUtf8(entry + gpt::kNameOffset, gpt::kNameUnits); }

namespace {

std::string PartitionLine(int slot, const char* typeName, const uint8_t* entry, uint32_t sectorSize,
                          NameStyle showName) {
  const uint64_t start = gpt::StartingLba(entry);
  const uint64_t end = gpt::EndingLba(entry);
  // EndingLBA is inclusive, hence the + 1: 2048 to 206847 is 204800 sectors, 100 MB at 512 bytes
  // each.
  const uint32_t size = ReportSizeMB(end - start + 1, sectorSize);
  const std::string name = showName ? showName(GptEntryName(entry)) : GptEntryName(entry);
  return Format(text::kGptLine, slot, typeName, static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(end), size, name.c_str());
}

}  // namespace

std::span<const GptTypeName> ReportTypeTable(const uint8_t* entries) {
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(entries, slot);
    if (!gpt::IsEmpty(entry) && !LookupGptType(GptWindowsTypes(), entry)) return GptKnownTypes();
  }
  return GptWindowsTypes();
}

const char* TypeNameIn(std::span<const GptTypeName> table, const uint8_t* entry) {
  // The type GUID is the entry's first 16 bytes, so the entry itself serves as the lookup key.
  const auto row = LookupGptType(table, entry);
  return row ? table[size_t(*row)].name : nullptr;
}

// Tries the Windows types first and starts over with the general table at the first used slot they
// lack. The second pass leaves tailBase alone, so after it the value covers only the slots before
// that one.
GptListing ListGpt(const uint8_t* entries, uint32_t sectorSize, NameStyle showName) {
  GptListing listing;
  listing.report = text::kReportGpt;
  bool allWindows = true;
  for (int slot = 0; slot < gpt::kEntries && allWindows; ++slot) {
    const uint8_t* entry = gpt::Entry(entries, slot);
    if (gpt::IsEmpty(entry)) continue;
    const auto row = LookupGptType(GptWindowsTypes(), entry);
    if (!row) {
      allWindows = false;
      break;
    }
    listing.report += PartitionLine(slot, GptWindowsTypes()[size_t(*row)].name, entry, sectorSize, showName);
    // The room at the end starts above the partition that ends highest,
    // whatever the slot order.
    listing.tailBase = std::max(listing.tailBase, gpt::EndingLba(entry) + 1);
    // Rows 0 and 1 of the Windows table are the ESP and OEM types; reordering that table would
    // change what counts as movable.
    if (*row <= 1) listing.foundMovable = true;
  }
  if (allWindows) return listing;

  // An ESP ahead of the unlisted slot may have set the flag and added lines in the first pass;
  // both are dropped.
  listing.foundMovable = false;
  listing.report.clear();
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(entries, slot);
    if (gpt::IsEmpty(entry)) continue;
    const auto row = LookupGptType(GptKnownTypes(), entry);
    listing.report += row ? PartitionLine(slot, GptKnownTypes()[size_t(*row)].name, entry, sectorSize, showName)
                          : Format(text::kGptUnknownLine, slot);
  }
  return listing;
}

bool GptPlacesAgree(const DriveState& state) {
  const uint8_t* header = state.gptHeader.data();
  const uint64_t arraySectors = gpt::Geometry{state.sectorSize}.ArraySectors();
  // Wraps to the highest value when totalSectors is 0; the test below rejects that case before it
  // compares lastLba.
  const uint64_t lastLba = uint64_t(state.totalSectors) - 1;
  const uint64_t myLba = LoadLe64(header + gpt::kMyLbaOffset);
  const uint64_t alternateLba = LoadLe64(header + gpt::kAlternateLbaOffset);
  if (state.totalSectors <= 0 || myLba != 1 || alternateLba > lastLba) return false;
  // The rewrite puts the entry array right behind the header and keeps the
  // header's first bytes only: a header it would not write back as read
  // (firmware would then find the array where the header no longer says)
  // is not tidied.
  if (LoadLe64(header + gpt::kEntryLbaOffset) != 2) return false;
  for (uint32_t at = gpt::kHeaderImageBytes; at < state.sectorSize; ++at)
    if (header[at] != 0) return false;
  const uint64_t primaryEnd = 2 + arraySectors;  // first LBA after the primary array
  // Demanding room for both arrays also keeps the subtraction below from wrapping: with 32 array
  // sectors primaryEnd is 34 and the lowest alternateLba accepted is 66.
  if (alternateLba < primaryEnd + arraySectors) return false;
  const uint64_t backupStart = alternateLba - arraySectors;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(state.gptEntries.data(), slot);
    if (gpt::IsEmpty(entry)) continue;
    const uint64_t start = gpt::StartingLba(entry), end = gpt::EndingLba(entry);
    // With alternateLba 1000 and 32 array sectors the backup array starts at 968, so a slot may
    // end at 967 at most.
    if (end < start || start < primaryEnd || end >= backupStart) return false;
  }
  return true;
}

}  // namespace quillet
