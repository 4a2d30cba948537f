/*
 * Copies a folder tree in two phases. Walk recurses through the source, creates the folders below
 * it and only lists the files; copy_files then shares that list among a few threads, each file
 * going through backup_database or copy_bytes. Folder permissions come last, because a read-only
 * folder could not take its files. Failures travel back as FsFailure text and become a TollError
 * in copy_tree, which leaves in place whatever was already copied.
 */
#include "snapshots/tree_copy.hpp"

#include "utils/files.hpp"
#include "utils/json_text.hpp"
#include "utils/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace tollbrook::snapshots {

namespace fs = std::filesystem;

namespace detail {

std::string text_of(const fs::path& path) {
  return utils::lossy_utf8(path.native());
}

std::string errno_text(int error_number) {
  return utils::files::io_error_text(error_number);
}

FsFailure failure(const char* what, const fs::path& path, int error_number) {
  return {std::string(what) + " " + text_of(path) + ": " + errno_text(error_number)};
}

// Gives nullopt, with the errno in error_number, when the folder can't be opened or read to its
// end; a partial list is not handed out. An empty folder gives an empty list and 0.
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
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  error_number = errno;
  ::closedir(handle);
  if (error_number != 0)
    return std::nullopt;
  return names;
}

}  // namespace detail

namespace {

using detail::failure;
using detail::FsFailure;
using detail::text_of;
using Identity = std::pair<dev_t, ino_t>;

// Files copied at once. The copies are bound by memory bandwidth, which a few
// threads fill; more only contend.
constexpr std::size_t kCopyThreads = 4;

// The 15 characters and the literal's closing NUL make up the 16 header bytes. A file shorter than
// that, an empty one included, is no database here and goes to copy_bytes.
bool is_sqlite_file(const fs::path& file) {
  const utils::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  char header[16] = {};
  return fd.valid() && ::pread(fd.get(), header, sizeof header, 0) == sizeof header &&
         std::memcmp(header, "SQLite format 3", 16) == 0;
}

std::optional<FsFailure> copy_bytes(const fs::path& from, const fs::path& to, mode_t mode) {
  const utils::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid())
    return failure("open", from, errno);
  utils::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (!out.valid())
    return failure("create", to, errno);
  bool kernel_copy = true;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = 0;
    if (kernel_copy) {
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
      // These errors mean the kernel copy can't serve this pair of files. Null offsets made it
      // advance both descriptors' own positions, so read and write carry on from wherever it got
      // to.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel_copy = false;
        continue;
      }
    } else {
      n = ::read(in.get(), buffer, sizeof buffer);
      if (n > 0) {
        // write may take fewer bytes than asked: with n = 65536 and 40000 taken, the next round
        // sends the remaining 25536 from offset 40000.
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
  // The umask filtered the mode given to open: 0664 under umask 022 arrives as 0644, and this
  // restores 0664.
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
    // The message belongs to the connection, so it is copied before the close.
    FsFailure f{std::string(what) + " " + text_of(from) + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory")};
    close_both();
    return f;
  };
  if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return sqlite_failure("open", source);
  sqlite3_busy_timeout(source, 5000);
  // Pages read through a mapping instead of one read call each.
  sqlite3_exec(source, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
  {
    // Creates the file with the wanted mode and refuses an existing one. The descriptor must be
    // closed before SQLite opens the file: closing any descriptor of a file drops the process's
    // POSIX locks on it.
    const utils::UniqueFd created(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    if (!created.valid()) {
      close_both();
      return failure("create", to, errno);
    }
  }
  if (sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return sqlite_failure("open copy of", target);
  // The copy counts only once whole and renamed into place, so it needs
  // neither a journal nor syncs of its own.
  sqlite3_exec(target, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
               nullptr);
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (backup == nullptr)
    return sqlite_failure("back up", target);
  int rc = SQLITE_OK;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    // -1 asks for all pages in one step. While busy or locked it tries again every 20 ms; past the
    // 5 second limit the same code falls to the second branch and ends the loop as a failure.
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

// Tells whether a name is a known database's name plus a suffix: "db.sqlite-wal" is one when
// "db.sqlite" is in the set. Without that database beside it, the file is ordinary and gets
// copied.
bool is_side_file(const std::string& name, const std::set<std::string>& databases) {
  for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        databases.contains(name.substr(0, name.size() - suffix.size())))
      return true;
  }
  return false;
}

struct FileJob {
  fs::path from;
  fs::path to;
  mode_t mode = 0;
  off_t size = 0;
  bool backup = false;
};

// Makes the folders at once and lists the files to copy.
struct Walk {
  SqliteCopy sqlite;
  CopyReport& report;
  std::vector<Identity> ancestors;
  std::vector<FileJob> files;
  // Folders keep a writable mode until their files are in.
  std::vector<std::pair<fs::path, mode_t>> folder_modes;

  // Goes over the names twice: a folder is listed in no fixed order, so its databases must be
  // known before side files can be told from ordinary ones. With SqliteCopy::Plain the set stays
  // empty and side files are copied like the rest.
  std::optional<FsFailure> copy_dir(const fs::path& from, const fs::path& to) {
    int error_number = 0;
    auto names = detail::names_in(from, error_number);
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
        // Only folders on the current path count, so a folder linked from two places is copied
        // twice, while a link to one of its own parents would recurse without end and is skipped.
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
          report.skipped.push_back(text_of(source) + " (link back to a folder above it)");
          continue;
        }
        // Owner access is added for the time of the copy: 0555 is created as 0755.
        if (::mkdir(target.c_str(), (mode & 07777) | S_IRWXU) != 0)
          return failure("create", target, errno);
        ancestors.push_back(id);
        auto failed = copy_dir(source, target);
        ancestors.pop_back();
        if (failed)
          return failed;
        // Added after the recursion, so inner folders precede outer ones and get their final mode
        // while the outer ones can still be entered.
        folder_modes.emplace_back(target, mode & 07777);
      } else if (S_ISREG(mode)) {
        const bool backup = databases.contains(item.name);
        if (backup || !is_side_file(item.name, databases))
          files.push_back({source, target, mode, item.st.st_size, backup});
      } else {
        report.skipped.push_back(text_of(source) + " (not a file or folder)");
      }
    }
    return std::nullopt;
  }
};

// Copies the files on a few threads, largest first so that one big database
// does not start last; the first failure stops the rest.
std::optional<FsFailure> copy_files(std::vector<FileJob>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const FileJob& a, const FileJob& b) { return a.size > b.size; });
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> stop = false;
  std::mutex mutex;
  std::optional<FsFailure> first;
  auto work = [&] {
    while (!stop) {
      const std::size_t i = next++;
      if (i >= files.size())
        return;
      const FileJob& job = files[i];
      auto failed = job.backup ? backup_database(job.from, job.to, job.mode)
                               : copy_bytes(job.from, job.to, job.mode);
      if (failed) {
        const std::lock_guard hold(mutex);
        if (!first)
          first = std::move(failed);
        stop = true;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    // The caller's thread works too, so ten files start three helpers and one file starts none.
    for (std::size_t t = 1; t < std::min(kCopyThreads, files.size()); ++t)
      helpers.emplace_back(work);
    work();
  }
  // Read without the lock: the helpers were joined when the block above ended.
  return first;
}

}  // namespace

Status copy_tree(const fs::path& source, const fs::path& target, SqliteCopy sqlite,
                 CopyReport& report) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0)
    return TollError::custom(failure("read", source, errno).text);
  // The source itself is the first ancestor, so links back to the root are caught as well.
  Walk walk{sqlite, report, {{st.st_dev, st.st_ino}}, {}, {}};
  if (auto failed = walk.copy_dir(source, target))
    return TollError::custom(failed->text);
  if (auto failed = copy_files(walk.files))
    return TollError::custom(failed->text);
  for (const auto& [folder, mode] : walk.folder_modes)
    ::chmod(folder.c_str(), mode);
  ::chmod(target.c_str(), st.st_mode & 07777);
  return ok_status();
}

}  // namespace tollbrook::snapshots
