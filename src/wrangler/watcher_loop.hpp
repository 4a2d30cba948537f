#pragma once

// The body of the configuration watcher's thread.

#include "utils/event_sink.hpp"
#include "wrangler/watcher_channel.hpp"

#include <memory>

namespace tollbrook::wrangler {

// Runs until a ShutdownMessage arrives, or returns at once (closing the
// channel) when no inotify instance can be created.
void run_watcher_loop(std::shared_ptr<WatcherChannel> receiver, utils::EventSinkPtr sink);

}  // namespace tollbrook::wrangler
