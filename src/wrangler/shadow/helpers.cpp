/*
 * Answers where a project's generated files go and which worker-side entry file they use, and
 * checks or reshapes text bound for generated code. The folder name comes from a hash of the
 * project path, set under the data folder in the user's home. The entry file is searched for in a
 * fixed order in which the first existing candidate wins, and failures are logged here before they
 * are returned.
 */
#include "wrangler/shadow/helpers.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "utils/paths.hpp"
#include "wrangler/shadow/siphash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tollbrook::wrangler::shadow {
namespace {

constexpr const char* kLogTarget = "tollbrook_lib::wrangler::shadow::helpers";

// Whether the entry's metadata can be read, links followed.
bool metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Only existence counts: a folder passes as well, while a dangling link does not.
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

// Plain comparisons do not depend on the C locale and accept negative char values, which
// std::isalpha does not.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string get_project_hash(const std::filesystem::path& project_path) {
  std::string bytes = utils::lossy_utf8(project_path.native());
  // A text is hashed with a trailing 0xFF so that "ab"+"c" and "a"+"bc" differ.
  bytes.push_back(static_cast<char>(0xff));
  // The same path text gives the same name on each run, so a project finds its folder again;
  // another spelling of that path, such as one with a trailing slash, is hashed as a different
  // text.
  return fmt::format("{:x}", siphash13(bytes, 0, 0));
}

Result<std::filesystem::path> get_tollbrook_data_dir() {
  auto home = utils::paths::home_dir();
  if (!home) {
    TB_ERROR(kLogTarget, "Could not find home directory");
    return NotFoundError::resource_not_found("home directory");
  }
  return *home / ".tollbrook";
}

Result<std::filesystem::path> find_tollbrook_api_path(const std::filesystem::path& tollbrook_root) {
  // An empty variable counts as unset. One that names nothing only draws a warning, and the search
  // goes on.
  if (const char* override_path = std::getenv("TOLLBROOK_API_PATH");
      override_path != nullptr && *override_path != '\0') {
    const std::filesystem::path path(override_path);
    if (metadata_readable(path)) {
      TB_DEBUG(kLogTarget, "Using tollbrook-api from TOLLBROOK_API_PATH",
               {"path", utils::lossy_utf8(path.native())});
      return path;
    }
    TB_WARN(kLogTarget, "TOLLBROOK_API_PATH names no file, searching the usual places",
            {"path", utils::lossy_utf8(path.native())});
  }

  std::error_code ec;
  // On Linux this link gives the running executable's path. If it cannot be read, the installed
  // location is skipped without an error.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && executable.has_parent_path() && executable.parent_path().has_parent_path()) {
    // <prefix>/bin/tollbrook -> <prefix>/share/tollbrook/tollbrook-api.js
    const auto installed =
        executable.parent_path().parent_path() / "share" / "tollbrook" / "tollbrook-api.js";
    if (metadata_readable(installed)) {
      TB_DEBUG(kLogTarget, "Found bundled tollbrook-api.js",
               {"path", utils::lossy_utf8(installed.native())});
      return installed;
    }
  }

  // Tried last, so an installed copy wins over the source tree.
  const auto development = tollbrook_root / "packages/tollbrook-api" / "src/index.ts";
  if (metadata_readable(development)) {
    TB_DEBUG(kLogTarget, "Found tollbrook-api in monorepo (dev mode)",
             {"path", utils::lossy_utf8(development.native())});
    return development;
  }

  TB_ERROR(kLogTarget, "Could not find tollbrook-api",
           {"tollbrook_root", utils::lossy_utf8(tollbrook_root.native())});
  return NotFoundError::resource_not_found("tollbrook-api");
}

Status validate_class_name(std::string_view class_name) {
  const auto valid_rest = [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  // The empty test must come first, since front() and begin() + 1 are undefined on an empty view.
  // "_Room2" passes, "2Room" fails on its first character and "my-room" on its dash.
  const bool valid = !class_name.empty() &&
                     (is_ascii_letter(class_name.front()) || class_name.front() == '_' ||
                      class_name.front() == '$') &&
                     std::all_of(class_name.begin() + 1, class_name.end(), valid_rest);
  if (valid)
    return ok_status();
  TB_ERROR(kLogTarget, "Invalid Durable Object class name",
           {"class_name", utils::lossy_utf8(class_name)});
  return ValidationError::invalid_value(
      "class_name",
      fmt::format("Invalid Durable Object class name '{}': must be a valid JavaScript identifier",
                  utils::lossy_utf8(class_name)));
}

std::string generated_path_text(const std::filesystem::path& path) {
  std::string text = utils::lossy_utf8(path.native());
  // A backslash would start an escape sequence inside a quoted TypeScript or TOML string.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace tollbrook::wrangler::shadow
