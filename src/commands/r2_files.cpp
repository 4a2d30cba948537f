/*
 * Reads a file whole into memory, and replaces a file so that a failure before the rename leaves
 * the destination as it was. Two owners clean up on early returns: Fd closes the descriptor and
 * PendingFile removes the temporary file. replace_file depends on a strict order: create, set the
 * mode, write, sync, close, rename, and last tell PendingFile that nothing is left to remove.
 */
#include "commands/r2_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace tollbrook::commands::r2 {

namespace {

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
  // Closes now, reporting the failure a buffered write may only show here.
  bool close() {
    // Cleared first, so the destructor cannot close the same number again after it may have been
    // given to another file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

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

TollError io_error(int code) {
  return TollError::io(std::system_category().message(code) + " (os error " + std::to_string(code) +
                       ")");
}

std::string random_suffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> hex(0, 15);
  std::string out;
  for (int i = 0; i < 12; ++i)
    out += "0123456789abcdef"[hex(device)];
  return out;
}

}  // namespace

Result<std::string> read_whole_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return io_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return io_error(errno);
  // Opening a folder read-only can succeed, so it is refused here by its type.
  if (S_ISDIR(info.st_mode))
    return io_error(EISDIR);
  std::string bytes;
  // The size is a hint for the allocation alone: the loop goes on until read returns 0, so a file
  // that has grown is still read to its end.
  if (info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return io_error(errno);
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

Status replace_file(const std::string& destination, std::string_view bytes) {
  const auto slash = destination.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (name.empty())
    return io_error(EISDIR);

  int fd_number = -1;
  std::string temp_path;
  for (int attempt = 0; attempt < 16 && fd_number < 0; ++attempt) {
    // The temporary file sits in the destination's folder because rename cannot cross file
    // systems. For a/b.txt the name is a/.b.txt. followed by twelve hexadecimal digits and .part.
    // O_EXCL makes a taken name fail, and a new one is then drawn, up to 16 tries in all.
    temp_path = folder + "." + name + "." + random_suffix() + ".part";
    fd_number = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_number < 0 && errno != EEXIST)
      return io_error(errno);
  }
  if (fd_number < 0)
    return io_error(EEXIST);
  Fd fd(fd_number);
  PendingFile pending(temp_path);

  // A file that is replaced keeps its permissions.
  struct stat existing {};
  if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(fd.get(), existing.st_mode & 07777);

  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round goes on from what was taken.
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return io_error(errno);
    }
    written += static_cast<std::size_t>(put);
  }
  // The data is forced to disk before the rename gives it the destination's name; otherwise a
  // crash could leave that name on an incomplete file.
  if (::fsync(fd.get()) != 0 || !fd.close())
    return io_error(errno);
  if (::rename(pending.path().c_str(), destination.c_str()) != 0)
    return io_error(errno);
  pending.committed();
  return ok_status();
}

}  // namespace tollbrook::commands::r2
