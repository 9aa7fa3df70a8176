// An image in one of QEMU's formats, opened by the front ends' opener: the
// real qemu-nbd serves it, the drive reads and writes the image's virtual
// disk, and the server is gone with the drive. The opener refuses what QEMU
// cannot open or write in place, and an image a virtual machine holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "disk_image.h"
#include "drive/image_file_format.h"
#include "drive/system_drive_opener.h"
#include "platform/vm_image_lock.h"
#include "qemu_images.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"

namespace quillet::test {
namespace {

constexpr uint64_t kMiB = 1 << 20;

std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(seed + i * 7 + i / 512);
  return data;
}

// The image's virtual disk, as qemu-img reads it.
std::string VirtualDisk(const std::string& image, const std::string& folder) {
  const std::string raw = folder + "/virtual.raw";
  if (Shell("qemu-img convert -O raw '" + image + "' '" + raw + "'") != 0) return {};
  std::string bytes = FileBytes(raw);
  ::unlink(raw.c_str());
  return bytes;
}

class NbdDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = WhyQemuUnavailable(); !why.empty()) GTEST_SKIP() << why;
    image_ = dir_.Path() + "/disk.qcow2";
    ASSERT_TRUE(CreateImage(image_, "qcow2", "64M"));
  }
  TempFolder dir_;
  std::string image_;
};

TEST_F(NbdDrive, ReadsAndWritesTheVirtualDiskInPlace) {
  SystemDriveOpener opener(4096);
  {
    std::unique_ptr<Drive> drive = opener.Open(image_, OpenMode::ReadWrite);
    ASSERT_TRUE(drive) << (opener.LastOpenFailure() ? opener.LastOpenFailure()->TextWithReason() : "");
    EXPECT_EQ(drive->FormatName(), "qcow2");
    EXPECT_FALSE(drive->ReadsAlongside());
    DiskGeometry geometry;
    ASSERT_TRUE(drive->QueryGeometry(geometry));
    EXPECT_EQ(geometry.bytesPerSector, 4096u);  // the opener's: an image has none of its own
    int64_t length = 0;
    ASSERT_TRUE(drive->QueryLength(length));
    EXPECT_EQ(length, int64_t(64 * kMiB));  // the virtual disk's, not the file's

    const std::vector<uint8_t> data = Pattern(3 * kMiB, 5);
    ASSERT_TRUE(drive->Position(10 * kMiB));
    ASSERT_TRUE(drive->Write(data.data(), uint32_t(data.size())));
    ASSERT_TRUE(drive->Flush());
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(drive->ReadAtOffset(10 * kMiB, back.data(), uint32_t(back.size())), ReadOutcome::Done);
    EXPECT_EQ(back, data);

    // Never past the end: the virtual disk is not grown.
    std::vector<uint8_t> sector(4096, 0xee);
    EXPECT_FALSE(drive->Position(64 * kMiB + 1));
    ASSERT_TRUE(drive->Position(64 * kMiB - 2048));
    EXPECT_FALSE(drive->Write(sector.data(), 4096));
    EXPECT_EQ(drive->ErrorText(), std::strerror(ENOSPC));
    EXPECT_EQ(drive->ReadAtOffset(64 * kMiB - 2048, sector.data(), 4096), ReadOutcome::ReadFailed);
    EXPECT_EQ(drive->ReadAtOffset(64 * kMiB + 4096, sector.data(), 4096), ReadOutcome::PositionFailed);
    ASSERT_TRUE(drive->Position(64 * kMiB - 4096));
    EXPECT_TRUE(drive->Write(sector.data(), 4096));  // the last sector is the disk's
  }
  // In the image once the drive has gone, as qemu-img reads it, and clean.
  const std::string disk = VirtualDisk(image_, dir_.Path());
  ASSERT_EQ(disk.size(), 64 * kMiB);
  const std::vector<uint8_t> data = Pattern(3 * kMiB, 5);
  EXPECT_EQ(disk.compare(10 * kMiB, data.size(), reinterpret_cast<const char*>(data.data()), data.size()), 0);
  EXPECT_EQ(disk.substr(64 * kMiB - 4096), std::string(4096, '\xee'));
  EXPECT_EQ(Shell("qemu-img check -q '" + image_ + "'"), 0);
}

TEST_F(NbdDrive, ADiscardedRangeReadsZerosAndGivesItsClustersBack) {
  SystemDriveOpener opener;
  std::unique_ptr<Drive> drive = opener.Open(image_, OpenMode::ReadWrite);
  ASSERT_TRUE(drive);
  const std::vector<uint8_t> data = Pattern(8 * kMiB, 9);
  ASSERT_TRUE(drive->Position(4 * kMiB));
  ASSERT_TRUE(drive->Write(data.data(), uint32_t(data.size())));
  ASSERT_TRUE(drive->Flush());
  const std::string allocatedBefore = ShellOutput("qemu-img map -U --output=json '" + image_ + "'");
  // Not on cluster bounds at either end: those parts are zeroed, the
  // clusters between given back.
  ASSERT_EQ(drive->Discard(4 * kMiB + 512, 6 * kMiB), DiscardOutcome::Done);
  ASSERT_TRUE(drive->Flush());
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(drive->ReadAtOffset(4 * kMiB, back.data(), uint32_t(back.size())), ReadOutcome::Done);
  std::vector<uint8_t> expected = data;
  std::fill(expected.begin() + 512, expected.begin() + 512 + 6 * kMiB, 0);
  EXPECT_EQ(back, expected);
  EXPECT_EQ(drive->Discard(60 * kMiB, 8 * kMiB), DiscardOutcome::Failed);  // past the end
  drive.reset();
  const std::string map = ShellOutput("qemu-img map --output=json '" + image_ + "'");
  EXPECT_NE(map.find("\"zero\": true"), std::string::npos) << map;
  EXPECT_NE(map, allocatedBefore);
}

TEST_F(NbdDrive, TheServerEndsWithTheDriveAndLeavesNothingBehind) {
  TempFolder tmp;
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved ? saved : "";
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  SystemDriveOpener opener;
  for (const OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
    std::unique_ptr<Drive> drive = opener.Open(image_, mode);
    ASSERT_TRUE(drive);
    EXPECT_EQ(ChildrenNamed("qemu-nbd").size(), 1u);
    drive.reset();
    EXPECT_TRUE(ChildrenNamed("qemu-nbd").empty());
    EXPECT_EQ(Shell("[ -z \"$(ls -A '" + tmp.Path() + "')\" ]"), 0) << "the socket's folder stayed";
  }
  if (saved) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// A read drive sees what a writer before it left, and a read-only server
// takes no write.
TEST_F(NbdDrive, AReadDriveIsServedReadOnly) {
  SystemDriveOpener opener;
  const std::vector<uint8_t> data = Pattern(kMiB, 3);
  {
    std::unique_ptr<Drive> writer = opener.Open(image_, OpenMode::ReadWrite);
    ASSERT_TRUE(writer && writer->Write(data.data(), uint32_t(data.size())) && writer->Flush());
  }
  std::unique_ptr<Drive> reader = opener.Open(image_, OpenMode::Read);
  ASSERT_TRUE(reader);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(reader->ReadAtOffset(0, back.data(), uint32_t(back.size())), ReadOutcome::Done);
  EXPECT_EQ(back, data);
  ASSERT_TRUE(reader->Position(0));
  EXPECT_FALSE(reader->Write(data.data(), 512));
  EXPECT_FALSE(reader->ErrorText().empty());
  EXPECT_EQ(reader->Discard(0, kMiB), DiscardOutcome::Unsupported);
}

// The plan is made from a drive opened for reading: it tells whether the run
// will give room back. Only qcow2 does; a VDI would write the zeros out.
TEST_F(NbdDrive, OnlyAQcow2TellsItGivesRoomBack) {
  const std::string vdi = dir_.Path() + "/disk.vdi";
  ASSERT_TRUE(CreateImage(vdi, "vdi", "64M"));
  SystemDriveOpener opener;
  for (const auto& [path, givesBack] : {std::pair{image_, true}, std::pair{vdi, false}}) {
    std::unique_ptr<Drive> reader = opener.Open(path, OpenMode::Read);
    ASSERT_TRUE(reader) << path;
    EXPECT_EQ(reader->GivesStorageBack(), givesBack) << path;
  }
  std::unique_ptr<Drive> writer = opener.Open(vdi, OpenMode::ReadWrite);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->Discard(0, kMiB), DiscardOutcome::Unsupported);
}

// What qemu-nbd says at a failed start is the failure's reason, and never
// reaches this process's standard error.
TEST_F(NbdDrive, TheServersReasonIsKeptOffOurStandardError) {
  const std::string overlay = dir_.Path() + "/overlay.qcow2";
  ASSERT_TRUE(CreateImage(overlay, "qcow2", "64M", {"-u", "-b", dir_.Path() + "/gone.raw", "-F", "raw"}));
  const std::string errPath = dir_.Path() + "/stderr";
  const int saved = ::dup(2);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  ::dup2(err, 2);
  SystemDriveOpener opener;
  const std::unique_ptr<Drive> drive = opener.Open(overlay, OpenMode::Read);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(err);
  ASSERT_FALSE(drive);
  const std::optional<Failure> failure = opener.LastOpenFailure();
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->message, text::kImageServerFailed);
  EXPECT_NE(failure->systemText.find("backing file"), std::string::npos) << failure->systemText;
  EXPECT_EQ(failure->systemText.find('\n'), std::string::npos);
  EXPECT_EQ(FileBytes(errPath), "");
  EXPECT_TRUE(ChildrenNamed("qemu-nbd").empty());
}

// The writer's lock on a served image is the exclusive lock alone: the
// fence against virtual machines would refuse the tool's own server.
TEST_F(NbdDrive, TheWritersLockLetsTheServerOpenTheImage) {
  SystemDriveOpener opener;
  Result<DriveLock> locked = opener.LockForWriting({image_});
  ASSERT_TRUE(locked);
  EXPECT_TRUE(opener.Open(image_, OpenMode::ReadWrite));
}

struct Refusal {
  const char* name;
  const char* message;
  std::string systemText;
};

void ExpectRefused(SystemDriveOpener& opener, const std::string& path, OpenMode mode, const Refusal& refusal) {
  SCOPED_TRACE(refusal.name);
  const std::unique_ptr<Drive> drive = opener.Open(path, mode);
  EXPECT_FALSE(drive);
  const std::optional<Failure> failure = opener.LastOpenFailure();
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->message, refusal.message);
  EXPECT_EQ(failure->systemText, refusal.systemText);
}

TEST_F(NbdDrive, ImagesQemuCannotServeAsAskedAreRefusedBeforeAnyServerStarts) {
  const std::string encrypted = dir_.Path() + "/encrypted.qcow2";
  // LUKS where its key derivation can time itself here, else the older
  // AES encryption, which qemu-img still makes.
  const std::vector<std::string> secret{"--object", "secret,id=s0,data=x", "-o"};
  std::vector<std::string> luks = secret, aes = secret;
  luks.push_back("encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10");
  aes.push_back("encryption=on,encrypt.key-secret=s0");
  ASSERT_TRUE(CreateImage(encrypted, "qcow2", "8M", luks) || CreateImage(encrypted, "qcow2", "8M", aes));
  const std::string stream = dir_.Path() + "/stream.vmdk";
  ASSERT_TRUE(CreateImage(stream, "vmdk", "8M", {"-o", "subformat=streamOptimized"}));
  SystemDriveOpener opener;
  for (const OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite})
    ExpectRefused(opener, encrypted, mode, {"encrypted", text::kImageEncrypted, ""});
  ExpectRefused(opener, stream, OpenMode::ReadWrite, {"stream-optimised", text::kImageFormatNotWritable, "vmdk"});
  EXPECT_TRUE(ChildrenNamed("qemu-nbd").empty());
  // It reads.
  const std::unique_ptr<Drive> reader = opener.Open(stream, OpenMode::Read);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->FormatName(), "vmdk");
}

TEST_F(NbdDrive, AnImageAVirtualMachineHoldsIsRefusedForReadingToo) {
  if (Shell("command -v qemu-storage-daemon >/dev/null") != 0)
    GTEST_SKIP() << "qemu-storage-daemon (qemu-system-common) is not installed";
  const std::string before = FileBytes(image_);
  {
    StorageDaemonHolding vm(image_, "qcow2", dir_.Path());
    ASSERT_TRUE(vm.Holding());
    SystemDriveOpener opener;
    for (const OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite})
      ExpectRefused(opener, image_, mode, {"held", text::kDriveOpenInVm, image_});
  }
  EXPECT_EQ(FileBytes(image_), before);
}

TEST_F(NbdDrive, RawFilesStayOnTheToolsOwnAccess) {
  DiskImage raw(8 * kMiB);
  raw.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  SystemDriveOpener opener;
  const std::unique_ptr<Drive> drive = opener.Open(raw.Path(), OpenMode::ReadWrite);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->FormatName(), "");
  EXPECT_TRUE(ChildrenNamed("qemu-nbd").empty());
  // And a missing file fails with the system's reason, as before.
  EXPECT_FALSE(opener.Open(dir_.Path() + "/none", OpenMode::Read));
  EXPECT_FALSE(opener.LastOpenFailure());
  EXPECT_EQ(opener.LastOpenError(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace quillet::test
