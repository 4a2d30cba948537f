#include "snapshots/store.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <wctype.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <utility>

namespace tollbrook::snapshots {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "tollbrook_lib::commands::snapshots";
constexpr std::string_view kCreatingPrefix = ".creating-";

std::string text_of(const fs::path& path) {
  return utils::lossy_utf8(path.native());
}

std::string errno_text(int error_number) {
  return utils::files::io_error_text(error_number);
}

// A failure of one step: what was being done, to which path, and why.
struct FsFailure {
  std::string text;
};
FsFailure failure(const char* what, const fs::path& path, int error_number) {
  return {std::string(what) + " " + text_of(path) + ": " + errno_text(error_number)};
}

using Identity = std::pair<dev_t, ino_t>;

// Closes a descriptor on every path out.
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
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The names in a folder, "." and ".." left out.
std::optional<std::vector<std::string>> names_in(const fs::path& dir, int& error_number) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) {
    error_number = errno;
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
    errno = 0;
  }
  error_number = errno;
  ::closedir(handle);
  if (error_number != 0)
    return std::nullopt;
  return names;
}

bool is_sqlite_file(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  char header[16] = {};
  return fd.get() >= 0 && ::pread(fd.get(), header, sizeof header, 0) == sizeof header &&
         std::memcmp(header, "SQLite format 3", 16) == 0;
}

std::optional<FsFailure> copy_bytes(const fs::path& from, const fs::path& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return failure("open", from, errno);
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (out.get() < 0)
    return failure("create", to, errno);
  bool kernel_copy = true;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = 0;
    if (kernel_copy) {
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else {
      n = ::read(in.get(), buffer, sizeof buffer);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
          if (w < 0)
            return failure("write", to, errno);
          done += w;
        }
      }
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return failure("copy", from, errno);
    }
    if (n == 0)
      break;
  }
  if (::fchmod(out.get(), mode & 07777) != 0)
    return failure("chmod", to, errno);
  if (::close(out.release()) != 0)
    return failure("close", to, errno);
  return std::nullopt;
}

// SQLite's online backup: a consistent copy even while another process writes.
std::optional<FsFailure> backup_database(const fs::path& from, const fs::path& to, mode_t mode) {
  sqlite3* source = nullptr;
  sqlite3* target = nullptr;
  auto close_both = [&] {
    sqlite3_close_v2(source);
    sqlite3_close_v2(target);
  };
  auto sqlite_failure = [&](const char* what, sqlite3* db) {
    FsFailure f{std::string(what) + " " + text_of(from) + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory")};
    close_both();
    return f;
  };
  if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return sqlite_failure("open", source);
  sqlite3_busy_timeout(source, 5000);
  {
    Fd created(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    if (created.get() < 0) {
      close_both();
      return failure("create", to, errno);
    }
  }
  if (sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return sqlite_failure("open copy of", target);
  sqlite3_exec(target, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (backup == nullptr)
    return sqlite_failure("back up", target);
  int rc = SQLITE_OK;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    rc = sqlite3_backup_step(backup, -1);
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    else if (rc != SQLITE_OK)
      break;
  } while (rc != SQLITE_DONE);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    FsFailure f{"back up " + text_of(from) + ": " + sqlite3_errstr(rc)};
    close_both();
    return f;
  }
  close_both();
  return std::nullopt;
}

bool is_side_file(const std::string& name, const std::set<std::string>& databases) {
  for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        databases.contains(name.substr(0, name.size() - suffix.size())))
      return true;
  }
  return false;
}

struct Walk {
  SqliteCopy sqlite;
  CopyReport& report;
  std::vector<Identity> ancestors;

  std::optional<FsFailure> copy_dir(const fs::path& from, const fs::path& to) {
    int error_number = 0;
    auto names = names_in(from, error_number);
    if (!names)
      return failure("list", from, error_number);
    std::set<std::string> databases;
    struct Item {
      std::string name;
      struct stat st;
    };
    std::vector<Item> items;
    for (const auto& name : *names) {
      const fs::path path = from / name;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0)
        return failure("read", path, errno);  // a dangling link too
      if (S_ISREG(st.st_mode) && sqlite == SqliteCopy::OnlineBackup && is_sqlite_file(path))
        databases.insert(name);
      items.push_back({name, st});
    }
    for (const auto& item : items) {
      const fs::path source = from / item.name;
      const fs::path target = to / item.name;
      const mode_t mode = item.st.st_mode;
      if (S_ISDIR(mode)) {
        const Identity id{item.st.st_dev, item.st.st_ino};
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
          report.skipped.push_back(text_of(source) + " (link back to a folder above it)");
          continue;
        }
        if (::mkdir(target.c_str(), (mode & 07777) | S_IRWXU) != 0)
          return failure("create", target, errno);
        ancestors.push_back(id);
        auto failed = copy_dir(source, target);
        ancestors.pop_back();
        if (failed)
          return failed;
        ::chmod(target.c_str(), mode & 07777);
      } else if (S_ISREG(mode)) {
        if (databases.contains(item.name)) {
          if (auto failed = backup_database(source, target, mode))
            return failed;
        } else if (!is_side_file(item.name, databases)) {
          if (auto failed = copy_bytes(source, target, mode))
            return failed;
        }
      } else {
        report.skipped.push_back(text_of(source) + " (not a file or folder)");
      }
    }
    return std::nullopt;
  }
};

std::uint64_t size_below(const fs::path& dir, std::vector<Identity>& ancestors) {
  int error_number = 0;
  auto names = names_in(dir, error_number);
  if (!names)
    return 0;
  std::uint64_t total = 0;
  for (const auto& name : *names) {
    const fs::path path = dir / name;
    struct stat followed {};
    struct stat own {};
    if (::stat(path.c_str(), &followed) != 0 || ::lstat(path.c_str(), &own) != 0)
      continue;
    if (S_ISREG(followed.st_mode)) {
      total += static_cast<std::uint64_t>(own.st_size);
    } else if (S_ISDIR(followed.st_mode)) {
      const Identity id{followed.st_dev, followed.st_ino};
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
        continue;
      ancestors.push_back(id);
      total += size_below(path, ancestors);
      ancestors.pop_back();
    }
  }
  return total;
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string format_utc(std::time_t seconds) {
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// The folder's birth time, or now when the file system does not keep one.
std::string created_at(const fs::path& dir) {
  struct statx sx {};
  if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    return format_utc(static_cast<std::time_t>(sx.stx_btime.tv_sec));
  return get_timestamp();
}

// A new empty folder with a unique name beginning with `prefix` inside `dir`.
std::optional<fs::path> make_temp_dir(const fs::path& dir, std::string_view prefix) {
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::nullopt;
  return fs::path(pattern);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void log_skipped(const CopyReport& report) {
  if (!report.skipped.empty()) {
    TB_WARN(kLogTarget, "Skipped entries while copying state", {"count", report.skipped.size()},
            {"paths", report.skipped});
  }
}

Result<std::string> checked_name(std::string_view name) {
  std::string clean = sanitize_snapshot_name(name);
  if (clean.empty())
    return ValidationError::invalid_value("name", "Snapshot name cannot be empty");
  return clean;
}

// Exchanges two folders in one step where the file system can.
int exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SnapshotInfo& v) {
  j = nlohmann::ordered_json{
      {"name", v.name}, {"createdAt", v.created_at}, {"sizeBytes", v.size_bytes}, {"path", v.path}};
}

std::string sanitize_snapshot_name(std::string_view name) {
  static const locale_t utf8 =
      ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string_view ch = name.substr(i, len);
    bool keep = false;
    if (len == 1) {
      keep = std::isalnum(lead) != 0 || lead == '-';
    } else if (utils::is_utf8(ch) && utf8 != static_cast<locale_t>(nullptr)) {
      std::uint32_t cp = lead & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
      keep = ::iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
    } else {
      len = 1;  // a stray byte is one character of its own
    }
    if (keep)
      out += ch;
    else
      out += '_';
    i += len;
  }
  return out;
}

std::string get_timestamp() {
  return format_utc(std::time(nullptr));
}

std::uint64_t get_dir_size(const fs::path& dir) {
  std::vector<Identity> ancestors;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0)
    ancestors.push_back({st.st_dev, st.st_ino});
  return size_below(dir, ancestors);
}

Status copy_tree(const fs::path& source, const fs::path& target, SqliteCopy sqlite,
                 CopyReport& report) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0)
    return TollError::custom(failure("read", source, errno).text);
  Walk walk{sqlite, report, {{st.st_dev, st.st_ino}}};
  if (auto failed = walk.copy_dir(source, target))
    return TollError::custom(failed->text);
  ::chmod(target.c_str(), st.st_mode & 07777);
  return ok_status();
}

Result<SnapshotInfo> Store::create(std::string_view requested) const {
  if (!path_exists(state_dir))
    return ValidationError::path_does_not_exist(text_of(state_dir));
  std::error_code ec;
  fs::create_directories(snapshots_dir, ec);
  if (ec) {
    TB_ERROR(kLogTarget, "Failed to create snapshots directory", {"error", ec.message()});
    return ValidationError::invalid_value("snapshots_dir", ec.message());
  }
  const std::string name = TB_TRY(checked_name(requested));
  const fs::path target = snapshots_dir / name;
  // The empty folder claims the name: a second create of it fails here.
  if (::mkdir(target.c_str(), 0755) != 0) {
    if (errno == EEXIST)
      return ValidationError::invalid_value("name", "Snapshot '" + name + "' already exists");
    return ValidationError::invalid_value("snapshots_dir", errno_text(errno));
  }
  auto temp = make_temp_dir(snapshots_dir, std::string(kCreatingPrefix) + name + "-");
  if (!temp) {
    const int error_number = errno;
    ::rmdir(target.c_str());
    return ValidationError::invalid_value("copy", errno_text(error_number));
  }
  CopyReport report;
  auto copied = copy_tree(state_dir, *temp, SqliteCopy::OnlineBackup, report);
  // The finished copy replaces the claim in one rename.
  if (copied.ok() && ::rename(temp->c_str(), target.c_str()) != 0)
    copied = TollError::custom(failure("rename", *temp, errno).text);
  if (!copied.ok()) {
    remove_quietly(*temp);
    ::rmdir(target.c_str());
    TB_ERROR(kLogTarget, "Failed to copy state directory", {"error", copied.error().display()});
    return ValidationError::invalid_value("copy", copied.error().display());
  }
  log_skipped(report);
  SnapshotInfo info{name, get_timestamp(), get_dir_size(target), text_of(target)};
  TB_INFO(kLogTarget, "Created snapshot", {"name", name}, {"size_bytes", info.size_bytes});
  return info;
}

Result<std::vector<SnapshotInfo>> Store::list() const {
  std::vector<SnapshotInfo> out;
  if (!path_exists(snapshots_dir))
    return out;
  int error_number = 0;
  auto names = names_in(snapshots_dir, error_number);
  if (!names) {
    TB_ERROR(kLogTarget, "Failed to read snapshots directory", {"error", errno_text(error_number)});
    return ValidationError::invalid_value("snapshots_dir", errno_text(error_number));
  }
  for (const auto& name : *names) {
    const fs::path path = snapshots_dir / name;
    // Dot folders are copies still being made; no snapshot name begins with a dot.
    if (name.starts_with('.') || !is_dir(path))
      continue;
    out.push_back({utils::lossy_utf8(name), created_at(path), get_dir_size(path), text_of(path)});
  }
  std::stable_sort(out.begin(), out.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) {
    return a.created_at > b.created_at;
  });
  TB_INFO(kLogTarget, "Listed snapshots", {"count", out.size()});
  return out;
}

Status Store::restore(std::string_view requested) const {
  const std::string name = TB_TRY(checked_name(requested));
  const fs::path snapshot = snapshots_dir / name;
  if (!path_exists(snapshot))
    return ValidationError::path_does_not_exist(text_of(snapshot));
  auto restore_failed = [](const std::string& text) -> Status {
    TB_ERROR(kLogTarget, "Failed to restore snapshot", {"error", text});
    return ValidationError::invalid_value("restore", text);
  };
  const fs::path parent = state_dir.parent_path();
  const std::string leftover = "." + state_dir.filename().string() + ".restore-";
  std::error_code ec;
  fs::create_directories(parent, ec);
  // Copies an earlier, interrupted restore left behind.
  int error_number = 0;
  if (auto names = names_in(parent, error_number)) {
    for (const auto& entry : *names) {
      if (entry.starts_with(leftover))
        remove_quietly(parent / entry);
    }
  }
  auto temp = make_temp_dir(parent, leftover);
  if (!temp)
    return restore_failed(failure("create a folder in", parent, errno).text);
  CopyReport report;
  if (auto copied = copy_tree(snapshot, *temp, SqliteCopy::Plain, report); !copied.ok()) {
    remove_quietly(*temp);
    return restore_failed(copied.error().display());
  }
  log_skipped(report);
  if (!path_exists(state_dir)) {
    if (::rename(temp->c_str(), state_dir.c_str()) != 0) {
      const int e = errno;
      remove_quietly(*temp);
      return restore_failed(failure("rename", *temp, e).text);
    }
  } else if (int e = exchange(*temp, state_dir); e != 0) {
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
      remove_quietly(*temp);
      return restore_failed(failure("swap in", *temp, e).text);
    }
    // No exchange on this file system: two renames, the old state kept until the new one is in.
    const fs::path old = parent / (leftover + "old");
    remove_quietly(old);
    if (::rename(state_dir.c_str(), old.c_str()) != 0) {
      const int e2 = errno;
      remove_quietly(*temp);
      return restore_failed(failure("move aside", state_dir, e2).text);
    }
    if (::rename(temp->c_str(), state_dir.c_str()) != 0) {
      const int e2 = errno;
      ::rename(old.c_str(), state_dir.c_str());
      remove_quietly(*temp);
      return restore_failed(failure("rename", *temp, e2).text);
    }
    remove_quietly(old);
  }
  remove_quietly(*temp);  // after an exchange it holds the old state
  TB_INFO(kLogTarget, "Restored snapshot", {"name", name});
  return ok_status();
}

Status Store::remove(std::string_view requested) const {
  const std::string name = TB_TRY(checked_name(requested));
  const fs::path snapshot = snapshots_dir / name;
  if (!path_exists(snapshot))
    return ValidationError::path_does_not_exist(text_of(snapshot));
  std::error_code ec;
  fs::remove_all(snapshot, ec);
  if (ec) {
    TB_ERROR(kLogTarget, "Failed to delete snapshot", {"error", ec.message()});
    return ValidationError::invalid_value("delete", ec.message());
  }
  TB_INFO(kLogTarget, "Deleted snapshot", {"name", name});
  return ok_status();
}

Result<std::uint32_t> Store::remove_all() const {
  if (!path_exists(snapshots_dir))
    return std::uint32_t{0};
  std::uint32_t count = 0;
  int error_number = 0;
  auto names = names_in(snapshots_dir, error_number);
  std::string error = names ? "" : errno_text(error_number);
  for (const auto& name : names.value_or(std::vector<std::string>{})) {
    const fs::path path = snapshots_dir / name;
    if (!is_dir(path))
      continue;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
      error = ec.message();
      break;
    }
    if (!name.starts_with('.'))
      ++count;
  }
  if (!error.empty()) {
    TB_ERROR(kLogTarget, "Failed to delete all snapshots", {"error", error});
    return ValidationError::invalid_value("delete_all", error);
  }
  TB_INFO(kLogTarget, "Deleted all snapshots", {"count", count});
  return count;
}

std::uint64_t Store::state_size() const {
  return path_exists(state_dir) ? get_dir_size(state_dir) : 0;
}

}  // namespace tollbrook::snapshots
