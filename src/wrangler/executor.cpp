/*
 * Locates a wrangler to run and builds the PATH its dev server is given. A project's own install
 * is tried first; otherwise a process-wide cached search walks fixed install folders, Node version
 * folders and PATH, and turns to npx only when no wrangler file was found. The result is a
 * WranglerExecutor, which to_command() turns into a program and its leading arguments. The PATH
 * side has two layers: a cached list of tool folders shared by all projects, and
 * dev_server_path(), which puts the node_modules/.bin folders of one project and its parents in
 * front of the list it is handed.
 */
#include "wrangler/executor.hpp"

#include "logging/log.hpp"
#include "process/child.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/tool_folders.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tollbrook::wrangler {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::executor";
// Limit for one npx candidate; the search probes them one after another, so several slow ones add
// up.
constexpr auto kNpxProbeTimeout = std::chrono::seconds(15);
constexpr std::string_view kNotFound =
    "Could not find wrangler. Please run 'npm install wrangler --save-dev' in your project "
    "directory.";

// The error_code overload keeps a failed lookup, such as a folder that may not be read, from
// throwing; it counts as absent.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The regular-file test matters because folders usually carry the execute bit too, so access()
// alone would accept a folder called "wrangler".
bool executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// In-process PATH search, as a shell would do it.
std::optional<fs::path> search_path(const std::optional<std::string>& path, std::string_view name) {
  if (!path)
    return std::nullopt;
  std::size_t start = 0;
  // The bound is inclusive so that the text after the last colon is handled even when empty. For
  // "/usr/bin:" (9 characters) the first pass takes 0 to 8, the second starts at 9, yields an
  // empty entry that is skipped, and start becomes 10, which ends the loop.
  while (start <= path->size()) {
    std::size_t end = path->find(':', start);
    if (end == std::string::npos)
      end = path->size();
    const std::string dir = path->substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/')
      continue;  // relative entries would depend on our working folder
    fs::path candidate = fs::path(dir) / name;
    if (executable_file(candidate))
      return candidate;
  }
  return std::nullopt;
}

// npx that runs wrangler from what is installed, never downloading it.
bool npx_runs_wrangler(const fs::path& npx) {
  // Checked first so that a missing npx costs no child process.
  if (!path_exists(npx))
    return false;
  process::SpawnRequest request{
      npx.string(), {"--no-install", "wrangler", "--version"}, std::nullopt, true};
  auto result = process::run_command(request, kNpxProbeTimeout);
  return result.ok() && result->success();
}

// Linux install folders beside the package-manager table.
std::vector<fs::path> linux_bins(const std::string& home) {
  return {fs::path(home + "/.local/bin"), fs::path("/home/linuxbrew/.linuxbrew/bin"),
          fs::path(home + "/.asdf/shims"), fs::path(home + "/.local/share/mise/shims")};
}

}  // namespace

std::pair<std::string, std::vector<std::string>> WranglerExecutor::to_command() const {
  // npx is the program and "wrangler" its first argument, so a caller must put its own arguments
  // after the returned ones.
  if (kind == Kind::Npx)
    return {path.string(), {"wrangler"}};
  return {path.string(), {}};
}

std::string WranglerExecutor::debug() const {
  return std::string(kind == Kind::Npx ? "Npx" : "Direct") + "(\"" + path.string() + "\")";
}

SearchEnv current_search_env() {
  SearchEnv env;
  if (const char* home = std::getenv("HOME"))
    env.home = home;
  if (const char* path = std::getenv("PATH"))
    env.path = std::string(path);
  return env;
}

std::vector<fs::path> node_version_bins(const std::string& home) {
  std::vector<fs::path> bins;
  auto scan = [&](const fs::path& root, const fs::path& sub) {
    std::error_code ec;
    if (!path_exists(root))
      return;
    // An error on opening or advancing sets ec and ends the scan; folders collected before it are
    // kept. Stray files under root drop out because nothing exists below them.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      fs::path bin = it->path() / sub;
      if (path_exists(bin))
        bins.push_back(std::move(bin));
    }
  };
  // The two managers nest differently: nvm keeps <version>/bin, fnm <version>/installation/bin.
  // The nvm folders come first, which also decides precedence in the search and in the PATH.
  scan(home + "/.nvm/versions/node", "bin");
  scan(home + "/.local/share/fnm/node-versions", "installation/bin");
  return bins;
}

std::string build_node_path(const std::string& home, const std::optional<std::string>& inherited) {
  std::vector<std::string> parts = {"/usr/local/bin", "/opt/homebrew/bin",
                                    home + "/.npm-global/bin", home + "/.local/share/pnpm",
                                    home + "/.yarn/bin"};
  for (const auto& bin : node_version_bins(home))
    parts.push_back(utils::lossy_utf8(bin.string()));
  if (path_exists(home + "/.volta/bin"))
    parts.push_back(home + "/.volta/bin");
  for (const auto& bin : linux_bins(home)) {
    if (path_exists(bin))
      parts.push_back(bin.string());
  }
  // Appended last, so the folders above win over the user's own PATH. An empty value is left out
  // because it would leave a trailing colon, and an empty PATH entry commonly means the current
  // folder.
  if (inherited && !inherited->empty())
    parts.push_back(*inherited);
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty())
      joined += ':';
    joined += part;
  }
  return joined;
}

// Goes from cheap to expensive: plain file checks first, then PATH, and npx last because each
// probe of it runs a child process. The first hit wins, so the order of the lists is the order of
// preference.
std::optional<WranglerExecutor> find_global_wrangler_executor(const SearchEnv& env) {
  const std::string& home = env.home;
  auto found = [](std::string_view message, const fs::path& p, WranglerExecutor e) {
    TB_DEBUG(kLogTarget, message, {"path", p.string()});
    return std::optional<WranglerExecutor>(std::move(e));
  };
  const fs::path fixed[] = {
      "/opt/homebrew/bin/wrangler",       "/usr/local/bin/wrangler",
      home + "/.npm-global/bin/wrangler", home + "/.local/share/pnpm/wrangler",
      home + "/.yarn/bin/wrangler",       home + "/.volta/bin/wrangler"};
  for (const auto& p : fixed) {
    if (path_exists(p))
      return found("Found global wrangler", p, WranglerExecutor::direct(p));
  }
  for (const auto& bin : linux_bins(home)) {
    if (path_exists(bin / "wrangler"))
      return found("Found global wrangler", bin / "wrangler",
                   WranglerExecutor::direct(bin / "wrangler"));
  }
  // Listed once and used twice, for wrangler here and for npx further down, so both passes see the
  // same folders in the same order.
  const auto version_bins = node_version_bins(home);
  for (const auto& bin : version_bins) {
    if (path_exists(bin / "wrangler"))
      return found("Found wrangler in NVM", bin / "wrangler",
                   WranglerExecutor::direct(bin / "wrangler"));
  }
  if (auto p = search_path(env.path, "wrangler"))
    return found("Found wrangler via which", *p, WranglerExecutor::direct(*p));
  for (const auto& bin : version_bins) {
    if (npx_runs_wrangler(bin / "npx"))
      return found("Found npx for wrangler in NVM", bin / "npx",
                   WranglerExecutor::npx(bin / "npx"));
  }
  std::vector<fs::path> npx_candidates = {"/opt/homebrew/bin/npx", "/usr/local/bin/npx"};
  if (auto p = search_path(env.path, "npx"))
    npx_candidates.push_back(*p);
  for (const auto& p : npx_candidates) {
    if (npx_runs_wrangler(p))
      return found("Found npx for wrangler", p, WranglerExecutor::npx(p));
  }
  return std::nullopt;
}

Result<WranglerExecutor> find_wrangler_for_project(const fs::path& project_path) {
  fs::path candidate = project_path / "node_modules/.bin/wrangler";
  // Looked up on each call rather than cached, so a wrangler installed into the project later is
  // picked up by the next start.
  if (path_exists(candidate)) {
    TB_DEBUG(kLogTarget, "Found wrangler in project's node_modules", {"path", candidate.string()});
    return WranglerExecutor::direct(std::move(candidate));
  }
  return find_wrangler_executor();
}

// The static is initialised by the first caller, and threads arriving meanwhile wait for that
// search, npx probes included. A global wrangler installed afterwards is not seen until the
// process restarts. The error below is logged on each failing call although the search ran once.
Result<WranglerExecutor> find_wrangler_executor() {
  // CACHED_GLOBAL_WRANGLER: an absent result stays cached too.
  static const std::optional<WranglerExecutor> cached =
      find_global_wrangler_executor(current_search_env());
  if (!cached) {
    TB_ERROR(kLogTarget,
             "Could not find wrangler - not in project node_modules, PATH, or common locations");
    return TollError(ProcessError::start_failed(kNotFound));
  }
  return *cached;
}

std::string dev_server_path(const std::filesystem::path& project, const std::string& node_path) {
  std::error_code ec;
  // Made absolute first, since relative PATH entries would change meaning with the working folder
  // of whoever uses them.
  std::filesystem::path folder = std::filesystem::absolute(project, ec).lexically_normal();
  if (ec)
    folder = project.lexically_normal();
  // "/a/b/" has an empty filename and becomes "/a/b"; otherwise the fallback walk below would meet
  // the project itself as its first parent and list it twice. The root "/" has no relative part
  // and stays as it is.
  if (!folder.has_filename() && folder.has_relative_path())
    folder = folder.parent_path();  // a trailing separator
  // Bytes as they are: a folder name need not be valid UTF-8.
  std::string joined = (folder / "node_modules" / ".bin").string() + ":";
  // The parents as they really are, so no link on the way can be changed
  // after the check; only those no other user controls.
  std::filesystem::path real = std::filesystem::canonical(folder, ec);
  // canonical() fails when, for example, the folder does not exist; the walk then uses the
  // unresolved path, with each parent still put to trusted_tool_folder().
  if (ec)
    real = folder;
  // For /home/u/app this visits /home/u, /home and finally /, where the condition ends the loop
  // after the root itself was tested. The project's own folder was added above without that test.
  while (real.has_relative_path()) {
    real = real.parent_path();
    if (trusted_tool_folder(real))
      joined += (real / "node_modules" / ".bin").string() + ":";
  }
  // Each entry was written with a colon behind it, so without node_path the last one must go or it
  // would form an empty entry.
  if (node_path.empty())
    joined.pop_back();
  return joined + node_path;
}

const std::string& cached_node_path() {
  static const std::string path = [] {
    const SearchEnv env = current_search_env();
    return build_node_path(env.home, env.path);
  }();
  return path;
}

}  // namespace tollbrook::wrangler
