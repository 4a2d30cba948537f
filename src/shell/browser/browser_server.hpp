#pragma once

// The loopback HTTP server of browser mode: the embedded files, the command
// bridge at POST /ipc/<name> and the event stream at GET /ipc/events, all
// behind the door.
//
// Connections wait for a whole request head in the head gate (one thread,
// with a deadline), are served one request at a time, and go back to the gate
// between requests; event streams move to the event writer (one thread).
// Requests for /ipc/ are served by the workers; the page's files, which need
// no token, by the page lane, whose answers the socket has no room for are
// written by the answer drain within a deadline. Only a bridge call that has passed the door has
// its body read, and only until a deadline; any other request with a body is answered unread and
// closed. So a worker holds only complete requests for the bridge, never waits for a client without
// the token, and such clients cannot starve the page's own commands.

#include "shell/assets/asset_store.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/browser/door.hpp"
#include "shell/browser/event_stream.hpp"
#include "shell/browser/loopback_port.hpp"
#include "utils/unique_fd.hpp"
#include "utils/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tollbrook::shell {

class AnswerDrain;
class EventWriter;
class HeadGate;
class PageLane;

class BrowserServer {
 public:
  // One token per run, so this is also the cap per token. A browser opens at
  // most six connections to one host, so a few tabs fit well inside it.
  static constexpr std::size_t kMaxEventStreams = 8;
  // Fits the largest argument a command takes: a KV value (up to 25 MiB)
  // or a Durable Object state import, with room for JSON escaping.
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;
  // A bridge call's whole body must arrive this soon after its head; loopback
  // carries the largest one in well under a second.
  static constexpr std::chrono::milliseconds kBodyDeadline{30000};

  // An answer from the page lane must be written whole this soon: loopback
  // carries the largest file in milliseconds to a client that reads it.
  static constexpr std::chrono::milliseconds kPageAnswerDeadline{10000};
  // The send buffer of a connection the page lane answers (the kernel
  // doubles it): loopback carries a large file through it in milliseconds.
  static constexpr int kPageSendBuffer = 64 * 1024;

  // How long a worker keeps an answered bridge connection for its next call,
  // and on how many connections at once.
  static constexpr std::chrono::milliseconds kLinger{2000};
  static constexpr std::size_t kMaxLingering = 8;

  BrowserServer(Bridge& bridge, const AssetStore& assets, EventStreams& events,
                std::chrono::milliseconds body_deadline = kBodyDeadline,
                std::chrono::milliseconds page_answer_deadline = kPageAnswerDeadline);
  ~BrowserServer();  // stops and joins
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1 and [::1] where the machine has it (port 0: any port free
  // on both) and starts serving.
  Result<std::uint16_t> start(std::optional<std::uint16_t> port, std::string token);
  // Serves on sockets that listen already (handed over across a restart).
  std::uint16_t start(LoopbackSockets sockets, std::string token);
  void stop();
  // Stops serving but keeps the listening sockets open, so that connections
  // wait in their queues for whoever takes the sockets over. Empty when the
  // server has stopped already.
  LoopbackSockets stop_keeping_sockets();
  const Door& door() const { return *door_; }

 private:
  class Listener;
  struct Connection;

  void install_routes();
  void start_accepting(Listener& listener, std::thread& thread);
  // Ends accepting; the listening sockets close unless `keep`.
  LoopbackSockets stop_serving(bool keep);
  struct Served {
    utils::UniqueFd fd;  // open unless the connection is over
    std::string unsent;  // the rest of the answer, with `keep_unsent`
    bool kept = false;   // open for another request
  };
  // One request on a connection whose head has arrived (a worker's or the
  // page lane's job); its answer is written by `write_deadline`, or, when
  // `keep_unsent`, as far as the socket takes it at once.
  Served serve(utils::UniqueFd fd, std::string head,
               std::chrono::steady_clock::time_point write_deadline, bool keep_unsent);
  // A bridge call, answered whole; the connection when it stays open.
  utils::UniqueFd serve_kept(utils::UniqueFd fd, std::string head);
  // A request of the page lane; the rest of its answer goes to the drain.
  void serve_page(utils::UniqueFd fd, std::string head);
  // A worker's bridge calls on one connection: after an answer the worker
  // waits a little for the next call itself, which spares the hand-offs
  // through the gate for a page that calls again soon.
  void serve_bridge(utils::UniqueFd fd, std::string head);
  // The next request's head, read, when a whole bridge call arrives within
  // the linger; otherwise the connection is the gate's.
  std::optional<std::string> next_bridge_head(int fd);
  Connection* connection_of(const httplib::Request& req);
  // Answers a request that may not come in, or may not send a body; true if so.
  bool refuse(const httplib::Request& req, httplib::Response& res);

  Bridge& bridge_;
  const AssetStore& assets_;
  EventStreams& events_;
  const std::chrono::milliseconds body_deadline_;
  const std::chrono::milliseconds page_answer_deadline_;
  std::unique_ptr<Listener> server_;  // 127.0.0.1; routes every request
  std::unique_ptr<Listener> v6_;      // [::1], when the machine has it; accepts only
  std::unique_ptr<Door> door_;
  std::unique_ptr<utils::WorkerPool> workers_;
  std::unique_ptr<PageLane> pages_;
  std::unique_ptr<AnswerDrain> drain_;
  std::unique_ptr<HeadGate> gate_;
  std::unique_ptr<EventWriter> writer_;
  utils::UniqueFd stop_wake_;  // readable once stopping
  std::atomic<std::size_t> lingering_{0};
  std::atomic<bool> stopping_{false};
  std::mutex serving_mutex_;
  std::unordered_map<const httplib::Request*, Connection*> serving_;  // guarded by serving_mutex_
  std::thread thread_;
  std::thread v6_thread_;
};

}  // namespace tollbrook::shell
