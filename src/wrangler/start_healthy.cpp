// The starts the commands run: start through the manager, wait for the
// server's own health answer, mark it ready; and the restart and
// kill-and-start built on them.

#include "logging/log.hpp"
#include "process/port.hpp"
#include "process/proc.hpp"
#include "snapshots/restore_leftovers.hpp"
#include "utils/errors.hpp"
#include "utils/pause.hpp"
#include "wrangler/args.hpp"
#include "wrangler/console.hpp"
#include "wrangler/executor.hpp"
#include "wrangler/process.hpp"

#include <algorithm>

namespace tollbrook::wrangler {

using Clock = std::chrono::steady_clock;

namespace {

// The start commands' target: these lines are theirs, and log filters name it.
constexpr std::string_view kLogTarget = "tollbrook_lib::commands::wrangler";
constexpr auto kMaxPause = std::chrono::milliseconds(2000);
constexpr int kPortChecks = 10;
constexpr auto kBuildBlockSettle = std::chrono::milliseconds(300);
// How long an exited server's last output may take to arrive; longer only
// when a grandchild still holds its pipes.
constexpr auto kExitOutputWait = std::chrono::seconds(2);
constexpr std::string_view kStoppedBeforeReady = "the dev server was stopped before it was ready";
// How often a pause looks for the server's ready line.
constexpr auto kReadyLineCheck = std::chrono::milliseconds(10);

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Stops the server a start launched, never one that replaced it meanwhile.
Status stop_started(const SharedPtr<ProcessManager>& manager, const std::string& project_path,
                    std::optional<std::uint32_t> started_pid) {
  auto guard = manager->lock();
  if (!guard)
    return manager_lock_failure();
  if (const auto* entry = (*guard)->find(project_path);
      entry != nullptr && entry->handle.pid() == started_pid)
    (*guard)->stop(project_path);
  return ok_status();
}

// The build failure the server reported, once its block has been printed whole.
std::optional<std::string> reported_build_failure(const std::string& project_path,
                                                  const process::Cancellation& quitting) {
  if (!console::build_failure(project_path))
    return std::nullopt;
  // The block comes in one burst; the rest of it follows within moments.
  quitting.wait_for(kBuildBlockSettle);
  return console::build_failure(project_path);
}

// The pause before a probe; true when the program quits meanwhile. Wrangler
// opens its port only when it is nearly ready, so the backed-off pauses
// (probes at 1.55, 3.15, 5.15 s) would keep a ready server waiting up to
// 2 s: the pause ends early, once per start, when the server says it takes
// requests.
bool pause_before_probe(const process::Cancellation& quitting, std::chrono::milliseconds pause,
                        const std::string& project_path, bool& announcement_seen) {
  const auto until = Clock::now() + pause;
  for (;;) {
    if (!announcement_seen && console::ready_announced(project_path)) {
      announcement_seen = true;
      return quitting.tripped();
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0)
      return quitting.tripped();
    if (quitting.wait_for(announcement_seen ? left : std::min(left, kReadyLineCheck)))
      return true;
  }
}

TollError stopped_before_ready(const std::string& project_path) {
  TB_INFO(kLogTarget, "Start ended: the server was stopped before it was ready",
          {"project", project_path});
  return TollError(ProcessError::start_failed(kStoppedBeforeReady));
}

// The server is gone without having been stopped: the error carries what
// wrangler printed last, since its console log cannot be seen while stopped.
TollError exited_during_startup(const std::string& project_path, std::string_view why) {
  console::wait_for_run_output(project_path, kExitOutputWait);
  std::string text = "Process exited during startup: " + std::string(why);
  if (auto report = console::exit_report(project_path); report && !report->empty())
    text += "\n" + *report;
  return TollError(ServiceError::health_check_failed(text));
}

// Polls until the server we started answers with its nonce, then marks it
// ready. Ends early, stopping the server, when the server reports a failed
// build or the program quits; ends with an error when the server exits or
// the project is stopped (`stops_seen` no longer its stop count).
Result<StartResult> wait_until_healthy(const std::string& project_path, StartResult started,
                                       const HealthTarget& target,
                                       const SharedPtr<ProcessManager>& manager,
                                       const HealthPolicy& policy, const OnReady& on_ready,
                                       const process::Cancellation& quitting,
                                       std::uint64_t stops_seen) {
  const std::string url = health_url(target);
  if (policy.on_port) {
    TB_INFO(kLogTarget, "Starting health check", {"port", target.port});
  } else {
    TB_INFO(kLogTarget, "Starting health check", {"port", target.port}, {"url", url});
  }
  const auto began = Clock::now();
  const auto started_pid = started.status.pid;
  auto pause = policy.first_pause;
  std::string last_problem;
  bool announcement_seen = false;
  for (int i = 0; i < policy.attempts; ++i) {
    if (pause_before_probe(quitting, pause, project_path, announcement_seen)) {
      TB_INFO(kLogTarget, "Start abandoned: quitting", {"project", project_path});
      (void)stop_started(manager, project_path, started_pid);
      return TollError(ProcessError::start_failed(kQuitMessage));
    }
    if (auto failure = reported_build_failure(project_path, quitting)) {
      TB_ERROR(kLogTarget, "Wrangler build failed during startup", {"project", project_path},
               {"elapsed_ms", elapsed_ms(began)});
      (void)stop_started(manager, project_path, started_pid);
      return TollError(ProcessError::start_failed(*failure));
    }
    WranglerStatus now;
    bool stopped = false;
    {
      auto guard = manager->lock();
      if (!guard)
        return manager_lock_failure();
      stopped = (*guard)->stops(project_path) != stops_seen;
      if (!stopped)
        now = (*guard)->status(project_path);
    }
    if (stopped)
      return stopped_before_ready(project_path);
    if (!now.running || now.pid != started_pid) {
      // A different pid: ours exited and another start has replaced it.
      const std::string why =
          now.running ? "Wrangler stopped unexpectedly" : now.error.value_or("Unknown error");
      TB_ERROR(kLogTarget, "Wrangler process died during startup", {"project", project_path},
               {"elapsed_ms", elapsed_ms(began)}, {"error", why});
      return exited_during_startup(project_path, why);
    }
    const HealthOutcome outcome = probe_health(target, policy.request_timeout, policy.style);
    if (outcome.healthy) {
      if (policy.on_port) {
        TB_INFO(kLogTarget, "Wrangler healthy", {"port", target.port}, {"attempts", i + 1});
      } else {
        TB_INFO(kLogTarget, "Wrangler healthy", {"port", target.port}, {"attempts", i + 1},
                {"elapsed_ms", elapsed_ms(began)});
      }
      auto guard = manager->lock();
      if (!guard)
        return manager_lock_failure();
      if ((*guard)->stops(project_path) != stops_seen) {
        guard.reset();
        return stopped_before_ready(project_path);
      }
      ProjectProcess* entry = (*guard)->find(project_path);
      if (entry == nullptr || entry->handle.pid() != started_pid) {
        guard.reset();
        return exited_during_startup(project_path, "Wrangler stopped unexpectedly");
      }
      entry->ready = true;
      if (on_ready)
        on_ready(project_path);
      return StartResult{(*guard)->status(project_path), std::nullopt};
    }
    last_problem = outcome.problem;
    if (policy.log_failures && i % 5 == 0) {
      if (outcome.status) {
        TB_WARN(kLogTarget, "Health check returned non-success status", {"port", target.port},
                {"attempt", i + 1}, {"status", *outcome.status}, {"body", outcome.problem});
      } else {
        TB_DEBUG(kLogTarget, "Health check request failed", {"port", target.port},
                 {"attempt", i + 1}, {"error", outcome.problem});
      }
    }
    if (policy.backoff)
      pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kMaxPause));
  }

  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
  if (policy.on_port) {
    TB_ERROR(kLogTarget, "Health check failed", {"project", project_path}, {"port", target.port});
  } else {
    TB_ERROR(kLogTarget, "Health check failed", {"project", project_path}, {"port", target.port},
             {"elapsed_secs", secs}, {"last_error", last_problem});
  }
  TB_TRY_STATUS(stop_started(manager, project_path, started_pid));
  const std::string text =
      policy.on_port ? "Health check failed: " + last_problem
                     : "Health check failed after " + std::to_string(secs) + "s: " + last_problem;
  return TollError(ServiceError::health_check_failed(text));
}

}  // namespace

TollError manager_lock_failure() {
  TB_ERROR(kLogTarget, "Failed to acquire process manager lock",
           {"error", "poisoned lock: another task failed inside"});
  return LockError::process_manager_lock();
}

Result<StartResult> start_until_healthy(const SharedPtr<ProcessManager>& manager,
                                        const std::string& project_path,
                                        const StartRequest& request, const HealthPolicy& policy,
                                        const OnReady& on_ready) {
  const std::optional<std::string> passed =
      request.mode == ProcessMode::Connect ? std::nullopt : request.extra_args;
  const nlohmann::json logged_args =
      passed ? nlohmann::json(args::redact_vars_text(*passed)) : nlohmann::json(nullptr);
  if (request.port) {
    TB_INFO(kLogTarget, "Starting wrangler on specific port", {"project", project_path},
            {"port", *request.port}, {"mode", mode_name(request.mode)},
            {"extra_args", logged_args});
  } else {
    TB_INFO(kLogTarget, "Starting wrangler", {"project", project_path},
            {"force_port", request.force_port}, {"mode", mode_name(request.mode)},
            {"extra_args", logged_args});
  }

  std::uint64_t stops_seen = 0;
  if (request.stops_seen) {
    stops_seen = *request.stops_seen;
  } else {
    auto guard = manager->lock();
    if (!guard)
      return manager_lock_failure();
    stops_seen = (*guard)->stops(project_path);
  }
  // The global wrangler search runs child processes: never under the lock.
  (void)find_wrangler_for_project(project_path);
  // What a restore killed half-way left beside the state; as large as the
  // state, so removed outside the lock too.
  snapshots::remove_restore_leftovers(
      args::persist_path(project_path, args::split_extra_args(passed.value_or(""))));
  Result<StartResult> result = TollError::custom("");
  std::optional<HealthTarget> target;
  std::shared_ptr<const process::Cancellation> quitting;
  {
    auto guard = manager->lock();
    if (!guard)
      return manager_lock_failure();
    if ((*guard)->stops(project_path) != stops_seen) {
      guard.reset();
      return stopped_before_ready(project_path);
    }
    result = request.port
                 ? (*guard)->start_on_port(project_path, *request.port, request.mode, passed)
                 : (*guard)->start(project_path, request.force_port, request.mode, passed);
    if (result.ok() && !result->port_conflict)
      target = (*guard)->health_target(project_path);
    quitting = (*guard)->quitting();
  }
  if (!result.ok())
    return result;
  if (result->port_conflict) {
    if (request.port) {
      TB_WARN(kLogTarget, "Port conflict detected", {"project", project_path},
              {"port", *request.port});
    } else {
      TB_WARN(kLogTarget, "Port conflict detected", {"project", project_path});
    }
    return result;
  }
  if (!result->status.port || !target) {
    TB_ERROR(kLogTarget, "Wrangler started but no port assigned", {"project", project_path});
    if (auto guard = manager->lock())
      (*guard)->stop(project_path);
    return TollError(ServiceError::no_port_assigned());
  }
  return wait_until_healthy(project_path, std::move(result).value(), *target, manager, policy,
                            on_ready, *quitting, stops_seen);
}

Result<StartResult> restart_until_healthy(const SharedPtr<ProcessManager>& manager,
                                          const std::string& project_path,
                                          const OnReady& on_ready) {
  TB_INFO(kLogTarget, "Restarting wrangler", {"project", project_path});
  std::optional<std::uint16_t> port;
  std::optional<ProcessMode> previous_mode;
  std::optional<std::string> extra_args;
  std::uint64_t stops_seen = 0;  // after the restart's own stop: a later one cancels it
  {
    auto guard = manager->lock();
    if (!guard)
      return manager_lock_failure();
    if (const auto* entry = (*guard)->find(project_path)) {
      port = entry->port;
      previous_mode = entry->mode;
      extra_args = entry->extra_args;
    } else if (const auto* last = (*guard)->previous_run(project_path)) {
      // Stopped before the restart (around a snapshot restore, say): its
      // configured port may be taken by now, the port it ran on is not.
      port = last->port;
      previous_mode = last->mode;
      extra_args = last->extra_args;
    }
    TB_INFO(kLogTarget, "Current state before restart", {"project", project_path},
            {"port", or_null(port)},
            {"mode",
             previous_mode ? nlohmann::json(mode_name(*previous_mode)) : nlohmann::json(nullptr)});
    (*guard)->stop(project_path);
    stops_seen = (*guard)->stops(project_path);
  }
  const ProcessMode mode = previous_mode.value_or(ProcessMode::Managed);
  const nlohmann::json logged_mode = previous_mode
                                         ? nlohmann::json(std::string(mode_json(*previous_mode)))
                                         : nlohmann::json(nullptr);
  utils::pause_ms(1000);
  if (port) {
    TB_INFO(kLogTarget, "Restarting wrangler on same port", {"project", project_path},
            {"port", *port}, {"mode", logged_mode});
    logging::Span span(logging::Level::Info, kLogTarget, "start_wrangler_on_port",
                       {{"project_path", project_path}, {"port", *port}, {"mode", logged_mode}});
    return start_until_healthy(manager, project_path, {mode, port, true, extra_args, stops_seen},
                               on_port_health_policy(), on_ready);
  }
  TB_INFO(kLogTarget, "No previous port found, starting with configured port",
          {"project", project_path}, {"mode", logged_mode});
  return start_until_healthy(manager, project_path,
                             {mode, std::nullopt, true, std::nullopt, stops_seen},
                             start_health_policy(), on_ready);
}

Result<StartResult> kill_and_start(const SharedPtr<ProcessManager>& manager,
                                   const std::string& project_path,
                                   std::optional<std::uint32_t> pid,
                                   std::optional<std::string> mode,
                                   std::optional<std::string> stored_extra_args,
                                   const OnReady& on_ready) {
  TB_INFO(kLogTarget, "Killing process and starting wrangler", {"pid", or_null(pid)},
          {"project", project_path}, {"mode", or_null(mode)});
  // Keep what the project runs with: its current mode and arguments when it
  // has an entry, else the requested mode and the stored arguments.
  std::optional<std::string> extra_args;
  // A stop while the port is being freed cancels the start that follows.
  std::uint64_t stops_seen = 0;
  {
    auto guard = manager->lock();
    if (!guard)
      return manager_lock_failure();
    stops_seen = (*guard)->stops(project_path);
    if (const auto* entry = (*guard)->find(project_path)) {
      extra_args = entry->extra_args;
      if (!mode)
        mode = std::string(mode_json(entry->mode));
    }
  }
  if (!extra_args)
    extra_args = std::move(stored_extra_args);
  const ProcessMode start_mode = mode_from_arg(mode);
  // The port the start reported as taken, so the kill acts on what the user saw.
  const std::uint16_t port = ProcessManager::requested_port(
      project_path, start_mode, start_mode == ProcessMode::Connect ? std::nullopt : extra_args);

  if (!pid) {
    TB_TRY_STATUS(process::kill_process_on_port(port));
  } else {
    TB_TRY_STATUS(process::check_killable_pid(*pid));
    // Gone already: the start below reports a conflict if the port is still taken.
    if (process::proc::identify(static_cast<pid_t>(*pid)))
      TB_TRY_STATUS(process::kill_process(*pid, port));
  }

  bool free = false;
  for (int attempt = 1; attempt <= kPortChecks && !free; ++attempt) {
    utils::pause_ms(300);
    free = process::is_port_available(port);
    if (free) {
      TB_DEBUG(kLogTarget, "Port is now available", {"port", port}, {"attempt", attempt});
    } else {
      TB_DEBUG(kLogTarget, "Port still in use, waiting...", {"port", port}, {"attempt", attempt},
               {"max_retries", kPortChecks});
    }
  }
  if (!free) {
    TB_WARN(kLogTarget,
            "Port still not available after " + std::to_string(kPortChecks) + " retries",
            {"port", port});
  }
  return start_until_healthy(manager, project_path,
                             {start_mode, std::nullopt, true, std::move(extra_args), stops_seen},
                             start_health_policy(), on_ready);
}

}  // namespace tollbrook::wrangler
