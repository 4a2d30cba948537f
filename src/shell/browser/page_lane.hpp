#pragma once

// Anyone on the machine may fetch the page's files without the token, and a
// client may ask for the large bundle and then never read it. Those answers
// are served here, on a few threads of their own with a bounded queue, never
// on the workers that serve the bridge, and a lane thread never waits for a
// client to read (the rest of an answer goes to the answer drain): clients
// without the token cannot hold the lane, nor a worker the owner's calls
// need. When too many wait, the connection that has waited longest is closed.

#include "utils/unique_fd.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tollbrook::shell {

// True when the request line asks for the bridge or the event stream
// ("/ipc/..."), every one of which must carry the token.
bool asks_for_bridge(std::string_view head);

struct PageLaneLimits {
  // A browser loads a page over at most six connections.
  std::size_t threads = 8;
  std::size_t max_waiting = 64;
};

class PageLane {
 public:
  // Serves one request on a connection whose head has been read.
  using Serve = std::function<void(utils::UniqueFd fd, std::string head)>;

  PageLane(PageLaneLimits limits, Serve serve);
  ~PageLane();  // stops and joins
  PageLane(const PageLane&) = delete;
  PageLane& operator=(const PageLane&) = delete;

  // Takes the connection; after stop() it is closed at once.
  void add(utils::UniqueFd fd, std::string head);
  // Closes the waiting connections and joins once the answers in flight end.
  void stop();

 private:
  struct Waiting {
    utils::UniqueFd fd;
    std::string head;
  };
  void work();

  const PageLaneLimits limits_;
  const Serve serve_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Waiting> waiting_;  // oldest first; guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace tollbrook::shell
