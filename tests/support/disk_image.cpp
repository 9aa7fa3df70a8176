/*
 * Builds disk images in a temporary file or a byte vector and writes MBR and GPT structures into
 * them field by field. The table, checksum and pattern code reaches the bytes through Read and
 * Write, which take byte offsets and hide the backing, so it is the same for both kinds of image.
 * Positions at the end of the disk follow the current size, which Grow changes. A test that edits
 * a GPT header or its entries calls the matching Fix function afterwards to make the checksums
 * agree again.
 */
#include "disk_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "gpt/type_guids.h"
#include "testing/memory_drive.h"
#include "testing/utf16_text.h"

namespace quillet::test {

const Guid kEsp = type_guid::kEsp;
const Guid kOem = type_guid::kOem;
const Guid kMsr = type_guid::kMsr;
const Guid kBasicData = type_guid::kBasicData;
const Guid kLinuxFs = type_guid::kLinuxFs;

DiskImage::DiskImage(uint64_t sizeBytes, uint32_t sectorSize, Backing backing)
    : sizeBytes_(sizeBytes), sectorSize_(sectorSize) {
  if (backing == Backing::Memory) {
    memory_ = std::make_unique<std::vector<uint8_t>>(sizeBytes, 0);
    path_ = "memory";
    return;
  }
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkstemp replaces the X's in place, so `pattern` holds the
  // real path from the next line on.
  std::string pattern = std::string(dir && *dir ? dir : "/var/tmp") + "/quillet-test-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  const bool sized = ::ftruncate(fd, off_t(sizeBytes)) == 0;
  ::close(fd);
  // The destructor does not run for a constructor that throws, so the file has to be removed here.
  if (!sized) {
    ::unlink(pattern.c_str());
    throw std::runtime_error("ftruncate failed");
  }
  path_ = pattern;
}

DiskImage::~DiskImage() {
  // An image in memory has only the label "memory" as its path, which must not be unlinked.
  if (!memory_) ::unlink(path_.c_str());
}

std::unique_ptr<DriveOpener> DiskImage::MemoryOpener(const std::string& formatName) const {
  if (!memory_) return nullptr;
  return std::make_unique<MemoryDriveOpener>(*memory_, sectorSize_, formatName);
}

void DiskImage::Grow(uint64_t sizeBytes) {
  if (memory_) {
    memory_->resize(sizeBytes, 0);
  } else if (::truncate(path_.c_str(), off_t(sizeBytes)) != 0) {
    throw std::runtime_error("truncate failed: " + path_);
  }
  // Set only after the resize succeeded. LastLba() moves with it, so FixBackupCrcs then looks for
  // the backup header at the new end.
  sizeBytes_ = sizeBytes;
}

namespace {

// Closes the descriptor on every way out, a throw included.
struct OpenFile {
  OpenFile(const std::string& path, int flags) : fd(::open(path.c_str(), flags)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

}  // namespace

std::vector<uint8_t> DiskImage::Read(uint64_t offset, size_t bytes) const {
  if (memory_) {
    if (offset + bytes > memory_->size()) throw std::runtime_error("read past the end of the image in memory");
    return std::vector<uint8_t>(memory_->begin() + ptrdiff_t(offset), memory_->begin() + ptrdiff_t(offset + bytes));
  }
  std::vector<uint8_t> data(bytes);
  const OpenFile f(path_, O_RDONLY);
  // A short read counts as a failure, so reading past the end throws here as it does for an image
  // in memory.
  if (f.fd < 0 || ::pread(f.fd, data.data(), bytes, off_t(offset)) != ssize_t(bytes))
    throw std::runtime_error("read failed: " + path_);
  return data;
}

void DiskImage::Write(uint64_t offset, const std::vector<uint8_t>& data) const {
  if (memory_) {
    if (offset + data.size() > memory_->size()) throw std::runtime_error("write past the end of the image in memory");
    std::copy(data.begin(), data.end(), memory_->begin() + ptrdiff_t(offset));
    return;
  }
  const OpenFile f(path_, O_WRONLY);
  if (f.fd < 0 || ::pwrite(f.fd, data.data(), data.size(), off_t(offset)) != ssize_t(data.size()))
    throw std::runtime_error("write failed: " + path_);
}

std::vector<uint8_t> DiskImage::ReadSectors(uint64_t lba, uint64_t count) const {
  return Read(lba * sectorSize_, size_t(count * sectorSize_));
}

// Each sector's bytes depend only on the seed and its own LBA, not on the chunk it is written in.
// With 5000 sectors the chunks are 2048, 2048 and 904, which bounds the buffer. The sector size
// must be a multiple of 4, since whole 32-bit words are stored.
void DiskImage::FillPattern(uint64_t lba, uint64_t count, uint32_t seed) const {
  const size_t chunkSectors = 2048;
  for (uint64_t done = 0; done < count; done += chunkSectors) {
    const uint64_t n = std::min<uint64_t>(chunkSectors, count - done);
    std::vector<uint8_t> data(size_t(n * sectorSize_));
    for (uint64_t s = 0; s < n; ++s) {
      uint32_t x = seed * 2654435761u ^ uint32_t(lba + done + s) * 40503u;
      for (size_t i = 0; i < sectorSize_; i += 4) {
        x = x * 1664525u + 1013904223u;
        StoreLe32(&data[size_t(s * sectorSize_ + i)], x);
      }
    }
    Write((lba + done) * sectorSize_, data);
  }
}

void SetHeaderCrc(std::vector<uint8_t>& header, uint32_t headerSize) {
  // The checksum is defined over the header with its own field zero, so the old value must go
  // first.
  StoreLe32(&header[16], 0);
  StoreLe32(&header[16], Crc32(header.data(), headerSize));
}

// With 512-byte sectors the array takes 32 sectors. On a 1 MiB image (last LBA 2047) usable space
// runs from 34 to 2014, the backup array from 2015 to 2046, and the backup header sits at 2047.
// With 4096-byte sectors the array takes 4 sectors and usable space starts at 6.
void DiskImage::WriteGpt(const std::vector<GptPartition>& parts) {
  const uint32_t ss = sectorSize_;
  const uint64_t arraySectors = 16384 / ss;
  const uint64_t last = LastLba();

  std::vector<uint8_t> mbr(ss, 0);
  uint8_t* e0 = &mbr[446];
  e0[4] = 0xEE;
  StoreLe32(e0 + 8, 1);
  // The count field has 32 bits, so a larger disk gets the highest value.
  StoreLe32(e0 + 12, uint32_t(std::min<uint64_t>(last, 0xFFFFFFFFu)));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  Write(0, mbr);

  const std::vector<uint8_t> entries = BuildEntryArray(parts);
  const uint32_t arrayCrc = Crc32(entries.data(), entries.size());

  std::vector<uint8_t> header(ss, 0);
  std::memcpy(header.data(), "EFI PART", 8);
  StoreLe32(&header[8], 0x00010000);
  StoreLe32(&header[12], 92);
  StoreLe64(&header[24], 1);
  StoreLe64(&header[32], last);
  StoreLe64(&header[40], 2 + arraySectors);
  StoreLe64(&header[48], last - arraySectors - 1);
  // A fixed disk GUID, so images built alike are identical.
  for (int i = 0; i < 16; ++i) header[56 + size_t(i)] = uint8_t(0xA0 + i);
  StoreLe64(&header[72], 2);
  StoreLe32(&header[80], 128);
  StoreLe32(&header[84], 128);
  StoreLe32(&header[88], arrayCrc);
  // Comes last because it covers the fields above, the array's checksum included.
  SetHeaderCrc(header, 92);
  Write(ss, header);
  Write(2 * ss, entries);

  std::vector<uint8_t> backup = header;
  // The backup swaps its own and the alternate LBA and points to its own array copy, so it needs a
  // new header checksum; the array's stays valid.
  StoreLe64(&backup[24], last);
  StoreLe64(&backup[32], 1);
  StoreLe64(&backup[72], last - arraySectors);
  SetHeaderCrc(backup, 92);
  Write((last - arraySectors) * ss, entries);
  Write(last * ss, backup);
}

std::vector<uint8_t> MbrSector(const std::vector<MbrPartition>& parts, uint32_t sectorSize) {
  std::vector<uint8_t> mbr(sectorSize, 0);
  for (size_t i = 0; i < parts.size() && i < 4; ++i) {
    // Entries are 16 bytes each from offset 446, so the fourth ends at 510, where the signature
    // starts.
    uint8_t* e = &mbr[446 + 16 * i];
    e[4] = parts[i].type;
    StoreLe32(e + 8, parts[i].start);
    StoreLe32(e + 12, parts[i].count);
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  return mbr;
}

void DiskImage::WriteMbr(const std::vector<MbrPartition>& parts) { Write(0, MbrSector(parts, sectorSize_)); }

// Takes the array at LBA 2 whatever the header's own field says, unlike the backup variant, which
// follows that field.
void DiskImage::FixPrimaryCrcs(uint32_t headerSize) const { FixCrcs(1, 2, headerSize); }

void DiskImage::FixBackupCrcs() const {
  const std::vector<uint8_t> header = Read(LastLba() * sectorSize_, sectorSize_);
  FixCrcs(LastLba(), LoadLe64(&header[72]), 92);
}

void DiskImage::FixCrcs(uint64_t headerLba, uint64_t arrayLba, uint32_t headerSize) const {
  std::vector<uint8_t> header = Read(headerLba * sectorSize_, sectorSize_);
  const std::vector<uint8_t> entries = Read(arrayLba * sectorSize_, 16384);
  // The array checksum lies inside the header, so it is stored before the header's is computed. It
  // covers 16384 bytes, whatever entry count or size the header states.
  StoreLe32(&header[88], Crc32(entries.data(), entries.size()));
  SetHeaderCrc(header, headerSize);
  Write(headerLba * sectorSize_, header);
}

}  // namespace quillet::test
