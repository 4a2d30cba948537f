// The checks every reader of a project's own files makes, and the reads.

#include "utils/files.hpp"
#include "wrangler/config/config.hpp"

#include <system_error>

namespace tollbrook::wrangler::config {

namespace {

// /proc and /sys answer with the reader's own state (its environment, its
// memory maps), so a link there would hand that state to whoever reads it.
Status refuse_system_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec)
    return ok_status();  // the read itself says what is wrong
  auto part = real.begin();
  if (part == real.end() || ++part == real.end())
    return ok_status();
  if (*part != "proc" && *part != "sys")
    return ok_status();
  return TollError::io(path.string() + " leads to " + real.string() + ", a file of the system, " +
                       "not of the project");
}

}  // namespace

Status check_project_file(const std::filesystem::path& path, std::optional<std::size_t> max_bytes) {
  TB_TRY_STATUS(refuse_system_file(path));
  return utils::files::check_regular_file(path, max_bytes);
}

Result<std::string> read_project_file(const std::filesystem::path& path) {
  TB_TRY_STATUS(refuse_system_file(path));
  return utils::files::read_utf8_file(path, WranglerConfig::kMaxFileBytes);
}

}  // namespace tollbrook::wrangler::config
