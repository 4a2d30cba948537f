#include "utils/files.hpp"

#include "utils/json_text.hpp"
#include "utils/unique_fd.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace tollbrook::utils::files {

namespace {

using Step = ReplaceFailure::Step;

// Follows symbolic links so the rename replaces the target, not the link.
std::filesystem::path resolve_links(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
      return path;
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec)
      return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempSuffixLength = 12;

std::string random_suffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> hex(0, 15);
  std::string out;
  for (std::size_t i = 0; i < kTempSuffixLength; ++i)
    out += "0123456789abcdef"[hex(device)];
  return out;
}

// Older than any write of ours could take: such a file was left by a process
// that died while writing.
constexpr auto kStaleTempAge = std::chrono::minutes(1);

std::string temp_path_for(const std::filesystem::path& target) {
  return (target.parent_path() /
          ("." + target.filename().string() + std::string(kTempMarker) + random_suffix()))
      .string();
}

bool is_temp_name_of(std::string_view candidate, std::string_view target_name) {
  const std::size_t prefix = 1 + target_name.size() + kTempMarker.size();
  if (candidate.size() != prefix + kTempSuffixLength || candidate[0] != '.' ||
      candidate.substr(1, target_name.size()) != target_name ||
      candidate.substr(1 + target_name.size(), kTempMarker.size()) != kTempMarker)
    return false;
  return candidate.substr(prefix).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes temporary files of earlier replacements of `target` that were never
// renamed into place; recent ones may belong to a write still under way.
void remove_stale_temp_files(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string target_name = target.filename().string();
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temp_name_of(it->path().filename().string(), target_name))
      continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec)
      continue;
    const auto written = it->last_write_time(entry_ec);
    if (!entry_ec && now - written > kStaleTempAge)
      fs::remove(it->path(), entry_ec);
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The mode the replacement must end with, or none to keep what open(2) gave.
std::optional<mode_t> final_mode(const std::filesystem::path& target,
                                 const ReplaceOptions& options) {
  struct stat existing {};
  if (options.keep_existing_mode && ::lstat(target.c_str(), &existing) == 0 &&
      S_ISREG(existing.st_mode))
    return existing.st_mode & 07777;
  return options.mode;
}

// What an entry that is not a regular file is, for the texts that refuse it.
std::string_view kind_of(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a named pipe";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISLNK(mode))
    return "a symbolic link";
  if (S_ISDIR(mode))
    return "a folder";
  return "an entry of another kind";
}

// Like a system error text it leaves the path out: callers name the file once.
std::string not_regular_text(mode_t mode) {
  return "it is " + std::string(kind_of(mode)) + ", not a regular file";
}

// Refuses what lies at `target` unless it is a regular file or a symbolic
// link (the rename replaces the link itself, never what it points to); a
// missing entry is fine.
std::optional<ReplaceFailure> refuse_special(const std::filesystem::path& target, bool* exists) {
  struct stat info {};
  const bool found = ::lstat(target.c_str(), &info) == 0;
  if (exists != nullptr)
    *exists = found;
  if (!found || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
    return std::nullopt;
  return ReplaceFailure{
      Step::Refused, 0,
      "will not replace " + target.string() + ": " + not_regular_text(info.st_mode)};
}

// Renames the finished file over `target`. Where nothing was there before,
// what appeared meanwhile is checked as well.
std::optional<ReplaceFailure> put_in_place(const std::string& temp,
                                           const std::filesystem::path& target, bool existed) {
  if (!existed) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return std::nullopt;
    if (errno == EEXIST) {
      if (auto refused = refuse_special(target, nullptr))
        return refused;
    } else if (errno != EINVAL && errno != ENOSYS) {  // else no such rename on this file system
      return ReplaceFailure{Step::Rename, errno};
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return ReplaceFailure{Step::Rename, errno};
  return std::nullopt;
}

// A new file that is removed again unless it was renamed into place.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() {
    if (!path_.empty())
      ::unlink(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::string& path() const { return path_; }
  void committed() { path_.clear(); }

 private:
  std::string path_;
};

// The file opened for reading, once its kind is known to be a regular file.
// Non-blocking, so a named pipe cannot hold the open; the kind is checked on
// the descriptor before anything is read.
Result<UniqueFd> open_regular(const std::filesystem::path& path, struct stat& info) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    // A socket cannot be opened at all: say what it is.
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return TollError::io(not_regular_text(info.st_mode));
    return TollError::io(io_error_text(error));
  }
  if (::fstat(fd.get(), &info) != 0)
    return TollError::io(io_error_text(errno));
  if (S_ISDIR(info.st_mode))
    return TollError::io(io_error_text(EISDIR));
  if (!S_ISREG(info.st_mode))
    return TollError::io(not_regular_text(info.st_mode));
  return fd;
}

TollError too_large(std::size_t max_bytes) {
  return TollError::io("file is larger than " + std::to_string(max_bytes) + " bytes");
}

// open_regular, and a file longer than `max_bytes` is refused by its size.
Result<UniqueFd> open_sized(const std::filesystem::path& path, struct stat& info,
                            std::optional<std::size_t> max_bytes) {
  UniqueFd fd = TB_TRY(open_regular(path, info));
  if (max_bytes && info.st_size > 0 && static_cast<std::size_t>(info.st_size) > *max_bytes)
    return too_large(*max_bytes);
  return fd;
}

}  // namespace

std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

Status check_regular_file(const std::filesystem::path& path, std::optional<std::size_t> max_bytes) {
  struct stat info {};
  TB_TRY_STATUS(open_sized(path, info, max_bytes));
  return ok_status();
}

Result<std::string> read_file(const std::filesystem::path& path,
                              std::optional<std::size_t> max_bytes) {
  struct stat info {};
  UniqueFd fd = TB_TRY(open_sized(path, info, max_bytes));
  std::string bytes;
  if (info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return TollError::io(io_error_text(errno));
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (max_bytes && bytes.size() > *max_bytes)  // grew while read, or no size known
      return too_large(*max_bytes);
  }
  return bytes;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   std::optional<std::size_t> max_bytes) {
  auto bytes = read_file(path, max_bytes);
  if (bytes.ok() && !is_utf8(*bytes))
    return TollError::io("stream did not contain valid UTF-8");
  return bytes;
}

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes, const ReplaceOptions& options) {
  const std::filesystem::path target = options.follow_links ? resolve_links(path) : path;
  const std::string name = target.filename().string();
  if (name.empty())
    return ReplaceFailure{Step::Create, EISDIR};
  bool existed = false;
  if (auto refused = refuse_special(target, &existed))
    return refused;
  const std::optional<mode_t> mode = final_mode(target, options);
  remove_stale_temp_files(target);

  // Private until its mode is set, so no one opens it before then.
  const mode_t create_mode = mode ? 0600 : 0666;
  const auto fill = [&](int fd) -> std::optional<ReplaceFailure> {
    if (mode && ::fchmod(fd, *mode) != 0)
      return ReplaceFailure{Step::SetMode, errno};
    if (!write_all(fd, bytes))
      return ReplaceFailure{Step::Write, errno};
    if (::fsync(fd) != 0)
      return ReplaceFailure{Step::Sync, errno};
    return std::nullopt;
  };
  const auto folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();

  // Unnamed while it is written: a process killed meanwhile leaves nothing
  // behind. It gets a name only for the moment between link and rename.
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
  std::optional<PendingFile> pending;
  if (fd.valid()) {
    if (auto failed = fill(fd.get()))
      return failed;
    const std::string proc_link = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 16 && !pending; ++attempt) {
      std::string temp_path = temp_path_for(target);
      if (::linkat(AT_FDCWD, proc_link.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) ==
          0)
        pending.emplace(std::move(temp_path));
      else if (errno != EEXIST)
        break;
    }
    if (!pending)
      fd.reset();  // no /proc to link through: write a named file instead
  }
  if (!pending) {
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
      std::string temp_path = temp_path_for(target);
      fd.reset(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
      if (fd.valid())
        pending.emplace(std::move(temp_path));
      else if (errno != EEXIST)
        return ReplaceFailure{Step::Create, errno};
    }
    if (!fd.valid())
      return ReplaceFailure{Step::Create, EEXIST};
    if (auto failed = fill(fd.get()))
      return failed;
  }
  if (::close(fd.release()) != 0)  // a late write error shows here
    return ReplaceFailure{Step::Close, errno};
  if (auto failed = put_in_place(pending->path(), target, existed))
    return failed;
  pending->committed();
  return std::nullopt;
}

}  // namespace tollbrook::utils::files
