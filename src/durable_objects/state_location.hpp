#pragma once

// Where the local runtime keeps Durable Object storage: one class folder per
// worker and class inside <state>/<version>/do, one SQLite file per instance
// named by its id. Only reads the file system.

#include "utils/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::durable_objects {

// Class folders of the wrapper worker that the dev server runs begin with this.
inline constexpr std::string_view kWrapperPrefix = "tollbrook-wrapped-";

// <state>/<newest version folder present>/do, or <state>/v3/do when none is.
// Never fails; the path may not exist.
std::filesystem::path get_do_state_path(const std::filesystem::path& state_root);

// The class of a folder name of the wrapper worker: the text after the last
// "-" following the prefix. None for folders of other workers.
std::optional<std::string> class_of_folder(std::string_view folder_name);

// The instance id of a file name: 64 hexadecimal digits and ".sqlite". The
// runtime's own files beside the instances (metadata.sqlite) are not instances.
std::optional<std::string> instance_of_file(std::string_view file_name);

// A class name or instance id names exactly one path component: not empty,
// no "/", no nul, not "." or "..". `field` names the argument in the error.
Status check_component(std::string_view field, std::string_view value);

// The class folder holding the instance's file: a folder named like the class
// or ending in "-" and the class name. The result lies inside the state folder.
Result<std::filesystem::path> find_class_directory_for_instance(
    const std::filesystem::path& do_state_dir, std::string_view class_name,
    std::string_view instance_id);

// The instance's SQLite file after the argument checks and the lookup,
// confined to the state folder (links that lead outside are refused). The
// file itself may be missing.
Result<std::filesystem::path> instance_file(const std::filesystem::path& do_state_dir,
                                            std::string_view class_name,
                                            std::string_view instance_id);

}  // namespace tollbrook::durable_objects
