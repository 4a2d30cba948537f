/*
 * Parses versions and puts them in order, so that the updater can tell a newer one from an older
 * one. SemVer::parse drops a leading "v" and build metadata, splits off the pre-release and then
 * wants exactly three numbers. Comparison goes through those numbers and turns to the pre-release
 * when they are equal.
 */
#include "shell/updater/semver.hpp"

#include <charconv>
#include <vector>

namespace tollbrook::shell {

namespace {

// Takes digits that fit the type, with no leading zero except "0" itself; "07", "1a" and empty
// text give nullopt.
std::optional<unsigned long long> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    // After the last separator `at` is npos, and substr cuts the oversized length to the rest of
    // the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

// Pre-release identifiers: numeric ones compare as numbers and rank below text ones.
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  // true ranks above false, so the empty side, a release, is the greater: 1.0.0 beats 1.0.0-rc.1.
  if (a.empty() || b.empty())
    return a.empty() <=> b.empty();
  const auto left = split(a, '.');
  const auto right = split(b, '.');
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const auto ln = number(left[i]);
    const auto rn = number(right[i]);
    if (ln && rn) {
      if (*ln != *rn)
        return *ln <=> *rn;
    } else if (ln || rn) {
      return ln ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (left[i] != right[i]) {
      return left[i] < right[i] ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  // All shared identifiers are equal, so the longer list wins: "rc.1" ranks above "rc".
  return left.size() <=> right.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (!text.empty() && text[0] == 'v')
    text.remove_prefix(1);
  // Cut before the search for a dash, which build metadata may contain: 1.2.3+a-b has no
  // pre-release.
  text = text.substr(0, text.find('+'));
  SemVer out;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    out.pre = std::string(text.substr(dash + 1));
    if (out.pre.empty())
      return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3)
    return std::nullopt;
  const auto major = number(parts[0]), minor = number(parts[1]), patch = number(parts[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  out.major = *major;
  out.minor = *minor;
  out.patch = *patch;
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0)
    return c;
  if (auto c = minor <=> other.minor; c != 0)
    return c;
  if (auto c = patch <=> other.patch; c != 0)
    return c;
  return compare_pre(pre, other.pre);
}

}  // namespace tollbrook::shell
