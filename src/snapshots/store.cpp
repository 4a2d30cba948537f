/*
 * Makes, lists, restores and deletes named copies of the state folder, kept as folders under
 * snapshots_dir. Create and restore both copy into a uniquely named temporary folder beside the
 * destination and then move it into place, so a half-made copy does not appear under the final
 * name. Requested names go through checked_name first, which keeps slashes and dots out of them. A
 * leading dot thus marks unfinished copies, which list skips and remove_all deletes without
 * counting.
 */
#include "snapshots/store.hpp"

#include "logging/log.hpp"
#include "snapshots/restore_leftovers.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <wctype.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace tollbrook::snapshots {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "tollbrook_lib::commands::snapshots";
constexpr std::string_view kCreatingPrefix = ".creating-";

using detail::errno_text;
using detail::failure;
using detail::names_in;
using detail::text_of;
using Identity = std::pair<dev_t, ino_t>;

// Whether an entry is a file or a folder is judged through links, but its size is not: a link to a
// file counts with the link's own size. `ancestors` holds the folders on the way down, so a link
// back to one of them is skipped instead of recursing without end; a folder reached by two
// separate links counts twice. Unreadable folders and dangling links add nothing.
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

// stat follows links, so a dangling link counts as absent, as does a path that cannot be examined.
bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Second 0 gives "1970-01-01T00:00:00Z". With this fixed layout, comparing the texts compares the
// times, which the sort in list relies on.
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
  // The call can succeed without giving a birth time, so the mask is checked too. A rename keeps
  // the birth time, so for a snapshot it is when the copy began, while create reports a time after
  // the copy ended.
  if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    return format_utc(static_cast<std::time_t>(sx.stx_btime.tv_sec));
  return get_timestamp();
}

// A new empty folder with a unique name beginning with `prefix` inside `dir`.
std::optional<fs::path> make_temp_dir(const fs::path& dir, std::string_view prefix) {
  // mkdtemp writes the letters it chose over the six X's, so the string has to be writable.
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

// Only an empty request is refused; three spaces become "___". Different requests can give one
// name, as "a b" and "a_b" do.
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

// Maps each character to itself or to "_": "a/b.é" becomes "a_b_é". ASCII letters, digits and "-"
// stay, as do the characters beyond ASCII that the C.UTF-8 locale counts as letters or digits. A
// second pass changes nothing, so a name returned by create can be passed in again.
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
      // The mask keeps the lead byte's share of the code point, 0x1F for two bytes. For "é", bytes
      // C3 A9, 0x03 shifted by 6 and joined with 0x29 gives 0xE9.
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
  // The top folder is the first ancestor, so a link inside that points back to it is not followed.
  if (::stat(dir.c_str(), &st) == 0)
    ancestors.push_back({st.st_dev, st.st_ino});
  return size_below(dir, ancestors);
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
  // Made in the same folder as the target, so that the rename below stays within one file system.
  auto temp = make_temp_dir(snapshots_dir, std::string(kCreatingPrefix) + name + "-");
  if (!temp) {
    // Saved first, because rmdir may change errno.
    const int error_number = errno;
    ::rmdir(target.c_str());
    return ValidationError::invalid_value("copy", errno_text(error_number));
  }
  CopyReport report;
  auto copied = copy_tree(state_dir, *temp, SqliteCopy::OnlineBackup, report);
  // The finished copy replaces the claim in one rename.
  if (copied.ok() && ::rename(temp->c_str(), target.c_str()) != 0)
    copied = TollError::custom(failure("rename", *temp, errno).text);
  // Both folders are cleared away to free the name for another try; rmdir takes the claim only
  // while it is empty.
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
  // No folder yet means no snapshots, which is not an error.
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
  // Newest first; equal times keep the order in which the names were read.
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
  const std::string leftover = restore_prefix(state_dir);
  std::error_code ec;
  // The lock opens the parent folder, which therefore has to exist first.
  fs::create_directories(parent, ec);
  const RestoreLock lock(state_dir, RestoreLock::Wait::Yes);
  // Copies an earlier, interrupted restore left behind.
  sweep_restore_leftovers(state_dir);
  // Made after the sweep, which would take its name for a leftover, and beside the state, so that
  // it can be renamed into place.
  auto temp = make_temp_dir(parent, leftover);
  if (!temp)
    return restore_failed(failure("create a folder in", parent, errno).text);
  CopyReport report;
  // The state is not touched before the swap, so a failed copy leaves it as it was.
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
    // These three errors are taken to mean that exchanging is not supported here. Any other is a
    // real failure, with the state still in place.
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
      remove_quietly(*temp);
      return restore_failed(failure("swap in", *temp, e).text);
    }
    // No exchange on this file system: two renames, the old state kept until the new one is in.
    const fs::path old = parent / (leftover + "old");
    // The sweep may have failed to delete an earlier "old" folder, and a folder cannot be renamed
    // onto one that is not empty.
    remove_quietly(old);
    if (::rename(state_dir.c_str(), old.c_str()) != 0) {
      const int e2 = errno;
      remove_quietly(*temp);
      return restore_failed(failure("move aside", state_dir, e2).text);
    }
    if (::rename(temp->c_str(), state_dir.c_str()) != 0) {
      // Saved before the next rename, which tries to put the old state back and may change errno.
      const int e2 = errno;
      ::rename(old.c_str(), state_dir.c_str());
      remove_quietly(*temp);
      return restore_failed(failure("rename", *temp, e2).text);
    }
    remove_quietly(old);
  }
  // After a plain rename nothing is left under this name, and the call does nothing.
  remove_quietly(*temp);  // after an exchange it holds the old state
  TB_INFO(kLogTarget, "Restored snapshot", {"name", name});
  return ok_status();
}

Status Store::remove(std::string_view requested) const {
  const std::string name = TB_TRY(checked_name(requested));
  const fs::path snapshot = snapshots_dir / name;
  // fs::remove_all reports no error for a missing path, so absence is caught here.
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

// With "a", "b" and an unfinished ".creating-c-aB3x9Z", all three go and the result is 2; plain
// files stay. The first failure ends the loop and is returned instead of the count, but what was
// deleted by then stays deleted.
Result<std::uint32_t> Store::remove_all() const {
  if (!path_exists(snapshots_dir))
    return std::uint32_t{0};
  std::uint32_t count = 0;
  int error_number = 0;
  auto names = names_in(snapshots_dir, error_number);
  std::string error = names ? "" : errno_text(error_number);
  // If the names could not be read, the loop has nothing to do and the error set above is
  // returned.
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
