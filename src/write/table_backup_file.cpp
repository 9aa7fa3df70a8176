/*
 * Saves a partition table as a file, finds the saved files of a disk again and reads them back. A
 * save goes through WriteTemporary, which flushes the bytes under a passing name, and then
 * Publish, which renames the file and flushes its folder; that order is what keeps a half-written
 * file from standing under the final name. SaveBackupInFolder picks names from the disk GUID and
 * the time, and BackupsOfDisk relies on that same name layout to sort them.
 */
#include "write/table_backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/guid.h"
#include "common/interrupted_call.h"
#include "common/text.h"
#include "res/messages.h"

namespace quillet {
namespace {

Failure SaveFailed(const std::string& path, int error) {
  return Failure::About(FailureCode::BackupFile, text::kTableBackupFailed, path, error);
}

// "/var/a.gpt" gives "/var", "/a.gpt" gives "/", and a bare "a.gpt" gives ".", so the result can
// always be opened as a folder name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One write may take fewer bytes than asked, so the loop goes on from where the last one ended.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = RetryInterrupted([&] { return ::write(fd, data, size); });
    if (n <= 0) {
      // A write that returns 0 sets no errno, yet the callers build their message from it.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// A rename lasts through a power cut only once the folder that holds the name is flushed. The
// failure names the file being saved, not the folder.
Status FsyncFolder(const std::string& folder, const std::string& path) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SaveFailed(path, errno);
  const bool ok = ::fsync(fd) == 0;
  // Kept before close, which may change errno.
  const int error = errno;
  ::close(fd);
  return ok ? Status() : SaveFailed(path, error);
}

// The bytes under a temporary name beside `path`, flushed; the caller renames it.
Result<std::string> WriteTemporary(const std::vector<uint8_t>& bytes, const std::string& path) {
  // The temporary file lies in the same folder as the final one, since a rename cannot cross file
  // systems. mkostemp puts the name it chose in place of the X's.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return SaveFailed(path, errno);
  // The chain stops at the first call that fails, so errno below belongs to that call.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int error = errno;
  // A failing close can be the first news of a lost write, but it must not replace an earlier
  // error.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return temp;
  ::unlink(temp.c_str());
  return SaveFailed(path, error);
}

// Renames `temp` to `path` and flushes the folder; `replace` lets it take
// the place of a file of that name. On failure the temporary file goes.
Status Publish(const std::string& temp, const std::string& path, bool replace, bool& exists) {
  exists = false;
  // With RENAME_NOREPLACE the kernel checks for the name and renames in one step, so no file
  // created in between can be overwritten.
  const int renamed = replace ? ::rename(temp.c_str(), path.c_str())
                              : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    // Tells a taken name, which the caller can answer with another one, from failures that a new
    // name would not cure.
    exists = error == EEXIST;
    return SaveFailed(path, error);
  }
  return FsyncFolder(FolderOf(path), path);
}

// Makes `folder` and the folders above it that are missing, each with `mode`.
Status MakeFolders(const std::string& folder, mode_t mode) {
  std::string partial;
  // For "/a/b" the rounds make "/a" and then "/a/b". The search starts one past the last slash, so
  // a leading slash gives no empty first part.
  for (size_t at = 0; at != std::string::npos;) {
    const size_t next = folder.find('/', at + 1);
    partial = folder.substr(0, next);
    at = next;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return SaveFailed(folder, errno);
  }
  // A folder made before by someone else keeps its mode; ours is private.
  if (::chmod(folder.c_str(), mode) != 0) return SaveFailed(folder, errno);
  return {};
}

}  // namespace

std::vector<uint8_t> TableBackupImage(const DriveState& s) {
  return SavedTableBytes(s.mbrSector.data(), s.gptHeader.data(), s.sectorSize, s.gptEntries.data());
}

std::string DefaultBackupFolder() {
  if (::geteuid() == 0) return "/var/lib/quillet/backups";
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // A relative XDG_STATE_HOME is passed over, as if it were unset.
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] ? home : ".") + "/.local/state";
  }
  return base + "/quillet/backups";
}

std::string BackupFileName(const DriveState& s, std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char stamp[32];
  // Fixed-width fields from year down to second, in UTC, make text order the same as time order,
  // which BackupsOfDisk needs.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return GuidText(s.gptHeader.data() + gpt::kDiskGuidOffset) + "-" + stamp + ".gpt";
}

Status SaveBackupFile(const std::vector<uint8_t>& bytes, const std::string& path) {
  Result<std::string> temp = WriteTemporary(bytes, path);
  if (!temp) return temp.failure();
  bool exists = false;
  return Publish(temp.value(), path, true, exists);
}

Result<std::string> SaveBackupInFolder(const std::vector<uint8_t>& bytes, const DriveState& s,
                                       const std::string& folder) {
  if (Status made = MakeFolders(folder, 0700); !made) return made.failure();
  const std::string name = BackupFileName(s, std::time(nullptr));
  // Drops ".gpt" so that a number can go before it, as in "...T120000Z-1.gpt".
  const std::string stem = folder + "/" + name.substr(0, name.size() - 4);
  // Two tidies of one disk within a second keep both files.
  for (int n = 0;; ++n) {
    const std::string path = n == 0 ? stem + ".gpt" : Format("%s-%d.gpt", stem.c_str(), n);
    Result<std::string> temp = WriteTemporary(bytes, path);
    if (!temp) return temp.failure();
    bool exists = false;
    Status published = Publish(temp.value(), path, false, exists);
    if (published) return path;
    // Only a taken name is worth another round, and n stops at 99, so at most 100 names are tried.
    // Each round writes a new temporary file, because Publish removed the last one.
    if (!exists || n >= 99) return published.failure();
  }
}

Result<std::string> SaveTableBackup(const DriveState& s, const TableBackupTarget& target) {
  switch (target.where) {
    case TableBackupTarget::Where::None:
      return std::string();
    case TableBackupTarget::Where::Folder:
      return SaveBackupInFolder(TableBackupImage(s), s, target.path);
    case TableBackupTarget::Where::File:
      if (Status saved = SaveBackupFile(TableBackupImage(s), target.path); !saved) return saved.failure();
      return target.path;
  }
  return std::string();
}

Result<std::vector<uint8_t>> ReadBackupFile(const std::string& path) {
  const auto failed = [&path](std::string reason) {
    return Failure::Because(FailureCode::BackupFile, text::kTableBackupReadFailed, path).WithLines(std::move(reason));
  };
  // Without O_NONBLOCK a FIFO would wait in open for a writer that may never
  // come; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(std::strerror(errno));
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    // The reason is made before close can change errno.
    const std::string reason = statted ? text::kTableBackupNotRegular : std::strerror(errno);
    ::close(fd);
    return failed(reason);
  }
  // One byte of excess shows that a file is too long without reading all of it.
  std::vector<uint8_t> bytes(kTableBackupBytes + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = RetryInterrupted([&] { return ::read(fd, bytes.data() + got, bytes.size() - got); });
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return failed(std::strerror(error));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

Result<SavedTable> ReadSavedTable(const std::string& path) {
  const Result<std::vector<uint8_t>> bytes = ReadBackupFile(path);
  if (!bytes) return bytes.failure();
  Result<SavedTable> saved = ParseTableBackup(bytes.value());
  // The parser's own failure gives way to one that names the file.
  if (!saved) return Failure::Because(FailureCode::BackupFile, text::kTableBackupInvalid, path);
  return saved;
}

std::vector<std::string> BackupsOfDisk(const std::string& folder, const std::string& diskGuid) {
  // Each with when it was saved: the UTC time in its name, then the number
  // of a second file within the same second ("-N"), which came later.
  std::vector<std::pair<std::pair<std::string, long>, std::string>> found;
  // A folder that cannot be opened gives no entries, and so an empty list, instead of an
  // exception.
  std::error_code error;
  const std::string prefix = diskGuid + "-";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The length test keeps the subtraction below from wrapping around. Temporary files left by a
    // crash end in random letters after ".gpt", so they do not match.
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 4 || name.compare(name.size() - 4, 4, ".gpt") != 0)
      continue;
    const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const size_t dash = stamp.find('-');
    // Compared as a number, because as text "-10" would sort before "-9"; the first file of a
    // second has no number and counts as 0.
    const long n = dash == std::string::npos ? 0 : ParseLeadingInteger(stamp.substr(dash + 1));
    found.push_back({{stamp.substr(0, dash), n}, entry.path().string()});
  }
  // Sorting through reverse iterators puts the greatest, and so the newest, first.
  std::sort(found.rbegin(), found.rend());
  std::vector<std::string> newestFirst;
  for (auto& f : found) newestFirst.push_back(std::move(f.second));
  return newestFirst;
}

}  // namespace quillet
