/*
 * Keeps the dev server registry as a JSON array in the data folder and provides the lock file
 * beside it. Loading passes the file's text through a strict parse, where one bad entry rejects
 * the whole text. Saving replaces the complete file, so a caller must pass every entry it wants
 * kept. Legacy pid lists are parsed leniently instead, line by line. Without a data folder,
 * loading gives nothing, saving does nothing and taking the lock fails.
 */
#include "wrangler/registry.hpp"

#include "logging/log.hpp"
#include "utils/files.hpp"
#include "utils/paths.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace tollbrook::wrangler::registry {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::process";

// The range is checked on the 64-bit value before narrowing: a port of 70000 is refused, where a
// bare cast would make it 4464. Negative numbers and fractions are not unsigned to nlohmann and
// fail too.
template <class T>
bool read_uint(const json& j, T& out) {
  if (!j.is_number_unsigned() || j.get<std::uint64_t>() > std::numeric_limits<T>::max())
    return false;
  out = static_cast<T>(j.get<std::uint64_t>());
  return true;
}

bool read_text(const json& j, std::string& out) {
  if (!j.is_string())
    return false;
  out = j.get<std::string>();
  return true;
}

// Null is a valid way to say "no value"; any other type than a string fails the entry.
bool read_optional_text(const json& j, std::optional<std::string>& out) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!read_text(j, text))
    return false;
  out = std::move(text);
  return true;
}

// "managed", "connect", or the single-key object form {"managed": null}.
bool read_mode(const json& j, ProcessMode& out) {
  std::optional<ProcessMode> mode;
  if (j.is_string()) {
    mode = parse_mode(j.get<std::string>());
  } else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) {
    mode = parse_mode(j.begin().key());
  }
  if (!mode)
    return false;
  out = *mode;
  return true;
}

// Takes two shapes: an array with fixed positions, whose last two may be left off, or an object
// with its keys in any order. [4242, 8787, "/p", "managed"] is complete and leaves ip and
// local_protocol empty.
bool read_entry(const json& j, TrackedProcess& out) {
  if (j.is_array()) {
    if (j.size() < 4 || j.size() > 6)
      return false;
    return read_uint(j[0], out.pid) && read_uint(j[1], out.port) &&
           read_text(j[2], out.project_path) && read_mode(j[3], out.mode) &&
           (j.size() < 5 || read_optional_text(j[4], out.ip)) &&
           (j.size() < 6 || read_optional_text(j[5], out.local_protocol));
  }
  if (!j.is_object())
    return false;
  bool pid = false, port = false, path = false, mode = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    bool ok = true;
    if (key == "pid") {
      // The double assignment notes both that this value is good and that a required member was
      // seen. Unknown keys leave ok true and are skipped.
      ok = pid = read_uint(*it, out.pid);
    } else if (key == "port") {
      ok = port = read_uint(*it, out.port);
    } else if (key == "project_path") {
      ok = path = read_text(*it, out.project_path);
    } else if (key == "mode") {
      ok = mode = read_mode(*it, out.mode);
    } else if (key == "ip") {
      ok = read_optional_text(*it, out.ip);
    } else if (key == "local_protocol") {
      ok = read_optional_text(*it, out.local_protocol);
    }
    if (!ok)
      return false;
  }
  return pid && port && path && mode;
}

}  // namespace

std::optional<fs::path> tracking_file_path() {
  auto dir = utils::paths::app_data_dir();
  if (!dir)
    return std::nullopt;
  return *dir / ".tollbrook_processes.json";
}

std::optional<fs::path> legacy_pid_file_path() {
  auto dir = utils::paths::app_data_dir();
  if (!dir)
    return std::nullopt;
  return *dir / ".tollbrook_pids";
}

// An empty array is a valid registry and gives an empty list, which is not the same as none.
std::optional<std::vector<TrackedProcess>> parse_tracked_processes(std::string_view text) {
  // nlohmann keeps one of two equal keys silently; a repeated key must fail.
  std::vector<std::vector<std::string>> keys;
  bool repeated = false;
  // Holds one list of keys for each object still open, so only a repeat within the same object
  // counts; a nested mode object gets its own list. Returning true keeps every parsed value.
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      for (const auto& seen : keys.back())
        repeated = repeated || seen == key;
      keys.back().push_back(key);
    }
    return true;
  };
  // The last argument turns exceptions off: bad text comes back as a discarded value.
  json parsed = json::parse(text.begin(), text.end(), watch, false);
  if (parsed.is_discarded() || repeated || !parsed.is_array())
    return std::nullopt;
  std::vector<TrackedProcess> entries;
  for (const auto& element : parsed) {
    TrackedProcess entry;
    if (!read_entry(element, entry))
      return std::nullopt;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string serialize_tracked_processes(const std::vector<TrackedProcess>& entries) {
  // The ordered variant writes the members in the order given here; plain json would sort them by
  // name.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& e : entries) {
    array.push_back(nlohmann::ordered_json{
        {"pid", e.pid},
        {"port", e.port},
        {"project_path", e.project_path},
        {"mode", mode_json(e.mode)},
        {"ip", e.ip ? json(*e.ip) : json(nullptr)},
        {"local_protocol", e.local_protocol ? json(*e.local_protocol) : json(nullptr)}});
  }
  // The replace handler puts U+FFFD in place of bytes that are not UTF-8, which a path may
  // contain; the default handler would throw.
  return array.dump(2, ' ', false, json::error_handler_t::replace);
}

std::vector<TrackedProcess> load_tracked_processes() {
  auto path = tracking_file_path();
  if (!path)
    return {};
  auto text = utils::files::read_file(*path);
  if (!text.ok())
    return {};
  auto entries = parse_tracked_processes(*text);
  if (!entries) {
    TB_WARN(kLogTarget, "Failed to parse process tracking JSON, will check legacy format");
    return {};
  }
  return std::move(*entries);
}

void rewrite_tracking_file(const std::vector<TrackedProcess>& entries) {
  auto path = tracking_file_path();
  if (!path)
    return;
  utils::paths::create_private_dir(path->parent_path());
  // Best effort: a failed write leaves the previous registry whole.
  utils::files::replace_file(*path, serialize_tracked_processes(entries), {.mode = 0600});
}

std::set<std::uint32_t> parse_legacy_pids(std::string_view text) {
  std::set<std::uint32_t> pids;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lies past the end and
    // the loop stops.
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
      line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.remove_suffix(1);
    if (!line.empty() && line.front() == '+')
      line.remove_prefix(1);
    if (line.empty())
      continue;
    std::uint64_t value = 0;
    bool ok = true;
    for (char c : line) {
      // Testing before the multiplication keeps value from overflowing: it is at most 4294967295
      // here, and ten times that plus nine fits easily in 64 bits.
      if (c < '0' || c > '9' || value > std::numeric_limits<std::uint32_t>::max()) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The loop tests only before adding a digit, so a value that passes the limit with its last
    // digit, such as 4294967296, is caught here.
    if (ok && value <= std::numeric_limits<std::uint32_t>::max())
      pids.insert(static_cast<std::uint32_t>(value));
  }
  return pids;
}

Result<InstanceLock> InstanceLock::acquire() {
  auto dir = utils::paths::app_data_dir();
  if (!dir)
    return TollError::io("no data folder for the instance lock");
  return acquire_at(*dir);
}

Result<InstanceLock> InstanceLock::acquire_at(const fs::path& dir) {
  utils::paths::create_private_dir(dir);
  const fs::path path = dir / ".tollbrook.lock";
  // The lock belongs to the open file, which a forked child shares. Without O_CLOEXEC a dev server
  // would inherit the descriptor and hold the lock after this program has ended.
  utils::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid())
    return TollError::io(path.string() + ": " + std::strerror(errno));
  // LOCK_NB makes a held lock fail at once instead of waiting for the other instance to quit. The
  // kernel frees the lock when the descriptor closes, even after a crash, so a leftover file
  // blocks nobody.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return TollError::custom("Another instance of Tollbrook is already running");
    return TollError::io(path.string() + ": " + std::strerror(errno));
  }
  return InstanceLock(std::move(fd));
}

}  // namespace tollbrook::wrangler::registry
