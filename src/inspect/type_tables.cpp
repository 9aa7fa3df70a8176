/*
 * Holds the fixed tables that turn partition type codes and GUIDs into display names, and the
 * linear searches over them. An MBR type is looked up straight to its name. A GPT type is looked
 * up to a row index in a table the caller picks, so the caller has to read the name from that same
 * table.
 */
#include "inspect/type_tables.h"

#include <cstring>

#include "gpt/type_guids.h"

namespace quillet {
namespace {

// Each type code has one row here, so the 0x13 row standing after 0x1F changes no result. Names
// are not unique: 0xC1 and 0xC4 share one, so a name cannot be mapped back to its code.
constexpr MbrTypeName kMbrTypeNames[] = {
    {0x00, "空のパーティション"},
    {0x01, "FAT12"},
    {0x04, "FAT16（32MB以下）"},
    {0x05, "拡張DOS領域"},
    {0x06, "FAT16（32MBより大きい）"},
    {0x07, "HPFS / NTFS / exFAT"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32（LBA対応）"},
    {0x0E, "FAT16（LBA対応）"},
    {0x0F, "拡張DOS領域（LBA対応）"},
    {0x11, "隠しFAT12"},
    {0x14, "隠しFAT16（32MB以下）"},
    {0x15, "隠し拡張DOS領域"},
    {0x16, "隠しFAT16（32MBより大きい）"},
    {0x17, "隠しHPFS / NTFS / exFAT"},
    {0x1B, "隠しFAT32"},
    {0x1C, "隠しFAT32（LBA対応）"},
    {0x1E, "隠しFAT16（LBA対応）"},
    {0x1F, "隠し拡張DOS領域（LBA対応）"},
    {0x13, "超漢字のファイルシステム"},
    {0x39, "Plan 9のファイルシステム"},
    {0x71, "EOTAのSFSファイルシステム[2]"},
    {0x81, "MINIXファイルシステム"},
    {0x82, "Linux スワップパーティション"},
    {0x83, "ext2などのLinuxファイルシステム"},
    {0x85, "Linux拡張領域"},
    {0xA0, "サスペンド領域"},
    {0xA5, "FreeBSD Unix File System(FFS/UFS1/UFS2)"},
    {0xA6, "OpenBSD UFS"},
    {0xA9, "NetBSD UFS"},
    {0xBE, "Solarisにおけるブート用パーティション（ミニルート）"},
    {0xBF, "Solarisのファイルシステム[3]"},
    {0xC1, "DR-DOSのファイルシステム"},
    {0xC4, "DR-DOSのファイルシステム"},
    {0xC6, "DR-DOSのファイルシステム（32Mより大きい）"},
    {0xEB, "BeOSのファイルシステム"},
    {0xEE, "GPT"},
    {0xEF, "EFIシステムパーティション(FAT12/FAT16/FAT32)"},
};

// These types come back in kGptKnownTypes at other positions: the OEM type is row 1 here and row 5
// there. An index found in one table must not be used in the other.
constexpr GptTypeName kGptWindowsTypes[] = {
    {"EFIシステムパーティション", type_guid::kEsp},
    {"Windows OEMパーティション", type_guid::kOem},
    {"Windows 予約されたパーティション", type_guid::kMsr},
    {"Windows データパーティション", type_guid::kBasicData},
    {"Windows LDMメタデータ・パーティション", type_guid::kLdmMetadata},
    {"Windows LDMデータ・パーティション", type_guid::kLdmData},
};

// The EFI system partition has a different name here than in kGptWindowsTypes, so the table a
// caller searches first decides the text shown for it.
constexpr GptTypeName kGptKnownTypes[] = {
    {"None EFIシステムパーティション", type_guid::kEsp},
    {"None MBRパーティション形式", type_guid::kMbrScheme},
    {"None bios_grub", type_guid::kBiosBoot},
    {"Windows 予約されたパーティション", type_guid::kMsr},
    {"Windows データパーティション", type_guid::kBasicData},
    {"Windows OEMパーティション", type_guid::kOem},
    {"Windows LDMメタデータ・パーティション", type_guid::kLdmMetadata},
    {"Windows LDMデータ・パーティション", type_guid::kLdmData},
    {"HP-UX データパーティション", type_guid::kHpuxData},
    {"HP-UX サービスパーティション", type_guid::kHpuxService},
    {"Linux データパーティション", type_guid::kLinuxData},
    {"Linux RAIDパーティション", type_guid::kLinuxRaid},
    {"Linux スワップパーティション", type_guid::kLinuxSwap},
    {"Linux LVMパーティション", type_guid::kLinuxLvm},
    {"Linux 予約済み", type_guid::kLinuxReserved},
    {"FreeBSD データパーティション", type_guid::kFreeBsdData},
    {"FreeBSD スワップパーティション", type_guid::kFreeBsdSwap},
    {"FreeBSD UFSパーティション", type_guid::kFreeBsdUfs},
    {"FreeBSD Vinum Volume Manager", type_guid::kFreeBsdVinum},
    {"macOS HFS (HFS+) パーティション", type_guid::kAppleHfs},
    {"macOS Apple UFS", type_guid::kAppleUfs},
    {"macOS ZFS", type_guid::kAppleZfs},
    {"macOS Apple RAIDパーティション", type_guid::kAppleRaid},
    {"macOS Apple RAIDパーティション(offline)", type_guid::kAppleRaidOffline},
    {"macOS Appleブートパーティション", type_guid::kAppleBoot},
    {"macOS Appleラベル", type_guid::kAppleLabel},
    {"macOS Apple TVリカバリパーティション", type_guid::kAppleTvRecovery},
    {"Solaris ブートパーティション", type_guid::kSolarisBoot},
    {"Rootパーティション", type_guid::kSolarisRoot},
    {"Solaris スワップパーティション", type_guid::kSolarisSwap},
    {"Solaris バックアップパーティション", type_guid::kSolarisBackup},
    {"Solaris /usrパーティション", type_guid::kSolarisUsr},
    {"Solaris /varパーティション", type_guid::kSolarisVar},
    {"Solaris /homeパーティション", type_guid::kSolarisHome},
    {"Solaris EFI_ALTSCTR", type_guid::kSolarisAltSector},
    {"Solaris 予約済み0パーティション", type_guid::kSolarisReserved0},
    {"Solaris 予約済み1パーティション", type_guid::kSolarisReserved1},
    {"Solaris 予約済み2パーティション", type_guid::kSolarisReserved2},
    {"Solaris 予約済み3パーティション", type_guid::kSolarisReserved3},
    {"Solaris 予約済み4パーティション", type_guid::kSolarisReserved4},
};

}  // namespace

// The spans view constant arrays with static storage, so they stay valid for the whole run and
// nobody has to free them. Their length follows the array when a row is added.
std::span<const MbrTypeName> MbrTypeNames() { return kMbrTypeNames; }
std::span<const GptTypeName> GptWindowsTypes() { return kGptWindowsTypes; }
std::span<const GptTypeName> GptKnownTypes() { return kGptKnownTypes; }

// Type 0x00 has a row of its own and yields a name. A code without a row, such as 0x42, yields
// nullptr, which the caller must replace before formatting, as ListMbr does.
const char* LookupMbrTypeName(uint8_t type) {
  for (const auto& row : kMbrTypeNames)
    if (row.type == type) return row.name;
  return nullptr;
}

// Compares 16 raw bytes, so `typeGuid16` must point at a whole GUID in the byte order the tables
// store. Row 0 is a valid match: test whether the optional holds a value, not whether the index is
// nonzero.
std::optional<int> LookupGptType(std::span<const GptTypeName> table, const uint8_t* typeGuid16) {
  for (size_t i = 0; i < table.size(); ++i)
    if (std::memcmp(table[i].type.data(), typeGuid16, 16) == 0) return int(i);
  return std::nullopt;
}

}  // namespace quillet
