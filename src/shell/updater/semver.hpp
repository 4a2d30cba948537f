#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::shell {

// MAJOR.MINOR.PATCH with an optional pre-release; build metadata is ignored.
struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre;  // empty: a release, which ranks above any pre-release of it

  static std::optional<SemVer> parse(std::string_view text);
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const = default;
};

}  // namespace tollbrook::shell
