/*
 * Turns a state root, a class name and an instance id into the path of one SQLite file, and reads
 * class names and ids back out of folder and file names. A lookup through instance_file first
 * checks both arguments, then scans the state folder for a matching class folder that holds the
 * id's file, and finally resolves links and confirms that the result is still inside the state
 * folder. The steps depend on that order, since the scan joins the id into a path without checking
 * it. No state is kept between calls.
 */
#include "durable_objects/state_location.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"

#include <array>
#include <system_error>

namespace tollbrook::durable_objects {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "tollbrook_lib::durable_objects::state";
constexpr std::size_t kIdDigits = 64;

TollError io_error(const std::error_code& ec) {
  return TollError::io(utils::files::io_error_text(ec.value()));
}

// Whether `path` (resolved) lies inside `root` (resolved).
bool lies_under(const fs::path& path, const fs::path& root) {
  // Compares whole components, so /s/do2 does not lie under /s/do although the text begins the
  // same. Equal paths count as inside, which is why instance_file tests for the root itself
  // separately.
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r)
      return false;
  }
  return true;
}

}  // namespace

fs::path get_do_state_path(const fs::path& state_root) {
  // Searched in this order, so a root holding both v3 and v4 gives v4.
  static constexpr std::array<const char*, 4> kVersions = {"v4", "v3", "v2", "v1"};
  for (const char* version : kVersions) {
    std::error_code ec;
    if (fs::is_directory(state_root / version, ec)) {
      TB_DEBUG(kLogTarget, "Detected Miniflare state version", {"version", version});
      return state_root / version / "do";
    }
  }
  auto fallback = state_root / "v3" / "do";
  TB_DEBUG(kLogTarget, "No Miniflare version detected, using v3 fallback",
           {"path", utils::lossy_utf8(fallback.native())});
  return fallback;
}

std::optional<std::string> class_of_folder(std::string_view name) {
  if (!name.starts_with(kWrapperPrefix))
    return std::nullopt;
  // For tollbrook-wrapped-api-Counter this leaves api-Counter, which gives Counter;
  // tollbrook-wrapped-Counter has no further dash and gives Counter too.
  const std::string_view rest = name.substr(kWrapperPrefix.size());
  const auto dash = rest.rfind('-');
  return std::string(dash == std::string_view::npos ? rest : rest.substr(dash + 1));
}

std::optional<std::string> instance_of_file(std::string_view name) {
  constexpr std::string_view kExtension = ".sqlite";
  // The length must be exactly 64 + 7 = 71, so the prefix taken below is the full id.
  if (name.size() != kIdDigits + kExtension.size() || !name.ends_with(kExtension))
    return std::nullopt;
  const std::string_view id = name.substr(0, kIdDigits);
  for (char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex)
      return std::nullopt;
  }
  return std::string(id);
}

Status check_component(std::string_view field, std::string_view value) {
  if (value.empty())
    return ValidationError::invalid_value(field, "must not be empty");
  if (value == "." || value == ".." || value.find('/') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return ValidationError::invalid_value(field, "must be a single path component");
  return ok_status();
}

Result<fs::path> find_class_directory_for_instance(const fs::path& do_state_dir,
                                                   std::string_view class_name,
                                                   std::string_view instance_id) {
  std::error_code ec;
  (void)fs::status(do_state_dir, ec);
  if (ec)
    return NotFoundError::do_state_dir_not_found();
  const std::string file_name = std::string(instance_id) + ".sqlite";
  const std::string suffix = "-" + std::string(class_name);
  fs::directory_iterator it(do_state_dir, ec);
  if (ec)
    return io_error(ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec)
      return io_error(ec);
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec))
      continue;
    const std::string folder = it->path().filename().string();
    // A folder name that is not UTF-8 becomes empty and so matches no class name that passed
    // check_component.
    const std::string name = utils::is_utf8(folder) ? folder : std::string();
    if (name != class_name && !std::string_view(name).ends_with(suffix))
      continue;
    std::error_code exists_ec;
    // symlink_status does not follow a link, so a dangling one is found as well; instance_file
    // resolves it afterwards.
    if (fs::exists(fs::symlink_status(it->path() / file_name, exists_ec)))
      return it->path();
  }
  // A failed increment turns the iterator into the end one and leaves the loop, so the error has
  // to be picked up here or it would read as not found.
  if (ec)
    return io_error(ec);
  return NotFoundError::resource_not_found("DO instance '" + std::string(instance_id) +
                                           "' in class '" + std::string(class_name) + "'");
}

Result<fs::path> instance_file(const fs::path& do_state_dir, std::string_view class_name,
                               std::string_view instance_id) {
  TB_TRY_STATUS(check_component("className", class_name));
  TB_TRY_STATUS(check_component("instanceId", instance_id));
  if (!instance_of_file(std::string(instance_id) + ".sqlite"))
    return ValidationError::invalid_value("instanceId", "must be 64 hexadecimal digits");
  const fs::path folder =
      TB_TRY(find_class_directory_for_instance(do_state_dir, class_name, instance_id));
  const fs::path file = folder / (std::string(instance_id) + ".sqlite");
  std::error_code ec;
  const fs::path root = fs::canonical(do_state_dir, ec);
  if (ec)
    return io_error(ec);
  // weakly_canonical accepts a missing last part, whereas canonical above needs the whole path to
  // exist.
  const fs::path resolved = fs::weakly_canonical(file, ec);
  if (ec)
    return io_error(ec);
  if (!lies_under(resolved, root) || resolved == root)
    return ValidationError::invalid_value("instanceId", "resolves outside the state folder");
  return resolved;
}

}  // namespace tollbrook::durable_objects
