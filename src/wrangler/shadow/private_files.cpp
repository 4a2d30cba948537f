#include "wrangler/shadow/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tollbrook::wrangler::shadow {
namespace {

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Closes the descriptor and, unless released, removes the temporary file.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)), fd_(::mkstemp(path_.data())) {
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    close();
    if (created_ && !released_)
      ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    if (fd_ < 0)
      return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void release() { released_ = true; }

 private:
  std::string path_;
  int fd_;
  bool created_ = false;
  bool released_ = false;
};

}  // namespace

Status create_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return TollError::io(ec.message());
  if (::chmod(dir.c_str(), 0700) != 0)
    return TollError::io(system_error_text(errno));
  return ok_status();
}

Status write_private_file(const std::filesystem::path& path, std::string_view text) {
  TempFile temp(path.string() + ".XXXXXX");
  if (temp.fd() < 0)
    return TollError::io(system_error_text(errno));
  // mkstemp already creates 0600; fchmod states it against any umask surprises.
  if (::fchmod(temp.fd(), 0600) != 0)
    return TollError::io(system_error_text(errno));
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(temp.fd(), data, left);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return TollError::io(system_error_text(errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(temp.fd()) != 0 || temp.close() != 0)
    return TollError::io(system_error_text(errno));
  if (::rename(temp.path().c_str(), path.c_str()) != 0)
    return TollError::io(system_error_text(errno));
  temp.release();
  return ok_status();
}

}  // namespace tollbrook::wrangler::shadow
