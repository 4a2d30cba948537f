// The two start bodies: start through the manager, wait for the server's own
// health answer, mark it ready and watch its configuration.

#include "commands/wrangler.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/args.hpp"
#include "wrangler/executor.hpp"
#include "wrangler/project_config.hpp"

#include <algorithm>
#include <thread>

namespace tollbrook::commands::wrangler {

namespace w = tollbrook::wrangler;
using Clock = std::chrono::steady_clock;

namespace {

// Passed as the target of the log calls in the unnamed namespace and in the two start bodies, so
// filtering on it catches a start from its first line to its outcome.
constexpr std::string_view kLogTarget = "tollbrook_lib::commands::wrangler";
constexpr auto kMaxPause = std::chrono::milliseconds(2000);

// Logs and builds the error in one step, so a caller that finds an empty guard can return it at
// once. The function takes no lock itself.
TollError lock_failure() {
  TB_ERROR(kLogTarget, "Failed to acquire process manager lock",
           {"error", "poisoned lock: another task failed inside"});
  return LockError::process_manager_lock();
}

// Measured on the steady clock, so a change of the system time during a slow start cannot distort
// the figure or turn it negative.
std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Under the manager's lock (held by the caller), then the watcher's.
void watch_config(const std::string& project_path, const SharedPtr<ConfigWatcher>& watcher) {
  // With no guard the function gives up without a word: the server is already marked ready by
  // then, and a missing watch is not allowed to turn a healthy start into an error.
  auto guard = watcher->lock();
  if (!guard)
    return;
  // The watcher finds the configuration file itself and only queues the request.
  const Status watched = (*guard)->watch(project_path);
  // For the same reason a refused watch is only logged, and the caller still returns the running
  // server's status.
  if (!watched.ok()) {
    TB_WARN(kLogTarget, "Failed to start config watcher", {"project", project_path},
            {"error", watched.error().display()});
  }
}

// Polls until the server we started answers with its nonce, then marks it ready.
Result<StartResult> wait_until_healthy(const std::string& project_path, StartResult started,
                                       const w::HealthTarget& target,
                                       const SharedPtr<ProcessManager>& manager,
                                       const SharedPtr<ConfigWatcher>& watcher,
                                       const HealthPolicy& policy) {
  const std::string url = w::health_url(target);
  if (policy.on_port) {
    TB_INFO(kLogTarget, "Starting health check", {"port", target.port});
  } else {
    TB_INFO(kLogTarget, "Starting health check", {"port", target.port}, {"url", url});
  }
  const auto began = Clock::now();
  // This pid is the identity of our start for the rest of the function. The project path is not
  // enough, because another command can put a new process under the same path whenever the
  // manager's lock is free.
  const auto started_pid = started.status.pid;
  auto pause = policy.first_pause;
  std::string last_problem;
  for (int i = 0; i < policy.attempts; ++i) {
    // The pause comes before the probe, the first one included, so the loop sleeps exactly once
    // per attempt.
    std::this_thread::sleep_for(pause);
    WranglerStatus now;
    {
      // The lock is held just long enough to copy the status. Sleeping or probing inside this
      // block would hold up the other commands that need the manager for the whole wait.
      auto guard = manager->lock();
      if (!guard)
        return lock_failure();
      now = (*guard)->status(project_path);
    }
    // A process that exits early ends the wait at once instead of using up the remaining attempts.
    // If the manager has no error text, the log gets null and the returned message ends in
    // "Unknown error".
    if (!now.running) {
      TB_ERROR(kLogTarget, "Wrangler process died during startup", {"project", project_path},
               {"elapsed_ms", elapsed_ms(began)},
               {"error", now.error ? nlohmann::json(*now.error) : nlohmann::json(nullptr)});
      return TollError(ServiceError::health_check_failed("Process exited during startup: " +
                                                         now.error.value_or("Unknown error")));
    }
    // The newer server's status is returned as a success, without touching its ready flag or its
    // watch. Returning here also keeps this call from probing on with a target that belongs to the
    // old process.
    if (now.pid != started_pid)
      return StartResult{now, std::nullopt};  // another start replaced ours meanwhile
    const w::HealthOutcome outcome = w::probe_health(target, policy.request_timeout, policy.style);
    if (outcome.healthy) {
      if (policy.on_port) {
        TB_INFO(kLogTarget, "Wrangler healthy", {"port", target.port}, {"attempts", i + 1});
      } else {
        TB_INFO(kLogTarget, "Wrangler healthy", {"port", target.port}, {"attempts", i + 1},
                {"elapsed_ms", elapsed_ms(began)});
      }
      auto guard = manager->lock();
      if (!guard)
        return lock_failure();
      // The lock was free during the probe, so the entry is looked up again and its pid compared.
      // Without this check a probe of our server could mark a replacement as ready. The pointer is
      // used only while the guard lives.
      w::ProjectProcess* entry = (*guard)->find(project_path);
      if (entry == nullptr || entry->handle.pid() != started_pid)
        return StartResult{(*guard)->status(project_path), std::nullopt};
      // Flag, watch request and final status all happen under one hold of the lock, so no stop or
      // restart that goes through the manager can slip in between them.
      entry->ready = true;
      watch_config(project_path, watcher);
      return StartResult{(*guard)->status(project_path), std::nullopt};
    }
    last_problem = outcome.problem;
    // One failure in five is logged: with 25 attempts i is 0, 5, 10, 15 and 20, which the log
    // shows as attempts 1, 6, 11, 16 and 21.
    if (policy.log_failures && i % 5 == 0) {
      // A status means that something answered, which is worth a warning. Without one the request
      // itself failed, as is normal while a server is still coming up, so it stays at debug level.
      if (outcome.status) {
        TB_WARN(kLogTarget, "Health check returned non-success status", {"port", target.port},
                {"attempt", i + 1}, {"status", *outcome.status}, {"body", outcome.problem});
      } else {
        TB_DEBUG(kLogTarget, "Health check request failed", {"port", target.port},
                 {"attempt", i + 1}, {"error", outcome.problem});
      }
    }
    // Doubles the pause up to the cap: from 50 ms it runs 50, 100, 200, 400, 800, 1600 and then
    // 2000, since 3200 is cut. Without backoff the first pause is kept throughout.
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
  auto guard = manager->lock();
  if (!guard)
    return lock_failure();
  // Stop only the server this start launched, never one that replaced it.
  if (const auto* entry = (*guard)->find(project_path);
      entry != nullptr && entry->handle.pid() == started_pid)
    (*guard)->stop(project_path);
  // Only the last problem seen is reported. The seconds are whole and rounded down, so 41.9 s
  // reads as "41s".
  const std::string text =
      policy.on_port ? "Health check failed: " + last_problem
                     : "Health check failed after " + std::to_string(secs) + "s: " + last_problem;
  return TollError(ServiceError::health_check_failed(text));
}

// Common path of both start bodies. The callable receives the manager with its lock held, so it
// must not lock it again. conflict_port serves only the log: null leaves the field out.
template <class StartFn>
Result<StartResult> start_and_check(const std::string& project_path, StartFn&& start,
                                    const SharedPtr<ProcessManager>& manager,
                                    const SharedPtr<ConfigWatcher>& watcher,
                                    const HealthPolicy& policy, nlohmann::json conflict_port) {
  // The global wrangler search runs child processes: never under the lock.
  (void)w::find_wrangler_for_project(project_path);
  // Seeded with an error because the real value is set inside the locked block. That block either
  // overwrites it or returns, so the seed never reaches a caller.
  Result<StartResult> result = TollError::custom("");
  std::optional<w::HealthTarget> target;
  {
    auto guard = manager->lock();
    if (!guard)
      return lock_failure();
    // The health target is read under the same lock as the start, so it describes this server and
    // not one that replaced it a moment later.
    result = start(**guard);
    if (result.ok() && !result->port_conflict)
      target = (*guard)->health_target(project_path);
  }
  if (!result.ok())
    return result;
  // A conflict travels as a successful result with port_conflict filled in, so callers have to
  // look at that field and not just at ok(). Nothing is polled or watched in this case.
  if (result->port_conflict) {
    if (conflict_port.is_null()) {
      TB_WARN(kLogTarget, "Port conflict detected", {"project", project_path});
    } else {
      TB_WARN(kLogTarget, "Port conflict detected", {"project", project_path},
              {"port", conflict_port});
    }
    return result;
  }
  // Without a port or a target there is nothing to probe, so the process is stopped rather than
  // left running unchecked. If the lock cannot be had, the missing port is still what gets
  // reported.
  if (!result->status.port || !target) {
    TB_ERROR(kLogTarget, "Wrangler started but no port assigned", {"project", project_path});
    if (auto guard = manager->lock())
      (*guard)->stop(project_path);
    return TollError(ServiceError::no_port_assigned());
  }
  return wait_until_healthy(project_path, std::move(result).value(), *target, manager, watcher,
                            policy);
}

}  // namespace

// Starts with short pauses so a quick server is noticed early. The 25 pauses add up to 3.15 s for
// the first six and 19 times 2 s after them, about 41 s, plus the time spent in the probes.
HealthPolicy start_health_policy() {
  return {std::chrono::seconds(2),     25,   std::chrono::milliseconds(50), true, true,
          w::ProblemStyle::WithReason, false};
}

// Keeps an even pace: 120 pauses of 250 ms make 30 s, plus the time spent in the probes.
HealthPolicy on_port_health_policy() {
  return {std::chrono::seconds(5),   120, std::chrono::milliseconds(250), false, false,
          w::ProblemStyle::BodyOnly, true};
}

Result<StartResult> run_start(const std::string& project_path,
                              const std::optional<std::string>& mode_text, bool force_port,
                              const std::optional<std::string>& extra_args,
                              const SharedPtr<ProcessManager>& manager,
                              const SharedPtr<ConfigWatcher>& watcher, const HealthPolicy& policy) {
  // Extra arguments are dropped in Connect mode, before both the log line and the start, so the
  // log shows what is really passed on.
  const w::ProcessMode mode = w::mode_from_arg(mode_text);
  const std::optional<std::string> passed =
      mode == w::ProcessMode::Connect ? std::nullopt : extra_args;
  // Redaction applies to the logged copy only; the manager receives the arguments unchanged.
  TB_INFO(kLogTarget, "Starting wrangler", {"project", project_path}, {"force_port", force_port},
          {"mode", w::mode_name(mode)},
          {"extra_args",
           passed ? nlohmann::json(w::args::redact_vars_text(*passed)) : nlohmann::json(nullptr)});
  return start_and_check(
      project_path,
      [&](ProcessManager& m) { return m.start(project_path, force_port, mode, passed); }, manager,
      watcher, policy, nullptr);
}

Result<StartResult> run_start_on_port(const std::string& project_path, std::uint16_t port,
                                      const std::optional<std::string>& mode_text,
                                      const std::optional<std::string>& extra_args,
                                      const SharedPtr<ProcessManager>& manager,
                                      const SharedPtr<ConfigWatcher>& watcher,
                                      const HealthPolicy& policy) {
  // Same Connect rule as in run_start. What differs is that the port is fixed by the caller, and
  // it is also handed on so that a conflict is logged with its number.
  const w::ProcessMode mode = w::mode_from_arg(mode_text);
  const std::optional<std::string> passed =
      mode == w::ProcessMode::Connect ? std::nullopt : extra_args;
  TB_INFO(kLogTarget, "Starting wrangler on specific port", {"project", project_path},
          {"port", port}, {"mode", w::mode_name(mode)},
          {"extra_args",
           passed ? nlohmann::json(w::args::redact_vars_text(*passed)) : nlohmann::json(nullptr)});
  return start_and_check(
      project_path,
      [&](ProcessManager& m) { return m.start_on_port(project_path, port, mode, passed); }, manager,
      watcher, policy, port);
}

// An absent forcePort counts as true, so a caller must pass false explicitly to turn it off.
Result<StartResult> start_wrangler(std::string projectPath, std::optional<std::string> mode,
                                   std::optional<bool> forcePort,
                                   std::optional<std::string> extraArgs,
                                   SharedPtr<ProcessManager> processManager,
                                   SharedPtr<ConfigWatcher> configWatcher) {
  return run_start(projectPath, mode, forcePort.value_or(true), extraArgs, processManager,
                   configWatcher, start_health_policy());
}

// This command has no parameter for extra arguments and passes none, although run_start_on_port
// accepts them from other callers.
Result<StartResult> start_wrangler_on_port(std::string projectPath, std::uint16_t port,
                                           std::optional<std::string> mode,
                                           SharedPtr<ProcessManager> processManager,
                                           SharedPtr<ConfigWatcher> configWatcher) {
  return run_start_on_port(projectPath, port, mode, std::nullopt, processManager, configWatcher,
                           on_port_health_policy());
}

}  // namespace tollbrook::commands::wrangler
