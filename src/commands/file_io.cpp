#include "commands/file_io.hpp"

#include "utils/json_text.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tollbrook::commands::files {

namespace {

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the close's own failure (a late write error).
  int close_now() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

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

}  // namespace

std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, IoFailure& failure) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    failure.text = io_error_text(errno);
    return TollError::io(failure.text);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      failure.text = io_error_text(errno);  // EISDIR for a folder
      return TollError::io(failure.text);
    }
    if (n == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (utils::lossy_utf8(text) != text) {
    failure.text = "stream did not contain valid UTF-8";
    return TollError::io(failure.text);
  }
  return text;
}

std::optional<IoFailure> replace_file(const std::filesystem::path& path, std::string_view contents,
                                      mode_t new_file_mode) {
  const std::filesystem::path target = resolve_links(path);
  mode_t mode = new_file_mode;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0)
    mode = existing.st_mode & 07777;

  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0)
    return IoFailure{io_error_text(errno)};
  auto fail = [&](int error_number) {
    ::unlink(temp.c_str());
    return IoFailure{io_error_text(error_number)};
  };
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), contents) || ::fsync(fd.get()) != 0)
    return fail(errno);
  if (fd.close_now() != 0)
    return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return fail(errno);
  return std::nullopt;
}

ProjectEditLock::ProjectEditLock(const std::string& project_path) {
  fd_ = ::open(project_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0)
    return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ProjectEditLock::~ProjectEditLock() {
  if (fd_ >= 0)
    ::close(fd_);  // releases the lock
}

}  // namespace tollbrook::commands::files
