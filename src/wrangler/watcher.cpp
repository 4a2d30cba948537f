/*
 * Runs the owner's side of the configuration watcher. The first call that sets an event sink
 * creates the message channel and starts the background thread on it. After that, watch() checks
 * on the caller's thread that a config file is there and queues a request, which the thread turns
 * into a directory watch. The destructor queues a shutdown message and joins. sender_ doubles as
 * the sign that the thread was started, so watch() returns an error until a sink has been set.
 */
#include "wrangler/watcher.hpp"

#include "logging/log.hpp"
#include "utils/paths.hpp"
#include "wrangler/watcher_channel.hpp"
#include "wrangler/watcher_loop.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace tollbrook::wrangler {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::watcher";

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}
}  // namespace

ConfigWatcher::~ConfigWatcher() {
  // The message has to go out before the join, because the loop ends only on a shutdown message
  // once it is up. A refused send means the loop has already closed the channel, so the join still
  // returns.
  if (sender_ && !sender_->send(ShutdownMessage{})) {
    TB_DEBUG(kLogTarget,
             "Failed to send shutdown message to config watcher (thread may have already exited)",
             {"error", "sending on a closed channel"});
  }
  if (thread_.joinable())
    thread_.join();
}

void ConfigWatcher::set_event_sink(utils::EventSinkPtr sink) {
  TB_INFO(kLogTarget, "ConfigWatcher: Setting app handle");
  sink_ = std::move(sink);
  if (sender_) {
    TB_INFO(kLogTarget, "ConfigWatcher: Watcher thread already running");
    return;
  }
  TB_INFO(kLogTarget, "ConfigWatcher: Starting watcher thread");
  try {
    auto channel = std::make_shared<WatcherChannel>();
    // The thread holds its own share of the channel. sender_ is filled in only after the thread
    // exists, so a non-null sender_ implies a started thread.
    thread_ = std::thread(run_watcher_loop, channel, sink_);
    sender_ = std::move(channel);
  } catch (const std::system_error& error) {
    TB_ERROR(kLogTarget, "failed to spawn thread", {"error", error.what()});
    std::abort();
  }
  TB_INFO(kLogTarget, "Config watcher thread started");
}

Status ConfigWatcher::watch(const std::string& project_path) {
  TB_INFO(kLogTarget, fmt::format("ConfigWatcher: watch() called for {}", project_path));
  std::filesystem::path config = std::filesystem::path(project_path) / "wrangler.toml";
  // wrangler.toml wins when both files are present; wrangler.json is tried only when stat() fails
  // on the first.
  if (!metadata_readable(config)) {
    config = std::filesystem::path(project_path) / "wrangler.json";
    if (!metadata_readable(config))
      return TollError::custom(fmt::format("No wrangler.toml found in {}", project_path));
  }
  TB_INFO(kLogTarget, fmt::format("ConfigWatcher: Found config file at {}", config.string()));

  const std::string key = utils::paths::path_key(project_path);
  const bool known = watched_projects_.contains(key);
  if (known) {
    TB_DEBUG(kLogTarget, "Already watching project", {"project", project_path});
  }
  if (!sender_) {
    TB_ERROR(kLogTarget, "ConfigWatcher: Watcher thread not initialized - sender is None");
    return TollError::custom("Watcher thread not initialized");
  }
  TB_INFO(kLogTarget,
          fmt::format("ConfigWatcher: Sending watch message to thread for directory: {}",
                      project_path));
  // Asked again even when known: a folder deleted and made anew has lost its
  // watch, and watching a folder that still has one changes nothing.
  if (!sender_->send(WatchMessage{project_path, config}))
    return known ? ok_status()
                 : TollError::custom("Failed to send watch message: sending on a closed channel");
  if (known)
    return ok_status();
  // Recorded only after a successful send, so a project whose first request was refused is not
  // taken for a known one later.
  watched_projects_.emplace(key, config);
  TB_INFO(kLogTarget, "Started watching config file", {"project", project_path},
          {"config", config.string()});
  return ok_status();
}

}  // namespace tollbrook::wrangler
