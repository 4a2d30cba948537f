#pragma once

// Whole-file reads and replacing writes, shared by every module that keeps
// files on disk.

#include "utils/error.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::utils::files {

// The system's text for an errno value, e.g. "No such file or directory (os error 2)".
std::string io_error_text(int error_number);

// The whole file's bytes (links followed); a folder is EISDIR. The error's
// detail is io_error_text of the failure. Anything else that is not a
// regular file (a pipe, a device, a socket) is refused before a byte is read,
// without waiting on it. A file longer than `max_bytes` is refused without
// reading it all.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::optional<std::size_t> max_bytes = std::nullopt);

// The checks read_file makes before it reads, on its own: none of the file is
// read, and what is not a regular file or is longer than `max_bytes` fails
// with read_file's error.
Status check_regular_file(const std::filesystem::path& path,
                          std::optional<std::size_t> max_bytes = std::nullopt);

// As read_file, and bytes that are not UTF-8 are a failure too.
Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   std::optional<std::size_t> max_bytes = std::nullopt);

struct ReplaceOptions {
  // Replace the target of a symbolic link rather than the link itself.
  bool follow_links = false;
  // An existing regular file keeps its permission bits.
  bool keep_existing_mode = false;
  // The file's permission bits, exactly (no umask); none gives a new file
  // 0666 less the umask, as open(2) would.
  std::optional<mode_t> mode;
};

// The step of a replacement that failed and its errno; a refusal carries
// its own text instead.
struct ReplaceFailure {
  enum class Step { Refused, Create, SetMode, Write, Sync, Close, Rename };
  Step step;
  int error_number = 0;
  std::string refusal;
  std::string text() const { return refusal.empty() ? io_error_text(error_number) : refusal; }
};

// Writes `bytes` to a temporary file beside the file, syncs it and renames it
// over the file, so the file is either the old one or the whole new one. The
// temporary file is unnamed while it is written where the file system allows
// it; named ones that an earlier, killed writer left behind are removed. No
// folder is created; a failure removes the temporary file. Only a regular
// file is ever replaced: a pipe, a device, a socket or a folder at the path
// is refused before anything is written and left as it is. A symbolic link
// that is not followed is replaced itself, never written through.
std::optional<ReplaceFailure> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes, const ReplaceOptions& options);

}  // namespace tollbrook::utils::files
