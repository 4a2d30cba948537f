#include "wrangler/tool_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace tollbrook::wrangler {

namespace {

enum class Sticky { Allowed, Refused };

bool ours_or_roots(const struct stat& info) {
  return info.st_uid == ::geteuid() || info.st_uid == 0;
}

bool others_write(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A real folder of this user or root that no one else can change; a sticky
// one still lets others add entries, but never rename or remove ours.
bool closed_folder(const std::filesystem::path& path, Sticky sticky) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !ours_or_roots(info))
    return false;
  return !others_write(info) || (sticky == Sticky::Allowed && (info.st_mode & S_ISVTX) != 0);
}

// `folder` closed as `sticky` says, and every folder above it closed or sticky.
bool closed_chain(const std::filesystem::path& folder, Sticky sticky) {
  if (!closed_folder(folder, sticky))
    return false;
  for (auto above = folder; above.has_relative_path();) {
    above = above.parent_path();
    if (!closed_folder(above, Sticky::Allowed))
      return false;
  }
  return true;
}

// Whether `entry` (in a closed folder) leads, link by link, only through
// folders no other user can change, to a file no other user can change, or
// to nothing where no one else could put something. Each link is read where
// it lies, so none on the way can be swapped after the check.
bool resolves_soundly(const std::filesystem::path& entry) {
  constexpr int kMaxLinks = 40;
  std::filesystem::path real = entry.root_path();  // never holds a link
  std::filesystem::path rest = entry.relative_path();
  for (int links = 0; links <= kMaxLinks;) {
    auto part = rest.begin();
    if (part == rest.end())
      break;
    const std::filesystem::path name = *part;
    std::filesystem::path after;
    for (++part; part != rest.end(); ++part)
      after /= *part;
    rest = after;
    if (name == "." || name.empty())
      continue;
    if (name == "..") {
      real = real.parent_path();
      continue;
    }
    const auto next = real / name;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0)
      return errno == ENOENT && closed_chain(real, Sticky::Refused);
    if (!S_ISLNK(info.st_mode)) {
      real = next;
      if (rest.empty())
        return S_ISREG(info.st_mode) && ours_or_roots(info) && !others_write(info) &&
               closed_chain(real.parent_path(), Sticky::Refused);
      continue;
    }
    if (!closed_chain(real, Sticky::Refused))
      return false;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(next, ec);
    if (ec)
      return false;
    if (target.is_absolute())
      real = target.root_path();
    rest = rest.empty() ? target.relative_path() : target.relative_path() / rest;
    ++links;
  }
  return false;  // too many links, or a path that ends in . or ..
}

// What wrangler's start runs from PATH.
constexpr std::array<std::string_view, 3> kStartTools = {"node", "npx", "wrangler"};

}  // namespace

bool trusted_tool_folder(const std::filesystem::path& folder) {
  const auto modules = folder / "node_modules";
  const auto bin = modules / ".bin";
  if (!closed_folder(modules, Sticky::Refused) || !closed_folder(bin, Sticky::Refused) ||
      !closed_chain(folder, Sticky::Allowed))
    return false;
  for (std::string_view tool : kStartTools) {
    if (!resolves_soundly(bin / tool))
      return false;
  }
  return true;
}

}  // namespace tollbrook::wrangler
