// Arbitrary bytes as the first sectors of a drive (sector 0, the GPT header
// and its entry array), loaded as the dialog loads a drive and, when the
// tidy is offered, tidied. The first byte picks the sector size (bit 0) and
// for a drive that grew after its table was written whether its backup GPT
// moves to the new end (bit 1); the second how many zero sectors follow the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "drive/drive_map.h"
#include "res/control_ids.h"
#include "silent_services.h"
#include "testing/memory_drive.h"
#include "ui/dialog_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet;
  if (size < 2) return 0;
  const uint32_t sectorSize = (data[0] & 1) ? 4096 : 512;
  const bool moveBackup = (data[0] & 2) != 0;
  const size_t extraSectors = size_t(data[1]) * (sectorSize == 512 ? 16 : 2);
  data += 2;
  size -= 2;
  // The input fills at most the first 40 sectors, zero-padded, whatever its
  // length, so that a seed cut short of its trailing zeros keeps its length.
  constexpr size_t kHeadSectors = 40;
  size = std::min<size_t>(size, kHeadSectors * sectorSize);
  const size_t sectors = kHeadSectors + extraSectors;
  // Kept between runs: a fresh multi-MiB vector each time costs more than
  // the run itself.
  static std::vector<uint8_t> bytes;
  bytes.assign(sectors * sectorSize, 0);
  std::copy(data, data + size, bytes.begin());

  fuzz::SilentServices ui;
  ui.yesNoAnswer = moveBackup ? MessageAnswer::Yes : MessageAnswer::No;
  // The bytes given, then zero sectors up to the drive's length.
  test::MemoryDriveOpener opener(bytes, sectorSize);
  // Each tidy saves the table first, into a folder of the fuzzer's own; in
  // memory where the system offers it, so that the save's fsync costs
  // nothing.
  static const std::string backups = [] {
    const bool shm = std::filesystem::is_directory("/dev/shm");
    char folder[] = "/dev/shm/quillet-fuzz-backups-XXXXXX";
    char fallback[] = "/tmp/quillet-fuzz-backups-XXXXXX";
    char* made = ::mkdtemp(shm ? folder : fallback);
    if (!made) return std::string("/tmp");
    static std::string removed = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return removed;
  }();
  DialogCore core(ui, opener, DriveMap::FromPaths({"memory"}), backups);
  core.OnInitDialog();
  if (ui.IsControlEnabled(kIdTidy)) core.OnTidy();
  std::error_code error;
  for (const auto& saved : std::filesystem::directory_iterator(backups, error))
    if (saved.path().extension() == ".gpt") std::filesystem::remove(saved.path(), error);
  return 0;
}
