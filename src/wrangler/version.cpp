// The version probe of the global wrangler.

#include "logging/log.hpp"
#include "process/child.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/executor.hpp"

namespace tollbrook::wrangler {

namespace {

// The version command's target: these lines are its own, and log filters name it.
constexpr std::string_view kLogTarget = "tollbrook_lib::commands::wrangler";
constexpr auto kVersionTimeout = std::chrono::seconds(20);

}  // namespace

// Takes the last whitespace-separated word of the output. For "wrangler 4.20.0\n", end is 14 (the
// final 0) and start is 8 (the space), so six characters from index 9 give "4.20.0". Blank output
// gives an empty string, and a single word is returned whole.
std::string version_from_output(const std::string& out) {
  const auto end = out.find_last_not_of(" \t\r\n\v\f");
  if (end == std::string::npos)
    return "";
  const auto start = out.find_last_of(" \t\r\n\v\f", end);
  return out.substr(start == std::string::npos ? 0 : start + 1,
                    end - (start == std::string::npos ? 0 : start + 1) + 1);
}

namespace {

// The executable as it is now; an unreadable one is keyed by its path alone.
std::string executable_key(const std::filesystem::path& executable) {
  std::error_code ec;
  // Links are resolved and the write time joins the key, so repointing a link or replacing the
  // file in place leads to a fresh probe instead of the old answer.
  const std::filesystem::path resolved = std::filesystem::canonical(executable, ec);
  const std::filesystem::path& file = ec ? executable : resolved;
  const auto modified = std::filesystem::last_write_time(file, ec);
  const auto ticks = ec ? 0 : modified.time_since_epoch().count();
  return file.string() + "\n" + std::to_string(ticks);
}

}  // namespace

// Runs at most one probe at a time for the whole cache, whichever executable it is for. Callers
// with a stored answer return at once, even during a probe; the others wait and then look again.
Result<std::string> VersionCache::get(const std::filesystem::path& executable, const Probe& probe) {
  const std::string key = executable_key(executable);
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (auto found = answers_.find(key); found != answers_.end())
      return found->second;
    if (!probing_)
      break;
    // Identifies the running probe: with 4 done, it will be number 5. If the count is already 6
    // when this caller wakes, last_ belongs to a later probe, so the loop starts over.
    const std::uint64_t waited_for = probes_done_ + 1;
    finished_.wait(lock, [&] { return !probing_; });
    // The probe we waited for answered for this executable: share even its failure.
    if (probes_done_ == waited_for && last_key_ == key && last_)
      return *last_;
  }
  // Set before the lock is released, so no second caller can start a probe while this one runs
  // unlocked.
  probing_ = true;
  lock.unlock();
  Result<std::string> answer = probe();
  lock.lock();
  probing_ = false;
  ++probes_done_;
  last_key_ = key;
  last_ = answer;
  // Only successes are stored. A failure reaches just the callers that waited for it, and the next
  // call probes again.
  if (answer.ok())
    answers_[key] = *answer;
  // Waiters may want different executables, so all are woken; one without an answer becomes the
  // next to probe.
  finished_.notify_all();
  return answer;
}

namespace {

// Each probe starts node: concurrent calls must not start one each.
Result<std::string> cached_version(const WranglerExecutor& executor) {
  // One cache serves both the global and the project probes, so they share answers for the same
  // executable.
  static VersionCache cache;
  return cache.get(executor.path, [&] { return run_wrangler_version(executor); });
}

}  // namespace

Result<std::string> probe_wrangler_version() {
  return cached_version(TB_TRY(find_wrangler_executor()));
}

Result<std::string> probe_project_wrangler_version(const std::filesystem::path& project_path) {
  return cached_version(TB_TRY(find_wrangler_for_project(project_path)));
}

Result<std::string> run_wrangler_version(const WranglerExecutor& executor) {
  const bool npx = executor.kind == WranglerExecutor::Kind::Npx;
  const std::string command = npx ? "npx wrangler --version" : "wrangler --version";
  process::SpawnRequest request;
  request.program = executor.path.string();
  // Here the program is npx itself, so wrangler has to be its first argument.
  if (npx) {
    TB_DEBUG(kLogTarget, "Running wrangler via npx", {"path", request.program});
    request.args = {"wrangler", "--version"};
  } else {
    TB_DEBUG(kLogTarget, "Running wrangler directly", {"path", request.program});
    request.args = {"--version"};
  }
  auto ran = process::run_command(request, kVersionTimeout);
  if (!ran) {
    TB_ERROR(kLogTarget, npx ? "Failed to run wrangler via npx" : "Failed to run wrangler",
             {"error", ran.error().detail()});
    return TollError(ProcessError::command_failed(command, ran.error().detail()));
  }
  // A timed-out run still comes back as a result, so it needs its own check to be reported as a
  // timeout rather than a bad exit code.
  if (ran->timed_out) {
    TB_ERROR(kLogTarget, npx ? "Failed to run wrangler via npx" : "Failed to run wrangler",
             {"error", "timed out"});
    return TollError(ProcessError::command_failed(
        command, "timed out after " + std::to_string(kVersionTimeout.count()) + " s"));
  }
  // The command's stderr goes to the log only; the caller gets a fixed message.
  if (!ran->success()) {
    TB_ERROR(kLogTarget, "Wrangler version command failed",
             {"stderr", utils::lossy_utf8(ran->err)});
    return TollError(
        ProcessError::command_failed("wrangler --version", "Command returned non-zero exit code"));
  }
  std::string version = version_from_output(utils::lossy_utf8(ran->out));
  TB_INFO(kLogTarget, "Got wrangler version", {"version", version});
  return version;
}

}  // namespace tollbrook::wrangler
