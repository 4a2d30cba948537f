/*
 * Runs the watcher thread: one loop that handles control messages, sends out held-back changes
 * that have come due, then sleeps in poll() until a file event, a message or a timeout. Watches
 * are set on project directories rather than on the files, and events are filtered by file name. A
 * matching event goes through the throttle, which either lets it reach the sink now or keeps it
 * for a later turn. The loop's state is touched by this thread alone and needs no lock; only the
 * channel is shared.
 */
#include "wrangler/watcher_loop.hpp"

#include "logging/log.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"
#include "wrangler/watcher_throttle.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <map>

namespace tollbrook::wrangler {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::watcher";
// The longest a single poll() sleeps; a held-back change that is due sooner shortens it.
constexpr std::chrono::milliseconds kTick{500};
// Creation and every kind of modification, renames in or out included.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

class InotifyFd {
 public:
  InotifyFd() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~InotifyFd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  InotifyFd(const InotifyFd&) = delete;
  InotifyFd& operator=(const InotifyFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The first matching bit decides, so a mask with both IN_CREATE and IN_MODIFY counts as a
// creation. handle_event() drops whatever comes out as "Other".
std::string_view kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE)
    return "Create(File)";
  if (mask & IN_MODIFY)
    return "Modify(Data(Any))";
  if (mask & IN_ATTRIB)
    return "Modify(Metadata(Any))";
  if (mask & IN_MOVED_FROM)
    return "Modify(Name(From))";
  if (mask & IN_MOVED_TO)
    return "Modify(Name(To))";
  return "Other";
}

class Loop {
 public:
  Loop(std::shared_ptr<WatcherChannel> receiver, utils::EventSinkPtr sink)
      : receiver_(std::move(receiver)), sink_(std::move(sink)) {}

  void run() {
    TB_INFO(kLogTarget, "ConfigWatcher: Watcher loop starting");
    if (inotify_.get() < 0) {
      TB_ERROR(kLogTarget, "Failed to create file watcher",
               {"error", utils::files::io_error_text(errno)});
      receiver_->close();
      return;
    }
    TB_INFO(kLogTarget, "ConfigWatcher: File watcher created successfully");
    for (;;) {
      // Messages are taken in order until the queue is empty, so watch requests queued ahead of a
      // shutdown are still carried out.
      while (auto message = receiver_->try_receive()) {
        if (std::holds_alternative<ShutdownMessage>(*message)) {
          TB_INFO(kLogTarget, "Config watcher shutting down");
          receiver_->close();
          return;
        }
        add_watch(std::get<WatchMessage>(*message));
      }
      // Checked on each turn, including after a plain timeout, so a held-back change goes out even
      // if no further file event arrives.
      for (const std::string& path : throttle_.take_due(EmitThrottle::Clock::now()))
        emit(path);
      wait_and_read();
    }
  }

 private:
  void add_watch(const WatchMessage& message) {
    const std::string dir = message.project_dir.string();
    TB_INFO(kLogTarget, fmt::format("ConfigWatcher: Adding watch for directory: {}", dir));
    const int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kWatchMask);
    if (wd < 0) {
      TB_ERROR(kLogTarget, "Failed to watch directory", {"path", dir},
               {"error", utils::files::io_error_text(errno)});
      return;
    }
    // inotify returns the same descriptor for a directory that is already watched, so a repeated
    // request overwrites its entry. A directory deleted and made anew gets a new descriptor.
    watched_dirs_[wd] = dir;
    TB_INFO(kLogTarget, "Added directory watch for config file", {"dir", dir},
            {"config", message.config_path.string()});
  }

  void wait_and_read() {
    auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kTick);
    // Rounded up to whole milliseconds: with 0.4 ms left, rounding down would give a zero timeout
    // and spin until the change is due. With 120.3 ms left the wait is 121 ms, below the 500 ms
    // tick.
    if (auto due = throttle_.next_due(EmitThrottle::Clock::now())) {
      timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(*due));
    }
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {receiver_->fd(), POLLIN, 0}};
    // A timeout, a failed or interrupted poll() and a wake-up from the channel alone all go back
    // to run(), which looks at the messages and due changes next.
    if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0 || !(fds[0].revents & POLLIN))
      return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
      // The descriptor is non-blocking, so once the pending events are used up the read fails
      // instead of waiting, which ends the drain.
      if (n <= 0)
        return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle_event(*event);
        // Records vary in size: a fixed header followed by len bytes of name, padding included. A
        // step of the header size alone would land inside the name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void handle_event(const inotify_event& event) {
    // The kernel sends IN_IGNORED when a watch is gone, for instance after its directory was
    // deleted.
    if (event.mask & IN_IGNORED) {
      watched_dirs_.erase(event.wd);
      return;
    }
    // A queue overflow is reported with descriptor -1, and an event about the watched directory
    // itself carries no name.
    if (event.wd < 0 || event.len == 0)
      return;
    const std::string_view kind = kind_of(event.mask);
    TB_INFO(kLogTarget, fmt::format("ConfigWatcher: Raw file event received: {}", kind));
    auto dir = watched_dirs_.find(event.wd);
    const std::string_view name(event.name);
    const std::string path = dir == watched_dirs_.end()
                                 ? std::string(name)
                                 : (std::filesystem::path(dir->second) / name).string();
    TB_INFO(kLogTarget,
            fmt::format("ConfigWatcher: Processing event kind={}, paths=[\"{}\"]", kind, path));
    if (kind == "Other")
      return;
    if (utils::lossy_utf8(name) != name || (name != "wrangler.toml" && name != "wrangler.json"))
      return;
    TB_INFO(kLogTarget, fmt::format("ConfigWatcher: Config file event detected for: {}", path));
    if (dir == watched_dirs_.end())
      return;
    if (!throttle_.on_change(path, EmitThrottle::Clock::now())) {
      TB_DEBUG(kLogTarget, "Debounced config change event", {"path", path});
      return;
    }
    emit(path);
  }

  void emit(const std::string& path) {
    const std::string project =
        utils::lossy_utf8(std::filesystem::path(path).parent_path().string());
    const std::string config = utils::lossy_utf8(path);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    TB_INFO(kLogTarget, "Config file changed, emitting event", {"project", project},
            {"config", config});
    // An exception that escaped here would leave the thread function and end the whole process.
    try {
      sink_->emit("wrangler-config-changed",
                  nlohmann::ordered_json{
                      {"projectPath", project}, {"configFile", config}, {"timestamp", millis}});
    } catch (const std::exception& error) {
      TB_ERROR(kLogTarget, "Failed to emit config change event", {"error", error.what()});
    }
  }

  std::shared_ptr<WatcherChannel> receiver_;
  utils::EventSinkPtr sink_;
  InotifyFd inotify_;
  std::map<int, std::string> watched_dirs_;
  EmitThrottle throttle_;
};

}  // namespace

void run_watcher_loop(std::shared_ptr<WatcherChannel> receiver, utils::EventSinkPtr sink) {
  Loop(std::move(receiver), std::move(sink)).run();
}

}  // namespace tollbrook::wrangler
