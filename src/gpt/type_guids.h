#pragma once
// The partition type GUIDs the program knows, each written once: the type
// tables name them, the tidy looks for the ESP and OEM types, and the tests
// build their images from them.
#include "common/guid.h"

namespace quillet::type_guid {

// UEFI and Windows.
inline constexpr Guid kEsp = GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
inline constexpr Guid kOem = GuidFromText("DE94BBA4-06D1-4D40-A16A-BFD50179D6AC");  // recovery
inline constexpr Guid kMsr = GuidFromText("E3C9E316-0B5C-4DB8-817D-F92DF00215AE");
inline constexpr Guid kBasicData = GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
inline constexpr Guid kLdmMetadata = GuidFromText("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3");
inline constexpr Guid kLdmData = GuidFromText("AF9B60A0-1431-4F62-BC68-3311714A69AD");
inline constexpr Guid kMbrScheme = GuidFromText("024DEE41-33E7-11D3-9D69-0008C781F39F");
inline constexpr Guid kBiosBoot = GuidFromText("21686148-6449-6E6F-744E-656564454649");

// HP-UX.
inline constexpr Guid kHpuxData = GuidFromText("75894C1E-3AEB-11D3-B7C1-7B03A0000000");
inline constexpr Guid kHpuxService = GuidFromText("E2A1E728-32E3-11D6-A682-7B03A0000000");

// Linux. Its data partitions had Windows's basic data type before they got
// their own filesystem type, which is in no table (reported without a name).
inline constexpr Guid kLinuxData = kBasicData;
inline constexpr Guid kLinuxFs = GuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4");
inline constexpr Guid kLinuxRaid = GuidFromText("A19D880F-05FC-4D3B-A006-743F0F84911E");
inline constexpr Guid kLinuxSwap = GuidFromText("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F");
inline constexpr Guid kLinuxLvm = GuidFromText("E6D6D379-F507-44C2-A23C-238F2A3DF928");
inline constexpr Guid kLinuxReserved = GuidFromText("8DA63339-0007-60C0-C436-083AC8230908");

// FreeBSD.
inline constexpr Guid kFreeBsdData = GuidFromText("516E7CB4-6ECF-11D6-8FF8-00022D09712B");
inline constexpr Guid kFreeBsdSwap = GuidFromText("516E7CB5-6ECF-11D6-8FF8-00022D09712B");
inline constexpr Guid kFreeBsdUfs = GuidFromText("516E7CB6-6ECF-11D6-8FF8-00022D09712B");
inline constexpr Guid kFreeBsdVinum = GuidFromText("516E7CB8-6ECF-11D6-8FF8-00022D09712B");

// macOS.
inline constexpr Guid kAppleHfs = GuidFromText("48465300-0000-11AA-AA11-00306543ECAC");
inline constexpr Guid kAppleUfs = GuidFromText("55465300-0000-11AA-AA11-00306543ECAC");
inline constexpr Guid kAppleRaid = GuidFromText("52414944-0000-11AA-AA11-00306543ECAC");
inline constexpr Guid kAppleRaidOffline = GuidFromText("52414944-5F4F-11AA-AA11-00306543ECAC");
inline constexpr Guid kAppleBoot = GuidFromText("426F6F74-0000-11AA-AA11-00306543ECAC");
inline constexpr Guid kAppleLabel = GuidFromText("4C616265-6C00-11AA-AA11-00306543ECAC");
inline constexpr Guid kAppleTvRecovery = GuidFromText("5265636F-7665-11AA-AA11-00306543ECAC");

// Solaris.
inline constexpr Guid kSolarisBoot = GuidFromText("6A82CB45-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisRoot = GuidFromText("6A85CF4D-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisSwap = GuidFromText("6A87C46F-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisBackup = GuidFromText("6A8B642B-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisUsr = GuidFromText("6A898CC3-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisVar = GuidFromText("6A8EF2E9-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisHome = GuidFromText("6A90BA39-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisAltSector = GuidFromText("6A9283A5-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisReserved0 = GuidFromText("6A945A3B-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisReserved1 = GuidFromText("6A9630D1-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisReserved2 = GuidFromText("6A980767-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisReserved3 = GuidFromText("6A96237F-1DD2-11B2-99A6-080020736631");
inline constexpr Guid kSolarisReserved4 = GuidFromText("6A8D2AC7-1DD2-11B2-99A6-080020736631");

// Apple's ZFS partitions carry Solaris's /usr type.
inline constexpr Guid kAppleZfs = kSolarisUsr;

}  // namespace quillet::type_guid
