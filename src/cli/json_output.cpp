#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include "cli/slot_label.h"
#include "inspect/mbr_report.h"
#include "inspect/report_size.h"
#include "inspect/type_tables.h"

namespace quillet {
namespace {

// Keys in the order they are set, as a reader expects to see them.
using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) { return j.dump(2) + "\n"; }

Json NameOrNull(const char* name) { return name ? Json(name) : Json(nullptr); }

Json RoomJson(const RoomExtent& room) {
  return Json{{"first", room.first}, {"last", room.last}, {"sectors", room.sectors}};
}

// The format of the table the load found, by the same tests it made.
const char* FormatWord(const DriveState& s) {
  const uint8_t* sector0 = s.mbrSector.data();
  if (LoadLe16(sector0 + mbr::kSignatureOffset) != mbr::kSignature) return "none";
  return IsProtectiveMbr(sector0) ? "gpt" : "mbr";
}

// The entries the MBR report lists: up to the first whose first LBA is 0.
Json MbrPartitions(const DriveState& s) {
  Json parts = Json::array();
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = s.mbrSector.data() + mbr::kEntryOffset + mbr::kEntryBytes * i;
    const uint32_t start = LoadLe32(entry + mbr::kFirstLbaOffset);
    const uint32_t count = LoadLe32(entry + mbr::kSectorCountOffset);
    if (start == 0) break;
    const uint8_t type = entry[mbr::kTypeOffset];
    parts.push_back(Json{{"slot", i},
                         {"start", start},
                         {"end", uint32_t(start + count - 1)},  // modulo 2^32, as the report shows it
                         {"sizeMB", ReportSizeMB(count, s.sectorSize)},
                         {"type", type},
                         {"typeName", NameOrNull(LookupMbrTypeName(type))},
                         {"name", nullptr}});
  }
  return parts;
}

Json GptPartitions(const DriveState& s) {
  Json parts = Json::array();
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(s.gptEntries.data(), slot);
    if (gpt::IsEmpty(entry)) continue;
    const uint64_t start = gpt::StartingLba(entry), end = gpt::EndingLba(entry);
    const SlotLabel label = LabelOf(s.gptEntries.data(), slot);
    parts.push_back(Json{{"slot", slot},
                         {"start", start},
                         {"end", end},
                         {"sizeMB", ReportSizeMB(end - start + 1, s.sectorSize)},
                         {"type", GuidText(entry + gpt::kTypeGuidOffset)},
                         {"typeName", NameOrNull(label.typeName)},
                         {"name", label.name}});
  }
  return parts;
}

const char* ReasonWord(KeptReason reason) {
  switch (reason) {
    case KeptReason::BeforeFirstOrdinary:
      return "beforeFirstOrdinary";
    case KeptReason::BeyondRoom:
      return "beyondRoom";
    case KeptReason::RoomTooSmall:
      return "roomTooSmall";
    case KeptReason::BlockedByPartition:
      return "blockedByPartition";
    case KeptReason::BlockedByGptArea:
      return "blockedByGptArea";
    case KeptReason::OutsideUsableArea:
      return "outsideUsableArea";
    case KeptReason::NoStopOverRoom:
      return "noStopOverRoom";
    case KeptReason::NotMovable:
      break;
  }
  return "notMovable";
}

Json MoveJson(const PlannedMove& m, const uint8_t* entries) {
  const SlotLabel label = LabelOf(entries, m.slot);
  return Json{{"slot", m.slot},
              {"name", label.name},
              {"typeName", NameOrNull(label.typeName)},
              {"from", m.source},
              {"fromLast", m.source + m.count - 1},
              {"to", m.destination},
              {"toLast", m.destination + m.count - 1},
              {"sectors", m.count},
              {"via", m.stopOver ? Json{{"first", *m.stopOver}, {"last", *m.stopOver + m.count - 1}} : Json(nullptr)}};
}

Json KeptJson(const KeptPartition& k, const uint8_t* entries) {
  const SlotLabel label = LabelOf(entries, k.slot);
  Json j{{"slot", k.slot},
         {"name", label.name},
         {"typeName", NameOrNull(label.typeName)},
         {"reason", ReasonWord(k.reason)}};
  if (k.reason == KeptReason::RoomTooSmall) {
    j["need"] = k.need;
    j["room"] = k.room;
  }
  if (k.reason == KeptReason::BlockedByPartition) j["blockingSlot"] = k.blockingSlot;
  return j;
}

}  // namespace

std::string ReportJson(const DriveState& s, const std::string& path) {
  const std::string format = FormatWord(s);
  const bool isGpt = format == "gpt";
  Json partitions = isGpt ? GptPartitions(s) : format == "mbr" ? MbrPartitions(s) : Json::array();
  Json j{{"path", path},     {"sectorSize", s.sectorSize},          {"totalSectors", s.totalSectors},
         {"format", format}, {"partitions", std::move(partitions)}, {"tidyOffered", s.tidyOffered}};
  if (isGpt) {
    const uint8_t* header = s.gptHeader.data();
    j["firstUsableLba"] = LoadLe64(header + gpt::kFirstUsableLbaOffset);
    j["lastUsableLba"] = LoadLe64(header + gpt::kLastUsableLbaOffset);
    j["backupLba"] = LoadLe64(header + gpt::kAlternateLbaOffset);
    j["lastLba"] = s.totalSectors - 1;
    if (s.tidyOffered && s.tailRoomSectors > 0)
      j["tailRoom"] = RoomJson({s.tailRoomLast + 1 - s.tailRoomSectors, s.tailRoomLast, s.tailRoomSectors});
  }
  return Dump(j);
}

std::string PlanJson(const TidyPreview& preview) {
  const uint8_t* entries = preview.input.entries;
  Json moves = Json::array(), kept = Json::array();
  for (const PlannedMove& m : preview.plan.moves) moves.push_back(MoveJson(m, entries));
  for (const KeptPartition& k : preview.plan.kept) kept.push_back(KeptJson(k, entries));
  Json backup = nullptr;
  if (preview.MovesBackup())
    backup = Json{{"from", preview.oldBackupLba}, {"to", LoadLe64(preview.header.data() + gpt::kAlternateLbaOffset)}};
  return Dump(Json{{"tidyOffered", true},
                   {"sectorSize", preview.input.sectorSize},
                   {"marginSectors", preview.input.marginSectors},
                   {"moves", moves},
                   {"kept", kept},
                   {"nothingFitsInFront", preview.plan.nothingFitsInFront},
                   {"backup", backup},
                   {"room", RoomJson(preview.roomBefore)},
                   {"roomAfter", RoomJson(preview.roomAfter)},
                   {"changesDrive", preview.ChangesDrive()}});
}

std::string NoPlanJson() {
  return Dump(Json{{"tidyOffered", false},
                   {"moves", Json::array()},
                   {"kept", Json::array()},
                   {"backup", nullptr},
                   {"changesDrive", false}});
}

}  // namespace quillet
