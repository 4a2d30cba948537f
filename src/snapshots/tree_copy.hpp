#pragma once

// Copies a state folder into a new folder: the folders first, in one walk,
// then the files on a few threads at once (state is many instance files).
// SQLite databases can be copied with the online backup, consistent while
// another process writes them; everything else is copied in the kernel.

#include "utils/error.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::snapshots {

// Entries a copy left out: links that loop back to an ancestor and special files.
struct CopyReport {
  std::vector<std::string> skipped;
};

enum class SqliteCopy { OnlineBackup, Plain };

// Copies `source` into a new folder `target` (which must not exist yet).
// Folders are followed through links; SQLite databases are copied with the
// online backup when asked (their -wal, -shm and -journal files then stay
// behind), everything else byte for byte with its permission bits. Nothing
// is synced: the caller makes the copy visible with a rename once whole.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                 SqliteCopy sqlite, CopyReport& report);

namespace detail {

std::string text_of(const std::filesystem::path& path);
std::string errno_text(int error_number);

// A failure of one step: what was being done, to which path, and why.
struct FsFailure {
  std::string text;
};
FsFailure failure(const char* what, const std::filesystem::path& path, int error_number);

// The names in a folder, "." and ".." left out.
std::optional<std::vector<std::string>> names_in(const std::filesystem::path& dir,
                                                 int& error_number);

}  // namespace detail
}  // namespace tollbrook::snapshots
