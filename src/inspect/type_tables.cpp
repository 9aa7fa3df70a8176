#include "inspect/type_tables.h"

#include <cstring>

namespace quillet {
namespace {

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

constexpr GptTypeName kGptWindowsTypes[] = {
    {"EFIシステムパーティション", GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B")},
    {"Windows OEMパーティション", GuidFromText("DE94BBA4-06D1-4D40-A16A-BFD50179D6AC")},
    {"Windows 予約されたパーティション", GuidFromText("E3C9E316-0B5C-4DB8-817D-F92DF00215AE")},
    {"Windows データパーティション", GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")},
    {"Windows LDMメタデータ・パーティション", GuidFromText("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3")},
    {"Windows LDMデータ・パーティション", GuidFromText("AF9B60A0-1431-4F62-BC68-3311714A69AD")},
};

constexpr GptTypeName kGptKnownTypes[] = {
    {"None EFIシステムパーティション", GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B")},
    {"None MBRパーティション形式", GuidFromText("024DEE41-33E7-11D3-9D69-0008C781F39F")},
    {"None bios_grub", GuidFromText("21686148-6449-6E6F-744E-656564454649")},
    {"Windows 予約されたパーティション", GuidFromText("E3C9E316-0B5C-4DB8-817D-F92DF00215AE")},
    {"Windows データパーティション", GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")},
    {"Windows OEMパーティション", GuidFromText("DE94BBA4-06D1-4D40-A16A-BFD50179D6AC")},
    {"Windows LDMメタデータ・パーティション", GuidFromText("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3")},
    {"Windows LDMデータ・パーティション", GuidFromText("AF9B60A0-1431-4F62-BC68-3311714A69AD")},
    {"HP-UX データパーティション", GuidFromText("75894C1E-3AEB-11D3-B7C1-7B03A0000000")},
    {"HP-UX サービスパーティション", GuidFromText("E2A1E728-32E3-11D6-A682-7B03A0000000")},
    {"Linux データパーティション", GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")},
    {"Linux RAIDパーティション", GuidFromText("A19D880F-05FC-4D3B-A006-743F0F84911E")},
    {"Linux スワップパーティション", GuidFromText("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F")},
    {"Linux LVMパーティション", GuidFromText("E6D6D379-F507-44C2-A23C-238F2A3DF928")},
    {"Linux 予約済み", GuidFromText("8DA63339-0007-60C0-C436-083AC8230908")},
    {"FreeBSD データパーティション", GuidFromText("516E7CB4-6ECF-11D6-8FF8-00022D09712B")},
    {"FreeBSD スワップパーティション", GuidFromText("516E7CB5-6ECF-11D6-8FF8-00022D09712B")},
    {"FreeBSD UFSパーティション", GuidFromText("516E7CB6-6ECF-11D6-8FF8-00022D09712B")},
    {"FreeBSD Vinum Volume Manager", GuidFromText("516E7CB8-6ECF-11D6-8FF8-00022D09712B")},
    {"macOS HFS (HFS+) パーティション", GuidFromText("48465300-0000-11AA-AA11-00306543ECAC")},
    {"macOS Apple UFS", GuidFromText("55465300-0000-11AA-AA11-00306543ECAC")},
    {"macOS ZFS", GuidFromText("6A898CC3-1DD2-11B2-99A6-080020736631")},
    {"macOS Apple RAIDパーティション", GuidFromText("52414944-0000-11AA-AA11-00306543ECAC")},
    {"macOS Apple RAIDパーティション(offline)", GuidFromText("52414944-5F4F-11AA-AA11-00306543ECAC")},
    {"macOS Appleブートパーティション", GuidFromText("426F6F74-0000-11AA-AA11-00306543ECAC")},
    {"macOS Appleラベル", GuidFromText("4C616265-6C00-11AA-AA11-00306543ECAC")},
    {"macOS Apple TVリカバリパーティション", GuidFromText("5265636F-7665-11AA-AA11-00306543ECAC")},
    {"Solaris ブートパーティション", GuidFromText("6A82CB45-1DD2-11B2-99A6-080020736631")},
    {"Rootパーティション", GuidFromText("6A85CF4D-1DD2-11B2-99A6-080020736631")},
    {"Solaris スワップパーティション", GuidFromText("6A87C46F-1DD2-11B2-99A6-080020736631")},
    {"Solaris バックアップパーティション", GuidFromText("6A8B642B-1DD2-11B2-99A6-080020736631")},
    {"Solaris /usrパーティション", GuidFromText("6A898CC3-1DD2-11B2-99A6-080020736631")},
    {"Solaris /varパーティション", GuidFromText("6A8EF2E9-1DD2-11B2-99A6-080020736631")},
    {"Solaris /homeパーティション", GuidFromText("6A90BA39-1DD2-11B2-99A6-080020736631")},
    {"Solaris EFI_ALTSCTR", GuidFromText("6A9283A5-1DD2-11B2-99A6-080020736631")},
    {"Solaris 予約済み0パーティション", GuidFromText("6A945A3B-1DD2-11B2-99A6-080020736631")},
    {"Solaris 予約済み1パーティション", GuidFromText("6A9630D1-1DD2-11B2-99A6-080020736631")},
    {"Solaris 予約済み2パーティション", GuidFromText("6A980767-1DD2-11B2-99A6-080020736631")},
    {"Solaris 予約済み3パーティション", GuidFromText("6A96237F-1DD2-11B2-99A6-080020736631")},
    {"Solaris 予約済み4パーティション", GuidFromText("6A8D2AC7-1DD2-11B2-99A6-080020736631")},
};

}  // namespace

std::span<const MbrTypeName> MbrTypeNames() { return kMbrTypeNames; }
std::span<const GptTypeName> GptWindowsTypes() { return kGptWindowsTypes; }
std::span<const GptTypeName> GptKnownTypes() { return kGptKnownTypes; }

const char* LookupMbrTypeName(uint8_t type) {
  for (const auto& row : kMbrTypeNames)
    if (row.type == type) return row.name;
  return nullptr;
}

std::optional<int> LookupGptType(std::span<const GptTypeName> table, const uint8_t* typeGuid16) {
  for (size_t i = 0; i < table.size(); ++i)
    if (std::memcmp(table[i].type.data(), typeGuid16, 16) == 0) return int(i);
  return std::nullopt;
}

}  // namespace quillet
