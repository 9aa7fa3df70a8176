/*
 * Makes and inspects virtual machine images with qemu-img and compares the disks in them with raw
 * ones. RawView exports an image to a raw file, so that WhereDisksDiffer can read all its disks
 * the same way. A failing qemu-img throws through QemuImg, while the comparisons and CheckProblems
 * return a text that is empty when nothing is wrong.
 */
#include "vm_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "gpt/disk_layout.h"
#include "tidy_checks.h"

namespace quillet::test {

// VHD rounds a size to its cylinder geometry unless told to keep it.
const std::vector<ImageFormat> kImageFormats = {
    {"qcow2", true, true, true, true, ""},
    {"vmdk", false, true, false, false, ""},
    {"vdi", false, true, false, false, ""},
    {"vhdx", false, true, false, false, ""},
    {"vpc", false, false, false, false, "force_size=on"},
};

// Matches the exact name and returns a reference into kImageFormats, so the result stays valid as
// long as the table does.
const ImageFormat& FormatNamed(const std::string& name) {
  for (const ImageFormat& f : kImageFormats)
    if (name == f.name) return f;
  throw std::invalid_argument("no image format " + name);
}

void WriteMadeLayout(DiskImage& raw) {
  const uint32_t ss = raw.SectorSize();
  const auto m = [ss](uint64_t mib) { return MiBSectors(mib, ss); };
  // The end LBA is inclusive, hence the - 1: data ends on the last sector before the ESP's first.
  const std::vector<GptPartition> parts = {
      {kBasicData, m(8), m(16) - 1, "data"}, {kEsp, m(16), m(21) - 1, "esp"}, {kOem, m(24), m(28) - 1, "oem"}};
  raw.WriteGpt(parts);
  // The start LBA serves as the pattern's seed, so it differs from partition to partition.
  for (const GptPartition& p : parts) raw.FillPattern(p.start, p.end - p.start + 1, uint32_t(p.start));
}

void GrowIntoImage(DiskImage& raw, const ImageFormat& format, const std::string& image) {
  // Where qemu-img can resize, the conversion must come before raw.Grow, or the image would
  // already have the final size. Both branches leave `raw` at kGrownMiB.
  if (format.grows) {
    ConvertFromRaw(raw.Path(), format, image);
    QemuImg({"resize", "-f", format.name, image, std::to_string(kGrownMiB) + "M"});
    raw.Grow(kGrownMiB << 20);
  } else {
    raw.Grow(kGrownMiB << 20);
    ConvertFromRaw(raw.Path(), format, image);
  }
}

std::string QemuImg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"qemu-img"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult r = RunCommand(argv);
  // The message takes the subcommand from args[0], so `args` must not be empty.
  if (r.exitCode != 0) throw std::runtime_error("qemu-img " + args[0] + " failed: " + r.err);
  return r.out;
}

void ConvertFromRaw(const std::string& raw, const ImageFormat& format, const std::string& out) {
  std::vector<std::string> args{"convert", "-f", "raw", "-O", format.name};
  if (*format.createOptions) args.insert(args.end(), {"-o", format.createOptions});
  args.insert(args.end(), {raw, out});
  QemuImg(args);
}

uint64_t VirtualSize(const std::string& image) {
  const std::string info = QemuImg({"info", "--output=json", image});
  std::smatch m;
  if (!std::regex_search(info, m, std::regex(R"("virtual-size": (\d+))")))
    throw std::runtime_error("qemu-img info names no virtual size: " + info);
  return std::stoull(m[1]);
}

uint64_t AllocatedBytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed: " + path);
  // On Linux st_blocks counts units of 512 bytes whatever the file system's block size, and holes
  // add nothing to it.
  return uint64_t(st.st_blocks) * 512;
}

std::unique_ptr<DiskImage> RawView(const std::string& image, const std::string& format, uint32_t sectorSize,
                                   const std::string& snapshot) {
  // The file is created at the image's virtual size first, and the conversion then writes over it
  // at the same path.
  auto raw = std::make_unique<DiskImage>(VirtualSize(image), sectorSize);
  std::vector<std::string> args{"convert", "-f", format};
  // The snapshot.name= form selects by name alone; a bare value could also match a snapshot's ID.
  if (!snapshot.empty()) args.insert(args.end(), {"-l", "snapshot.name=" + snapshot});
  args.insert(args.end(), {"-O", "raw", image, raw->Path()});
  QemuImg(args);
  return raw;
}

std::string WhereFilesDiffer(const std::string& a, const std::string& b) {
  const CommandResult r = RunCommand({"cmp", a, b});
  if (r.exitCode == 0) return {};
  // cmp reports a difference on stdout and a file it cannot read on stderr; with both returned,
  // neither case passes for equal.
  return r.out + r.err;
}

std::string WhereDisksDiffer(const DiskImage& image, const DiskImage& raw, const DiskImage& before) {
  if (image.TotalSectors() != raw.TotalSectors() || before.TotalSectors() != raw.TotalSectors()) return "another size";
  // One header sector plus the array: for an array of 16384 bytes and 512-byte sectors that is 33,
  // so sectors 0 to 33 and the last 33 are marked as placed.
  const uint64_t total = raw.TotalSectors(), tableSectors = 1 + gpt::kArrayBytes / raw.SectorSize();
  std::vector<bool> placed(total, false);
  const auto place = [&placed](uint64_t first, uint64_t count) {
    std::fill(placed.begin() + ptrdiff_t(first), placed.begin() + ptrdiff_t(first + count), true);
  };
  place(0, 1 + tableSectors);
  place(total - tableSectors, tableSectors);
  // The partitions come from the table of `raw`, the expected result, so a wrong table in `image`
  // cannot shrink what must match.
  const std::vector<uint8_t> entries = ReadTable(raw).entries;
  for (int slot = 0; slot < gpt::kEntries && !entries.empty(); ++slot) {
    const uint8_t* e = gpt::Entry(entries.data(), slot);
    if (!gpt::IsEmpty(e)) place(gpt::StartingLba(e), gpt::EndingLba(e) - gpt::StartingLba(e) + 1);
  }
  const size_t ss = raw.SectorSize();
  const std::vector<uint8_t> zeros(ss, 0);
  // Compares 2048 sectors at a time and reads `before` only for a chunk that differs; the last
  // chunk may be shorter.
  for (uint64_t lba = 0; lba < total; lba += 2048) {
    const uint64_t n = std::min<uint64_t>(2048, total - lba);
    const std::vector<uint8_t> got = image.ReadSectors(lba, n), want = raw.ReadSectors(lba, n);
    if (got == want) continue;
    const std::vector<uint8_t> was = before.ReadSectors(lba, n);
    for (uint64_t i = 0; i < n; ++i) {
      const auto at = [i, ss](const std::vector<uint8_t>& v) { return v.begin() + ptrdiff_t(i * ss); };
      if (std::equal(at(got), at(got) + ptrdiff_t(ss), at(want))) continue;
      const bool zero = std::equal(at(got), at(got) + ptrdiff_t(ss), zeros.begin());
      const bool kept = std::equal(at(got), at(got) + ptrdiff_t(ss), at(was));
      // If `raw` reads zeros in a vacated free sector and `image` still has the old bytes, `kept`
      // lets it pass. In a placed sector the same difference is reported, even if `image` reads
      // zeros there.
      if (placed[lba + i] || !(zero || kept))
        return "LBA " + std::to_string(lba + i) + (placed[lba + i] ? ", placed by the table," : ", free,") +
               " differs from the raw disk's";
    }
  }
  return {};
}

std::string CheckProblems(const std::string& image, const std::string& format, bool leaksAllowed) {
  // Goes past QemuImg, which would throw on status 3 before it could be weighed. A format that
  // qemu-img check does not support also ends with a nonzero status and is reported as a problem.
  const CommandResult r = RunCommand({"qemu-img", "check", "-f", format, image});
  // 0: clean; 3: leaked clusters only, which a killed writer may leave.
  if (r.exitCode == 0 || (leaksAllowed && r.exitCode == 3)) return {};
  return "qemu-img check ended with status " + std::to_string(r.exitCode) + ":\n" + r.out + r.err;
}

// Drops a line if the name occurs anywhere in it, so a path such as disk.qcow2 removes its line
// too. Each line kept ends in a newline, even if the last one had none.
std::string WithoutFormatLines(const std::string& text, const std::string& format) {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
  };
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (lower(line).find(lower(format)) == std::string::npos) kept += line + "\n";
  return kept;
}

// Does not throw on a nonzero status; the caller must look at exitCode.
CommandResult RunCli(const std::string& cli, std::vector<std::string> args, uint32_t sectorSize,
                     const std::string& image) {
  args.insert(args.begin(), cli);
  if (sectorSize != 512) args.insert(args.end(), {"--sector-size", std::to_string(sectorSize)});
  args.push_back(image);
  return RunCommand(args);
}

}  // namespace quillet::test
