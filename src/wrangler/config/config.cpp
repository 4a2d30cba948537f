// Finding and reading a project's configuration file.

#include "wrangler/config/config.hpp"

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "utils/strict_json.hpp"
#include "wrangler/config/schema.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tollbrook::wrangler::config {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::config";

bool status_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;  // follows links; any kind of entry
}

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= n)
      return false;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    const std::uint32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// The whole file as UTF-8 text, or the Io error.
Result<std::string> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return TollError::io(os_error_text(errno));
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      const int error = errno;
      ::close(fd);
      return TollError::io(os_error_text(error));
    }
    if (got == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!valid_utf8(text))
    return TollError::io("stream did not contain valid UTF-8");
  return text;
}

// The part after the last dot of the final component; none without a dot or
// when the only dot is the first character.
bool has_json_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..")
    return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return false;
  return std::string_view(name).substr(dot + 1) == "json";
}

}  // namespace

std::optional<std::filesystem::path> WranglerConfig::find_in_directory(
    const std::filesystem::path& directory) {
  for (const char* name : {"wrangler.toml", "wrangler.json"}) {
    std::filesystem::path candidate = directory / name;
    if (status_readable(candidate))
      return candidate;
  }
  return std::nullopt;
}

Result<WranglerConfig> WranglerConfig::from_json_text(std::string_view text) {
  auto parsed = utils::strict_json::read<WranglerConfig>(text);
  if (!parsed.ok())
    return TollError::custom(parsed.error().display());
  return std::move(parsed).value();
}

Result<WranglerConfig> WranglerConfig::from_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text.ok())
    return std::move(text).take_error();

  const bool json = has_json_extension(path);
  auto config = json ? from_json_text(*text) : from_toml_text(*text);
  if (config.ok())
    return config;

  const std::string reader_error = config.error().detail();
  TB_ERROR(kLogTarget, json ? "Failed to parse wrangler.json" : "Failed to parse wrangler.toml",
           {"path", utils::lossy_utf8(path.string())}, {"error", reader_error});
  if (json)
    return ConfigError::json_parse_failed(reader_error);
  return ConfigError::toml_parse_failed(reader_error);
}

}  // namespace tollbrook::wrangler::config
