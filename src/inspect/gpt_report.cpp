#include "inspect/gpt_report.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "gpt/header_crc.h"
#include "inspect/gpt_header_read.h"
#include "inspect/report_size.h"
#include "inspect/type_tables.h"
#include "res/messages.h"

namespace quillet {

Status ReadAndValidateGpt(Drive& drive, DriveState& state) {
  uint8_t* header = state.gptHeader.data();
  const GptHeaderRead read =
      ReadGptHeaderAt(drive, state.sectorSize, uint64_t(state.totalSectors), 1, header, state.gptEntries.data());
  if (read.readFailure) return Status(*read.readFailure);
  // The record keeps the header with its CRC field zeroed; the rewrite
  // makes the CRCs of the table it writes.
  ClearHeaderCrc(header);
  if (const char* fault = GptHeaderFaultText(read.fault)) return Status::Fail(FailureCode::TableInvalid, fault);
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

namespace {

// Whether the GPT areas of the loaded table (the primary header at LBA 1,
// its array where it says, the backup array and header ending at
// AlternateLBA) lie on the drive apart from one another and from every used
// slot, and whether the header holds nothing behind the bytes a rewrite
// keeps.
bool TableAreasApart(const DriveState& state) {
  const uint8_t* header = state.gptHeader.data();
  const gpt::Geometry geometry{state.sectorSize};
  const uint64_t arraySectors = geometry.ArraySectors();
  const uint64_t lastLba = uint64_t(state.totalSectors) - 1;
  const uint64_t myLba = LoadLe64(header + gpt::kMyLbaOffset);
  const uint64_t alternateLba = LoadLe64(header + gpt::kAlternateLbaOffset);
  const uint64_t arrayLba = LoadLe64(header + gpt::kEntryLbaOffset);
  if (state.totalSectors <= 0 || myLba != 1 || alternateLba > lastLba) return false;
  // The rewrite keeps the header's first bytes only.
  for (uint32_t at = gpt::kHeaderImageBytes; at < state.sectorSize; ++at)
    if (header[at] != 0) return false;
  if (arrayLba < 2 || arrayLba > lastLba) return false;
  const uint64_t arrayEnd = arrayLba + arraySectors;  // first LBA after the primary array
  const uint64_t primaryEnd = std::max(geometry.PrimaryEnd(), arrayEnd);
  if (alternateLba < primaryEnd + arraySectors) return false;
  const uint64_t backupStart = geometry.BackupArrayLba(alternateLba);
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(state.gptEntries.data(), slot);
    if (gpt::IsEmpty(entry)) continue;
    const uint64_t start = gpt::StartingLba(entry), end = gpt::EndingLba(entry);
    if (end < start || start < 2 || (start < arrayEnd && end >= arrayLba) || end >= backupStart) return false;
  }
  return true;
}

}  // namespace

bool GptPlacesAgree(const DriveState& state) {
  // The plan and the GPT areas it keeps clear take the primary array right
  // behind the header: a valid table laid out otherwise is shown as it is,
  // not tidied.
  return LoadLe64(state.gptHeader.data() + gpt::kEntryLbaOffset) == 2 && TableAreasApart(state);
}

bool BackupPlaceAgrees(const DriveState& state) { return TableAreasApart(state); }

}  // namespace quillet
