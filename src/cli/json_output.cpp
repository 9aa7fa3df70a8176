#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "inspect/mbr_report.h"
#include "inspect/report_size.h"
#include "inspect/slot_label.h"
#include "inspect/type_tables.h"
#include "plan/vacated_ranges.h"
#include "present/plan_text.h"
#include "present/renumbering.h"

namespace quillet {
namespace {

// Keys in the order they are set, as a reader expects to see them.
using Json = nlohmann::ordered_json;
using ull = unsigned long long;

std::string Dump(const Json& j) { return j.dump(2) + "\n"; }

// The lookups give a null pointer for a type without a name; it must become JSON null here, since
// a string cannot be built from it.
Json NameOrNull(const char* name) { return name ? Json(name) : Json(nullptr); }

Json RoomJson(const RoomExtent& room) {
  return Json{{"first", room.first}, {"last", room.last}, {"sectors", room.sectors}};
}

// The format of the table the load found. A report is made only of a drive
// that loaded: sector 0 empty, an MBR, or a GPT.
const char* FormatWord(const DriveState& s) {
  if (s.load == LoadState::Gpt) return "gpt";
  return s.load == LoadState::Mbr ? "mbr" : "none";
}

// The entries the MBR report lists.
Json MbrPartitions(const DriveState& s) {
  Json parts = Json::array();
  for (const MbrEntry& e : MbrEntries(s.mbrSector.data()))
    parts.push_back(Json{{"slot", e.slot},
                         {"start", e.firstLba},
                         {"end", e.LastLba()},  // modulo 2^32, as the report shows it
                         {"sizeMB", ReportSizeMB(e.sectorCount, s.sectorSize)},
                         {"type", e.type},
                         {"typeName", NameOrNull(LookupMbrTypeName(e.type))},
                         {"name", nullptr},
                         {"partitionNumber", e.slot + 1}});
  return parts;
}

Json GptPartitions(const DriveState& s) {
  Json parts = Json::array();
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(s.gptEntries.data(), slot);
    // An empty slot is skipped and does not end the list, so slot numbers can have gaps;
    // partitionNumber is the slot plus 1.
    if (gpt::IsEmpty(entry)) continue;
    const uint64_t start = gpt::StartingLba(entry), end = gpt::EndingLba(entry);
    const SlotLabel label = LabelOf(s.gptEntries.data(), slot);
    // Both LBAs are inclusive, hence the 1 added for the size: 2048 to 206847 is 204800 sectors.
    // The attributes go out as hex text, which keeps all 64 bits even for readers that hold
    // numbers as doubles.
    parts.push_back(Json{{"slot", slot},
                         {"start", start},
                         {"end", end},
                         {"sizeMB", ReportSizeMB(end - start + 1, s.sectorSize)},
                         {"type", GuidText(entry + gpt::kTypeGuidOffset)},
                         {"typeName", NameOrNull(label.typeName)},
                         {"name", label.name},
                         {"uniqueGuid", GuidText(entry + gpt::kUniqueGuidOffset)},
                         {"attributes", Format("0x%016llx", ull(LoadLe64(entry + gpt::kAttributesOffset)))},
                         {"partitionNumber", slot + 1}});
  }
  return parts;
}

const char* ReasonWord(KeptReason reason) {
  // No default case: NotMovable leaves the switch and shares the final return with any value
  // outside the enumerators.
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

// The backup GPT as the load found it.
const char* BackupFoundWord(std::optional<BackupGptOutcome> found) {
  if (!found) return "unknown";
  if (*found == BackupGptOutcome::Matches) return "inStep";
  if (*found == BackupGptOutcome::Missing) return "missing";
  if (*found == BackupGptOutcome::CrcInvalid) return "crcInvalid";
  if (*found == BackupGptOutcome::Unreadable) return "unreadable";
  return "differs";
}

Json MoveJson(const PlannedMove& m, const uint8_t* entries) {
  const SlotLabel label = LabelOf(entries, m.slot);
  // The last sectors are inclusive: 32768 sectors from 206848 end at 239615. Without a stop-over,
  // via is null.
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

// The word comes from the caller because PlanJson replaces some of them, while need, room and
// blockingSlot still follow k.reason. An entry shown as noRoom can therefore carry need and room.
Json KeptJson(const KeptPartition& k, const uint8_t* entries, const char* reason) {
  const SlotLabel label = LabelOf(entries, k.slot);
  // Every entry has every key; null where the reason gives no value.
  const bool tooSmall = k.reason == KeptReason::RoomTooSmall;
  return Json{{"slot", k.slot},
              {"name", label.name},
              {"typeName", NameOrNull(label.typeName)},
              {"reason", reason},
              {"need", tooSmall ? Json(k.need) : Json(nullptr)},
              {"room", tooSmall ? Json(k.room) : Json(nullptr)},
              {"blockingSlot", k.reason == KeptReason::BlockedByPartition ? Json(k.blockingSlot) : Json(nullptr)}};
}

// A partition whose slot the new table changes: its slot now and then,
// and the numbers Linux gives it (slot + 1).
Json RenumberedJson(const Renumbering& r, const uint8_t* entries) {
  return Json{{"slot", r.before},
              {"name", LabelOf(entries, r.before).name},
              {"uniqueGuid", GuidText(gpt::Entry(entries, r.before) + gpt::kUniqueGuidOffset)},
              {"newSlot", r.after},
              {"partitionNumber", {{"before", r.before + 1}, {"after", r.after + 1}}}};
}

// The keys of every plan, whether the drive offers a tidy or not.
Json PlanObject(bool offered, const std::string& imageFormat, uint32_t sectorSize, Json marginSectors) {
  return Json{{"tidyOffered", offered},
              {"imageFormat", ImageFormatWord(imageFormat)},
              {"sectorSize", sectorSize},
              {"marginSectors", std::move(marginSectors)},
              {"primary", nullptr},
              {"moves", Json::array()},
              {"kept", Json::array()},
              {"nothingFitsInFront", false},
              {"backup", nullptr},
              {"room", RoomJson({})},
              {"roomAfter", RoomJson({})},
              {"changesDrive", false},
              {"primaryRebuild", nullptr},
              {"backupRewrite", nullptr},
              {"backupMove", nullptr},
              {"newTable", nullptr},
              {"copiedInPlace", Json::array()},
              {"renumbered", Json::array()},
              {"discard", Json::array()}};
}

// A GPT copy as the run writes it: its header's LBA and its entry array's sectors.
Json CopyJson(uint64_t headerLba, uint64_t arrayLba, uint32_t sectorSize) {
  const uint64_t arraySectors = gpt::Geometry{sectorSize}.ArraySectors();
  return Json{{"header", headerLba}, {"array", {{"first", arrayLba}, {"last", arrayLba + arraySectors - 1}}}};
}

Json PrimaryCopyJson(const uint8_t* header, uint32_t sectorSize) {
  return CopyJson(LoadLe64(header + gpt::kMyLbaOffset), LoadLe64(header + gpt::kEntryLbaOffset), sectorSize);
}

Json BackupCopyJson(const uint8_t* header, uint32_t sectorSize) {
  const uint64_t backupLba = LoadLe64(header + gpt::kAlternateLbaOffset);
  return CopyJson(backupLba, gpt::Geometry{sectorSize}.BackupArrayLba(backupLba), sectorSize);
}

// Each write of the run that is not a move's, in the order the run makes them.
void TableWrites(const TidyPreview& preview, Json& j) {
  const uint32_t sectorSize = preview.input.sectorSize;
  const uint8_t* header = preview.header.data();
  // The rebuild writes the primary the plan is made from.
  if (preview.RebuildsPrimary())
    j["primaryRebuild"] = Json{{"from", preview.primaryRebuiltFrom}, {"primary", PrimaryCopyJson(header, sectorSize)}};
  if (preview.RewritesBackupFirst()) j["backupRewrite"] = BackupCopyJson(header, sectorSize);
  if (preview.MovesBackup())
    j["backupMove"] =
        Json{{"from", preview.oldBackupLba},
             {"backup", BackupCopyJson(header, sectorSize)},
             {"primary", PrimaryCopyJson(header, sectorSize)},
             {"oldHeaderCleared", preview.clearsOldBackupHeader ? Json(preview.oldBackupLba) : Json(nullptr)},
             {"protectiveMbrWritten", preview.refitsProtectiveMbr}};
  // A partition shown as kept in place that the run still copies onto its
  // own sectors, by the rules of every move.
  for (const PlannedMove& m : preview.plan.moves)
    if (StaysInPlace(m))
      j["copiedInPlace"].push_back(Json{{"slot", m.slot}, {"first", m.source}, {"last", m.source + m.count - 1}});
  if (preview.WritesTable())
    j["newTable"] = Json{{"entries", preview.tableKeepsLoadedEntries ? "asLoaded" : "planned"},
                         {"primary", PrimaryCopyJson(header, sectorSize)},
                         {"backup", BackupCopyJson(header, sectorSize)}};
}

}  // namespace

std::string ImageFormatWord(const std::string& formatName) { return formatName.empty() ? "raw" : formatName; }

std::string ReportJson(const DriveState& s, const std::string& path) {
  const std::string format = FormatWord(s);
  const bool isGpt = format == "gpt";
  Json partitions = isGpt ? GptPartitions(s) : format == "mbr" ? MbrPartitions(s) : Json::array();
  Json j{{"path", path},
         {"imageFormat", ImageFormatWord(s.format)},
         {"sectorSize", s.sectorSize},
         {"totalSectors", s.totalSectors},
         {"format", format},
         {"partitions", std::move(partitions)},
         {"tidyOffered", s.tidyOffered}};
  if (isGpt) {
    const uint8_t* header = s.gptHeader.data();
    j["firstUsableLba"] = LoadLe64(header + gpt::kFirstUsableLbaOffset);
    j["lastUsableLba"] = LoadLe64(header + gpt::kLastUsableLbaOffset);
    j["backupLba"] = LoadLe64(header + gpt::kAlternateLbaOffset);
    j["lastLba"] = s.totalSectors - 1;
    j["diskGuid"] = GuidText(header + gpt::kDiskGuidOffset);
    if (s.tidyOffered && s.tailRoomSectors > 0)
      j["tailRoom"] = RoomJson({s.tailRoomLast + 1 - s.tailRoomSectors, s.tailRoomLast, s.tailRoomSectors});
  }
  return Dump(j);
}

std::string PlanJson(const TidyPreview& preview, const std::string& imageFormat) {
  const uint8_t* entries = preview.input.entries;
  Json j = PlanObject(true, imageFormat, preview.input.sectorSize, preview.input.marginSectors);
  // A broken primary the run first rebuilds from the valid backup.
  if (preview.primaryRebuiltFrom != 0) j["primary"] = Json{{"rebuiltFrom", preview.primaryRebuiltFrom}};
  for (const PlannedMove& m : preview.plan.moves) {
    if (StaysInPlace(m))
      j["kept"].push_back(
          KeptJson(KeptPartition{.slot = m.slot, .reason = KeptReason::NotMovable}, entries, "inPlace"));
    else
      j["moves"].push_back(MoveJson(m, entries));
  }
  for (const KeptPartition& k : preview.plan.kept)
    j["kept"].push_back(KeptJson(k, entries, KeptForNoRoom(preview, k) ? "noRoom" : ReasonWord(k.reason)));
  j["nothingFitsInFront"] = preview.plan.nothingFitsInFront;
  // What the run writes of the backup: its move to the last LBA, or its
  // rewrite in place; null when it stays as it is.
  const uint64_t backupLba = LoadLe64(preview.header.data() + gpt::kAlternateLbaOffset);
  if (preview.MovesBackup() || preview.RewritesBackup())
    j["backup"] = Json{{"from", preview.MovesBackup() ? preview.oldBackupLba : backupLba},
                       {"to", backupLba},
                       {"found", BackupFoundWord(preview.backupAsLoaded)}};
  j["room"] = RoomJson(preview.roomBefore);
  j["roomAfter"] = RoomJson(preview.roomAfter);
  j["changesDrive"] = preview.ChangesDrive();
  TableWrites(preview, j);
  for (const Renumbering& r : RenumberedSlots(preview)) j["renumbered"].push_back(RenumberedJson(r, entries));
  // The places the run gives back to an image file once its new table is on
  // the drive.
  for (const LbaRange& r : RangesToDiscard(preview))
    j["discard"].push_back(RoomJson({r.first, r.last, r.last - r.first + 1}));
  return Dump(j);
}

std::string NoPlanJson(uint32_t sectorSize, const std::string& imageFormat) {
  return Dump(PlanObject(false, imageFormat, sectorSize, nullptr));
}

}  // namespace quillet
