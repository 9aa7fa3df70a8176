#include "inspect/mbr_report.h"

#include "common/byte_order.h"
#include "common/text.h"
#include "gpt/disk_layout.h"
#include "inspect/report_size.h"
#include "inspect/type_tables.h"
#include "res/messages.h"

namespace quillet {

std::string ListMbr(const uint8_t* mbrSector, uint32_t sectorSize) {
  std::string report = text::kReportMbr;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = mbrSector + mbr::kEntryOffset + mbr::kEntryBytes * i;
    const uint32_t start = LoadLe32(entry + mbr::kFirstLbaOffset);
    const uint32_t count = LoadLe32(entry + mbr::kSectorCountOffset);
    if (start == 0) break;
    const uint32_t last = start + count - 1;  // modulo 2^32, as stored
    const uint32_t size = ReportSizeMB(count, sectorSize);
    const char* name = LookupMbrTypeName(entry[mbr::kTypeOffset]);
    report += Format(text::kMbrLine, i, start, last, size, name ? name : text::kMbrUnknownType);
  }
  return report;
}

}  // namespace quillet
