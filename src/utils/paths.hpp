#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::utils::paths {

// $HOME, else the password database entry of this user.
std::optional<std::filesystem::path> home_dir();
// ${XDG_DATA_HOME:-$HOME/.local/share}; XDG_DATA_HOME counts only when absolute.
std::optional<std::filesystem::path> data_dir();
// <data>/tollbrook: database, logs and the dev-server registry.
std::optional<std::filesystem::path> app_data_dir();

// Compares paths component by component: "/a/app/", "/a//app" and "/a/./app"
// all give the key "/a/app". Nothing is resolved on disk.
std::string path_key(std::string_view path);
inline bool same_path(std::string_view a, std::string_view b) {
  return path_key(a) == path_key(b);
}

// Creates the folder and its missing parents, then sets the folder's own mode.
bool create_private_dir(const std::filesystem::path& dir);

}  // namespace tollbrook::utils::paths
