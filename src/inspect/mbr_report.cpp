/*
 * Decodes the four partition entries of an MBR sector and formats them as report text, one line
 * for each entry that MbrEntries returns.
 */
#include "inspect/mbr_report.h"

#include "common/byte_order.h"
#include "common/text.h"
#include "gpt/disk_layout.h"
#include "inspect/report_size.h"
#include "inspect/type_tables.h"
#include "res/messages.h"

namespace quillet {

std::vector<MbrEntry> MbrEntries(const uint8_t* mbrSector) {
  std::vector<MbrEntry> entries;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = mbrSector + mbr::kEntryOffset + mbr::kEntryBytes * i;
    const uint32_t start = LoadLe32(entry + mbr::kFirstLbaOffset);
    // This ends the list instead of skipping a slot: with slots 0 and 2 in use and slot 1 zero,
    // only slot 0 is returned.
    if (start == 0) break;
    entries.push_back({i, entry[mbr::kTypeOffset], start, LoadLe32(entry + mbr::kSectorCountOffset)});
  }
  return entries;
}

std::string ListMbr(const uint8_t* mbrSector, uint32_t sectorSize) {
  std::string report = text::kReportMbr;
  for (const MbrEntry& e : MbrEntries(mbrSector)) {
    const char* name = LookupMbrTypeName(e.type);
    report += Format(text::kMbrLine, e.slot, e.firstLba, e.LastLba(), ReportSizeMB(e.sectorCount, sectorSize),
                     name ? name : text::kMbrUnknownType);
  }
  return report;
}

}  // namespace quillet
