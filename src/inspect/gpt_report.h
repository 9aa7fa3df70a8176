#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/outcome.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"
#include "inspect/type_tables.h"

namespace quillet {

// Reads the primary GPT header (LBA 1) and the entry array where it says
// into `state` and checks them; the failure is the first check that failed.
Status ReadAndValidateGpt(Drive& drive, DriveState& state);

struct GptListing {
  std::string report;
  // Every used slot has a Windows type and one is an EFI system or OEM partition.
  bool foundMovable = false;
  // One past the highest EndingLBA of all used slots (first listing only).
  uint64_t tailBase = 0;
};

// The name stored in a GPT entry (UTF-16LE, up to 36 units), as UTF-8.
std::string GptEntryName(const uint8_t* entry);

// The table the report names the types of `entries` by: the Windows types
// when every used slot has one, else the general table.
[[nodiscard]] std::span<const GptTypeName> ReportTypeTable(const uint8_t* entries);

// The name of the type of `entry` in `table`, or nullptr when it has none.
[[nodiscard]] const char* TypeNameIn(std::span<const GptTypeName> table, const uint8_t* entry);

// How a listing shows an entry's name; nullptr shows it as stored.
using NameStyle = std::string (*)(std::string_view name);

// Lists the used slots, by the Windows types or, when a slot has another
// type, by the general table.
[[nodiscard]] GptListing ListGpt(const uint8_t* entries, uint32_t sectorSize, NameStyle showName = nullptr);

// Whether the places the tidy would rewrite agree with the table as loaded:
// the primary header at LBA 1 with its entry array at LBA 2 and nothing
// behind the header bytes the rewrite keeps, the backup header at or before the drive's
// last LBA with room for its entry array behind the primary one, and no used
// slot reaching into the GPT areas or beyond the drive.
[[nodiscard]] bool GptPlacesAgree(const DriveState& state);

// Whether the backup may be written from the loaded primary where its
// AlternateLBA says: the same places as above, with the primary array where
// its header says.
[[nodiscard]] bool BackupPlaceAgrees(const DriveState& state);

}  // namespace quillet
