// The spawn step of a start: wrapper folder, command line, child, registry,
// output readers and table entry.

#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/args.hpp"
#include "wrangler/console.hpp"
#include "wrangler/executor.hpp"
#include "wrangler/process.hpp"
#include "wrangler/project_config.hpp"
#include "wrangler/registry.hpp"
#include "wrangler/shadow/private_files.hpp"
#include "wrangler/shadow/start_vars.hpp"

namespace tollbrook::wrangler {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::process";

// The "=" is part of the constant, so the prefix test matches this variable alone and not a longer
// name that starts the same way.
constexpr std::string_view kLogPathVar = "WRANGLER_LOG_PATH=";

// wrangler logs every request the wrapper makes, headers and the secret
// included, into files others may read; its logs of our servers stay in the
// private wrapper folder.
std::vector<std::string> child_environment(const std::filesystem::path& project,
                                           const std::filesystem::path& log_folder) {
  std::vector<std::string> env;
  for (auto& entry : process::current_environment()) {
    // The inherited values are dropped before the new ones are appended. With two entries of one
    // name, which one counts would depend on the program reading them.
    if (!entry.starts_with("PATH=") && !entry.starts_with(kLogPathVar))
      env.push_back(std::move(entry));
  }
  const std::string path = dev_server_path(project, cached_node_path());
  TB_DEBUG(kLogTarget, "Setting PATH for wrangler process", {"path", path});
  env.push_back("PATH=" + path);
  env.push_back(std::string(kLogPathVar) + log_folder.string());
  return env;
}

// Loads the list, removes entries with the same project path, appends the new one and writes the
// whole list back, so a restarted project replaces its old record instead of gaining a second.
void record_in_registry(const registry::TrackedProcess& entry) {
  auto entries = registry::load_tracked_processes();
  std::erase_if(entries, [&](const registry::TrackedProcess& e) {
    return e.project_path == entry.project_path;
  });
  entries.push_back(entry);
  registry::rewrite_tracking_file(entries);
}

}  // namespace

// Every step that can return an error comes before the child exists or is the spawn itself; from
// there on the function only records what is running. A step added after the spawn that can fail
// would also have to deal with the live child.
Result<StartResult> ProcessManager::start_internal(std::string_view project_path,
                                                   std::uint16_t port, ProcessMode mode,
                                                   const std::optional<std::string>& extra_args,
                                                   std::uint64_t run) {
  const std::filesystem::path project(project_path);
  // The port is reserved before the slower steps begin.
  reserved_ports_.insert(port);
  // Each error return below goes through release, which gives the port back. A plain return would
  // leave it in reserved_ports_ although no server was started.
  auto release = [&](TollError error) {
    reserved_ports_.erase(port);
    return Result<StartResult>(std::move(error));
  };

  // Comes first because the result supplies the wrapper folder, the arguments and the address
  // details used below.
  auto generated = generator_(project, mode, source_root_);
  if (!generated)
    return release(std::move(generated).take_error());
  shadow::ShadowConfig setup = std::move(generated).value();

  const auto config_file = find_project_config(project);
  if (!config_file) {
    TB_ERROR(kLogTarget, "No wrangler.toml or wrangler.json found", {"project", project_path});
    return release(ProcessError::start_failed("No wrangler.toml or wrangler.json found"));
  }

  // The secret, nonce and origins go into the private folder, not onto the
  // command line, which every local user can read.
  shadow::StartVars vars = shadow::new_start_vars(make_nonce(), ui_origins_);
  // Must be on disk before the spawn, because the generated wrapper module imports this file.
  if (auto written = shadow::write_start_vars(setup.shadow_dir, vars); !written)
    return release(ProcessError::start_failed(written.error().detail()));
  const auto log_folder = setup.shadow_dir / "wrangler-logs";
  // Made before the spawn too, since the child's environment names it as the place for wrangler's
  // logs.
  if (auto made = shadow::create_private_folder(log_folder); !made)
    return release(ProcessError::start_failed(made.error().detail()));
  std::vector<std::string> defaults = setup.get_wrangler_args(*config_file, port);
  // Missing extra arguments count as an empty string. A default that the user's arguments override
  // is taken out of the list and reported in removed.
  auto applied = args::apply_extra_args_on_port(std::move(defaults), extra_args.value_or(""));
  for (const auto& flag : applied.removed)
    TB_DEBUG(kLogTarget, "Removed default " + flag + ", user override detected");

  // Arguments can carry variable values, so both lists are redacted before they are logged. Absent
  // extra arguments are logged as null, which keeps them apart from an empty string.
  TB_INFO(kLogTarget, "Starting wrangler", {"project", project_path}, {"port", port},
          {"shadow_config", setup.toml_path.string()}, {"args", args::redact_vars(applied.args)},
          {"extra_args", extra_args ? nlohmann::json(args::redact_vars_text(*extra_args))
                                    : nlohmann::json(nullptr)});

  auto executor = find_wrangler_for_project(project);
  if (!executor)
    return release(std::move(executor).take_error());
  auto [program, prefix] = executor->to_command();
  TB_DEBUG(kLogTarget, "Selected wrangler executor", {"executor", executor->debug()});

  process::SpawnRequest request;
  request.program = program;
  request.args = prefix;
  // The executor's own leading arguments stay in front, and wrangler's arguments follow them.
  request.args.insert(request.args.end(), applied.args.begin(), applied.args.end());
  request.env = child_environment(project, log_folder);
  auto spawned = process::ChildProcess::spawn(request);
  if (!spawned) {
    TB_ERROR(kLogTarget, "Failed to spawn wrangler process", {"error", spawned.error().detail()});
    return release(ProcessError::start_failed(spawned.error().detail()));
  }
  process::ChildProcess child = std::move(spawned).value();
  // Kept as a value of its own because child is moved into the entry further down, while the pid
  // is still needed for the registry and the status.
  const auto pid = static_cast<std::uint32_t>(child.pid());
  pids_.insert(pid);
  record_in_registry({pid, port, std::string(project_path), mode, setup.ip, setup.local_protocol});

  // The readers take the two output pipes out of child, so this has to happen before child is
  // moved into its handle. Both get the same run number, which ties their lines to this start.
  console::spawn_log_reader(child.take_stdout(), std::string(project_path), "stdout", run);
  console::spawn_log_reader(child.take_stderr(), std::string(project_path), "stderr", run);

  WranglerStatus status;
  // Running means only that the process was spawned. The entry's ready flag is set later, by
  // wait_until_healthy, once the server has answered with its nonce.
  status.running = true;
  status.port = port;
  status.pid = pid;
  status.mode = mode;
  status.ip = setup.ip;
  status.local_protocol = setup.local_protocol;

  ProjectProcess entry;
  entry.port = port;
  entry.mode = mode;
  entry.handle = process::ProcessHandle::child(std::move(child));
  entry.ip = setup.ip;
  entry.local_protocol = setup.local_protocol;
  // Moves setup away, so everything that reads it, such as the ip and protocol copies above, must
  // stay before this line.
  entry.shadow_config = std::move(setup);
  entry.extra_args = extra_args;
  // The same nonce and secret that were written to the file, kept so that the manager's side and
  // the worker agree on them.
  entry.nonce = std::move(vars.nonce);
  entry.secret = std::move(vars.secret);
  insert(project_path, std::move(entry));
  // The empty second member means no port conflict; start_until_healthy goes on to the health
  // check only in that case.
  return StartResult{std::move(status), std::nullopt};
}

}  // namespace tollbrook::wrangler
