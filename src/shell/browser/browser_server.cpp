#include "shell/browser/browser_server.hpp"

#include "logging/log.hpp"
#include "shell/assets/content_policy.hpp"
#include "shell/bridge/reply.hpp"
#include "shell/browser/answer_drain.hpp"
#include "shell/browser/event_writer.hpp"
#include "shell/browser/head_gate.hpp"
#include "shell/browser/loopback_port.hpp"
#include "shell/browser/page_lane.hpp"
#include "shell/browser/socket_reset.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <future>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell::browser";
// Workers only ever hold complete requests for the bridge; a command may take
// a while. They start as requests arrive and end when idle.
constexpr std::size_t kWorkers = 64;
// Connections the kernel queues before we accept them.
constexpr int kListenBacklog = 512;
// A client must send a whole request head this soon after connecting, or
// after its previous answer.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
// Each read of a body and each write of an answer.
constexpr int kIoTimeoutMs = 5000;
constexpr std::chrono::seconds kNoReplyAfter{3600};

void send_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(utils::dump_json(nlohmann::json(text)), "application/json");
}

std::string_view refusal_text(DoorVerdict verdict) {
  switch (verdict) {
    case DoorVerdict::ForeignHost:
      return "forbidden: unexpected Host";
    case DoorVerdict::ForeignOrigin:
      return "forbidden: foreign Origin";
    case DoorVerdict::BadToken:
      return "unauthorized: missing or wrong token";
    case DoorVerdict::NotAllowed:
      return "method not allowed";
    case DoorVerdict::UnwantedBody:
      return "this request takes no body";
    case DoorVerdict::SecondHost:
      return "bad request: more than one Host header";
    case DoorVerdict::AmbiguousLength:
      return "bad request: the body's length is ambiguous";
    default:
      return "";
  }
}

// Paths without a file extension are the page's own routes.
bool looks_like_route(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos;
}

bool wait_for(int fd, short events, int timeout_ms = kIoTimeoutMs) {
  pollfd p{fd, events, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// A body the head announces. (The library reads a POST's body up to the close
// when neither header is sent, which is why only GET and HEAD pass the door
// outside the bridge.)
bool has_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding"))
    return true;
  return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

// Both framings, or lengths that disagree (RFC 9112 section 6.3).
bool ambiguous_length(const httplib::Request& req) {
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths > 0 && req.has_header("Transfer-Encoding"))
    return true;
  std::vector<std::string> values;
  for (std::size_t i = 0; i < lengths; ++i)
    values.push_back(req.get_header_value("Content-Length", i));
  return lengths_differ({values.begin(), values.end()});
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, any, &length) : ::getsockname(fd, any, &length)) != 0)
    return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  } else {
    return;
  }
  ip = text;
}

using Clock = std::chrono::steady_clock;

// Milliseconds to wait for the socket: at most one I/O time-out, and none past `deadline`.
int wait_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kIoTimeoutMs));
}

// One connection for the length of one request. The head has been read
// already; the body is read as the request asks for it, so nothing of a
// following request is consumed, and all of it by `deadline`; the answer is
// written by `write_deadline`, or, when `keep_unsent`, what the socket has
// no room for is kept for the caller to send later, and nothing waits.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int fd, std::string head, Clock::time_point deadline,
               Clock::time_point write_deadline, bool keep_unsent)
      : fd_(fd),
        head_(std::move(head)),
        deadline_(deadline),
        write_deadline_(write_deadline),
        keep_unsent_(keep_unsent) {}

  bool is_readable() const override { return offset_ < head_.size() || wait_for_body(); }
  bool is_writable() const override {
    if (keep_unsent_)
      return !write_failed_;
    if (!wait_for(fd_, POLLOUT, wait_ms(write_deadline_)))
      write_failed_ = true;
    return !write_failed_;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < head_.size()) {
      const std::size_t n = std::min(size, head_.size() - offset_);
      std::copy_n(head_.data() + offset_, n, ptr);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait_for_body())
      return -1;
    return ::recv(fd_, ptr, size, 0);
  }

  // Small pieces (the head, a short body) wait here and leave in one segment
  // with what follows, so the client wakes once per answer; see flush().
  ssize_t write(const char* ptr, size_t size) override {
    if (!unsent_.empty()) {
      unsent_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (pending_.size() + size <= kCoalesceBytes) {
      pending_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!send_all(std::string_view(pending_), std::string_view(ptr, size)))
      return -1;
    pending_.clear();
    return static_cast<ssize_t>(size);
  }

  // Sends what write() held back; false if it could not be written in time.
  bool flush() const {
    if (pending_.empty())
      return !write_failed_;
    const bool sent = send_all(std::string_view(pending_), {});
    pending_.clear();
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }
  bool write_failed() const { return write_failed_; }
  // What the socket had no room for (with `keep_unsent`), to be sent in order.
  std::string take_unsent() { return std::move(unsent_); }

 private:
  static constexpr std::size_t kCoalesceBytes = 16 * 1024;

  bool wait_for_body() const {
    // A client waiting for "100 Continue" sends nothing until it has it.
    if (!flush())
      return false;
    const int left = wait_ms(deadline_);
    return left > 0 && wait_for(fd_, POLLIN, left);
  }

  bool send_all(std::string_view first, std::string_view second) const {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    std::size_t index = first.empty() ? 1 : 0;
    while (index < 2) {
      if (parts[index].iov_len == 0) {
        ++index;
        continue;
      }
      msghdr message{};
      message.msg_iov = parts + index;
      message.msg_iovlen = 2 - index;
      const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && keep_unsent_) {
        for (; index < 2; ++index)
          unsent_.append(static_cast<const char*>(parts[index].iov_base), parts[index].iov_len);
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!wait_for(fd_, POLLOUT, wait_ms(write_deadline_))) {
          write_failed_ = true;
          return false;
        }
        continue;
      }
      if (n < 0) {
        write_failed_ = true;
        return false;
      }
      auto left = static_cast<std::size_t>(n);
      while (index < 2 && left >= parts[index].iov_len) {
        left -= parts[index].iov_len;
        ++index;
      }
      if (index < 2) {
        parts[index].iov_base = static_cast<char*>(parts[index].iov_base) + left;
        parts[index].iov_len -= left;
      }
    }
    return true;
  }

  int fd_;
  std::string head_;
  std::size_t offset_ = 0;
  mutable std::string pending_;  // written, not yet sent
  Clock::time_point deadline_;
  Clock::time_point write_deadline_;
  const bool keep_unsent_;
  mutable std::string unsent_;  // no room on the socket yet; see take_unsent()
  mutable bool write_failed_ = false;
};

// The accept loop hands each connection straight to the head gate.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct BrowserServer::Connection {
  bool close_after = false;
  std::shared_ptr<EventStreams::Subscriber> events;
};

class BrowserServer::Listener final : public httplib::Server {
 public:
  explicit Listener(std::function<void(utils::UniqueFd)> accepted)
      : accepted_(std::move(accepted)) {
    new_task_queue = [] { return new InlineQueue(); };
    set_keep_alive_max_count(1000);
    set_read_timeout(kIoTimeoutMs / 1000);
    set_write_timeout(kIoTimeoutMs / 1000);
  }
  // Accepts on a socket that listens already (see loopback_port.hpp).
  void adopt(utils::UniqueFd listening, int family, std::uint16_t port) {
    family_ = family;
    port_ = port;
    svr_sock_ = listening.release();
  }
  // Ends the accept loop and gives back the socket, still listening: the
  // loop sees no socket at its next turn, and a connection of our own wakes
  // it from accept(). (The library's stop() would shut the socket down.)
  utils::UniqueFd release_after_accepting(std::thread& thread) {
    utils::UniqueFd listening(svr_sock_.exchange(INVALID_SOCKET));
    utils::UniqueFd wake(::socket(family_, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const LoopbackAddress address = loopback_address(family_, port_);
    [[maybe_unused]] const int connected = ::connect(wake.get(), address.get(), address.length);
    if (thread.joinable())
      thread.join();
    return listening;
  }
  void accept_until_stopped() {
    listen_after_bind();
    ended_ = true;
  }
  bool ended() const { return ended_; }
  bool serve(httplib::Stream& stream, bool close, bool& closed,
             const std::function<void(httplib::Request&)>& setup) {
    return process_request(stream, close, closed, setup);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    // An answer goes out whole (see SocketStream::write); nothing is gained
    // by holding its last segment back for an acknowledgement.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    accepted_(utils::UniqueFd(sock));
    return true;
  }

  std::function<void(utils::UniqueFd)> accepted_;
  std::atomic<bool> ended_{false};
  int family_ = AF_INET;
  std::uint16_t port_ = 0;
};

BrowserServer::BrowserServer(Bridge& bridge, const AssetStore& assets, EventStreams& events,
                             std::chrono::milliseconds body_deadline,
                             std::chrono::milliseconds page_answer_deadline)
    : bridge_(bridge),
      assets_(assets),
      events_(events),
      body_deadline_(body_deadline),
      page_answer_deadline_(page_answer_deadline),
      server_(
          std::make_unique<Listener>([this](utils::UniqueFd fd) { gate_->admit(std::move(fd)); })),
      workers_(std::make_unique<utils::WorkerPool>(kWorkers)),
      pages_(std::make_unique<PageLane>(PageLaneLimits{},
                                        [this](utils::UniqueFd fd, std::string head) {
                                          serve_page(std::move(fd), std::move(head));
                                        })),
      drain_(std::make_unique<AnswerDrain>(
          AnswerDrainLimits{}, [this](utils::UniqueFd fd) { gate_->admit(std::move(fd)); })),
      gate_(std::make_unique<HeadGate>(HeadGateLimits{.deadline = kHeadDeadline},
                                       [this](utils::UniqueFd fd, std::string head) {
                                         // Clients without the token cannot take a worker the
                                         // bridge needs.
                                         if (!asks_for_bridge(head)) {
                                           pages_->add(std::move(fd), std::move(head));
                                           return;
                                         }
                                         auto shared =
                                             std::make_shared<utils::UniqueFd>(std::move(fd));
                                         workers_->spawn([this, shared, h = std::move(head)] {
                                           serve_bridge(std::move(*shared), std::move(h));
                                         });
                                       })),
      writer_(std::make_unique<EventWriter>(events)),
      stop_wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

BrowserServer::~BrowserServer() {
  stop();
}

Result<std::uint16_t> BrowserServer::start(std::optional<std::uint16_t> port, std::string token) {
  auto sockets = listen_on_loopback(port, kListenBacklog);
  if (!sockets)
    return sockets.error();
  return start(std::move(*sockets), std::move(token));
}

std::uint16_t BrowserServer::start(LoopbackSockets sockets, std::string token) {
  const std::uint16_t port = sockets.port;
  server_->adopt(std::move(sockets.v4), AF_INET, port);
  if (sockets.v6.valid()) {
    v6_ = std::make_unique<Listener>([this](utils::UniqueFd fd) { gate_->admit(std::move(fd)); });
    v6_->adopt(std::move(sockets.v6), AF_INET6, port);
  } else {
    TB_INFO(kLogTarget, "No IPv6 loopback: serving on 127.0.0.1 only");
  }
  door_ = std::make_unique<Door>(port, std::move(token));
  install_routes();
  start_accepting(*server_, thread_);
  if (v6_)
    start_accepting(*v6_, v6_thread_);
  return port;
}

void BrowserServer::start_accepting(Listener& listener, std::thread& thread) {
  thread = std::thread([&listener] { listener.accept_until_stopped(); });
  // The socket listens already; accepting starts with the thread. The
  // library's stop() only reaches a loop that has begun, so a stop soon after
  // this would otherwise leave the thread in accept() for good.
  while (!listener.is_running() && !listener.ended())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BrowserServer::stop() {
  stop_serving(false);
}

LoopbackSockets BrowserServer::stop_keeping_sockets() {
  return stop_serving(true);
}

LoopbackSockets BrowserServer::stop_serving(bool keep) {
  LoopbackSockets kept;
  if (stopping_.exchange(true))
    return kept;
  events_.close_all();
  if (keep && door_) {
    kept.port = door_->port();
    kept.v4 = server_->release_after_accepting(thread_);
    if (v6_)
      kept.v6 = v6_->release_after_accepting(v6_thread_);
  } else {
    server_->stop();
    if (v6_)
      v6_->stop();
  }
  if (thread_.joinable())
    thread_.join();
  if (v6_thread_.joinable())
    v6_thread_.join();
  // Lingering workers let go of their connections at once.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_wake_.get(), &one, sizeof one);
  gate_->stop();
  workers_->shutdown();
  pages_->stop();
  drain_->stop();
  writer_->stop();
  return kept;
}

BrowserServer::Served BrowserServer::serve(utils::UniqueFd fd, std::string head,
                                           Clock::time_point write_deadline, bool keep_unsent) {
  SocketStream stream(fd.get(), std::move(head), Clock::now() + body_deadline_, write_deadline,
                      keep_unsent);
  Connection connection;
  const httplib::Request* current = nullptr;
  bool closed = false;
  const bool ok = server_->serve(stream, stopping_, closed, [&](httplib::Request& req) {
    current = &req;
    // Bridge replies cross loopback only: compressing them gains nothing and
    // costs most of a large reply's time. The page's files keep it.
    if (req.path.starts_with("/ipc/"))
      req.headers.erase("Accept-Encoding");
    std::lock_guard lock(serving_mutex_);
    serving_[current] = &connection;
  });
  if (current != nullptr) {
    std::lock_guard lock(serving_mutex_);
    serving_.erase(current);
  }
  stream.flush();
  if (connection.events) {
    writer_->add(std::move(fd), std::move(connection.events));
    return {};
  }
  // An answer that could not be written in time is dropped with the
  // connection, not left queued in the kernel for a client that never reads.
  if (stream.write_failed()) {
    reset_on_close(fd.get());
    return {};
  }
  const bool kept = ok && current != nullptr && !closed && !connection.close_after && !stopping_;
  return Served{std::move(fd), stream.take_unsent(), kept};
}

utils::UniqueFd BrowserServer::serve_kept(utils::UniqueFd fd, std::string head) {
  Served served = serve(std::move(fd), std::move(head), Clock::time_point::max(), false);
  return served.kept ? std::move(served.fd) : utils::UniqueFd();
}

void BrowserServer::serve_page(utils::UniqueFd fd, std::string head) {
  // The kernel then holds little for a client that does not read: the rest
  // of an answer waits in the drain, within its bound.
  const int buffer = kPageSendBuffer;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const auto deadline = Clock::now() + page_answer_deadline_;
  Served served = serve(std::move(fd), std::move(head), deadline, true);
  if (!served.fd.valid())
    return;
  // Between requests the connection waits in the gate.
  if (served.kept && served.unsent.empty()) {
    gate_->admit(std::move(served.fd));
    return;
  }
  drain_->add(std::move(served.fd), std::move(served.unsent), deadline, served.kept);
}

std::optional<std::string> BrowserServer::next_bridge_head(int fd) {
  // Bounded, so idle connections cannot hold many workers.
  if (lingering_.fetch_add(1) >= kMaxLingering) {
    lingering_.fetch_sub(1);
    return std::nullopt;
  }
  pollfd watched[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_wake_.get(), POLLIN, 0}};
  int n = 0;
  do {
    n = ::poll(watched, 2, static_cast<int>(kLinger.count()));
  } while (n < 0 && errno == EINTR);
  lingering_.fetch_sub(1);
  if (n <= 0 || watched[1].revents != 0 || watched[0].revents != POLLIN)
    return std::nullopt;
  // The usual case, a whole head in one segment; anything else is the gate's.
  char seen[4096];
  const ssize_t got = ::recv(fd, seen, sizeof seen, MSG_PEEK | MSG_DONTWAIT);
  if (got <= 0)
    return std::nullopt;
  const std::string_view head(seen, static_cast<std::size_t>(got));
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string_view::npos || !asks_for_bridge(head))
    return std::nullopt;
  std::string whole(head.substr(0, end + 4));
  std::size_t taken = 0;
  while (taken < whole.size()) {
    const ssize_t n = ::recv(fd, whole.data() + taken, whole.size() - taken, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    taken += static_cast<std::size_t>(n);
  }
  return whole;
}

void BrowserServer::serve_bridge(utils::UniqueFd fd, std::string head) {
  for (;;) {
    fd = serve_kept(std::move(fd), std::move(head));
    if (!fd.valid())
      return;
    auto next = next_bridge_head(fd.get());
    if (!next)
      break;
    if (stopping_)
      return;
    head = std::move(*next);
  }
  // Between requests the connection waits in the gate, not on a worker.
  gate_->admit(std::move(fd));
}

BrowserServer::Connection* BrowserServer::connection_of(const httplib::Request& req) {
  std::lock_guard lock(serving_mutex_);
  auto it = serving_.find(&req);
  return it == serving_.end() ? nullptr : it->second;
}

bool BrowserServer::refuse(const httplib::Request& req, httplib::Response& res) {
  // Runs twice for a request that asked to continue and may.
  if (!res.has_header("X-Content-Type-Options")) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
  }
  const bool bridge = req.path.starts_with("/ipc/");
  std::optional<std::string> token;
  if (bridge && req.path == "/ipc/events") {
    if (req.has_param("token"))
      token = req.get_param_value("token");
  } else if (bridge && req.has_header("X-Tollbrook-Token")) {
    token = req.get_header_value("X-Tollbrook-Token");
  }
  std::optional<std::string> origin;
  if (req.has_header("Origin"))
    origin = req.get_header_value("Origin");
  const std::string host = req.get_header_value("Host");
  const DoorVerdict verdict = door_->check(DoorRequest{
      .host = host,
      .host_headers = req.get_header_value_count("Host"),
      .ambiguous_length = ambiguous_length(req),
      .origin = origin ? std::optional<std::string_view>(*origin) : std::nullopt,
      .token = token ? std::optional<std::string_view>(*token) : std::nullopt,
      .needs_token = bridge,
      .bridge_call = bridge && req.method == "POST",
      .reading_method = req.method == "GET" || req.method == "HEAD",
      .has_body = has_body(req),
  });
  if (verdict == DoorVerdict::Pass)
    return false;
  TB_WARN(kLogTarget, "Request refused", {"path", req.path},
          {"reason", std::string(refusal_text(verdict))});
  // Its body is never read, and the connection is not kept.
  if (Connection* connection = connection_of(req))
    connection->close_after = true;
  res.set_header("Connection", "close");
  send_error(res, door_->status_for(verdict), std::string(refusal_text(verdict)));
  return true;
}

void BrowserServer::install_routes() {
  // Every request: our Host, no foreign Origin, no body unless it is a bridge
  // call. The bridge adds the token.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return refuse(req, res) ? httplib::Server::HandlerResponse::Handled
                            : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" before sending its body learns
  // first whether the body is wanted at all.
  server_->set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? res.status : 100;
      });

  server_->Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& read_body) {
    std::string body;
    std::size_t length = 0;
    if (req.has_header("Content-Length"))
      body.reserve(std::min<std::size_t>(req.get_header_value<std::uint64_t>("Content-Length"),
                                         kMaxBodyBytes));
    // Past the cap the rest is read and dropped, so the client gets the answer.
    const bool whole = read_body([&](const char* data, std::size_t size) {
      length += size;
      if (length <= kMaxBodyBytes)
        body.append(data, size);
      return true;
    });
    if (length > kMaxBodyBytes) {
      send_error(
          res, 413,
          "request body too large: the limit is " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
      return;
    }
    if (!whole) {
      if (Connection* connection = connection_of(req))
        connection->close_after = true;
      send_error(res, 400, "the request body could not be read");
      return;
    }
    commands::CallArgs args;
    if (body.empty()) {
      args.json = nlohmann::json::object();
    } else {
      args.json = nlohmann::json::parse(body, nullptr, false);
      if (args.json.is_discarded()) {
        args.json = nullptr;
        args.raw_bytes = true;
      }
    }
    std::string().swap(body);
    auto answer = std::make_shared<std::promise<commands::CommandReply>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::future<commands::CommandReply> future = answer->get_future();
    bridge_.invoke(
        req.matches[1].str(), std::move(args), CallOrigin{"main", true},
        [answer, answered](commands::CommandReply reply) {
          if (!answered->exchange(true))
            answer->set_value(std::move(reply));
        },
        commands::Placement::Caller);
    if (future.wait_for(kNoReplyAfter) != std::future_status::ready) {
      send_error(res, 504, "the command did not answer");
      return;
    }
    commands::CommandReply reply = future.get();
    res.status = reply.ok ? 200 : 400;
    res.set_header("Cache-Control", "no-store");
    // A large answer (a preview's base64) is moved, not copied.
    res.body = std::move(reply.body);
    res.set_header("Content-Type", "application/json");
  });

  server_->Get("/ipc/events", [this](const httplib::Request& req, httplib::Response& res) {
    Connection* connection = connection_of(req);
    auto subscriber = connection ? events_.subscribe(kMaxEventStreams) : nullptr;
    if (!subscriber) {
      send_error(res, 429, "too many event streams for this token");
      return;
    }
    // The answer's head and first line go out here; the event writer sends
    // the rest on the same connection, whose end ends the body.
    connection->events = std::move(subscriber);
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
      static constexpr std::string_view kHello = ": connected\n\n";
      const bool written = sink.write(kHello.data(), kHello.size());
      sink.done();
      return written;
    });
  });

  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    auto asset = assets_.get(req.path);
    if (!asset && looks_like_route(req.path))
      asset = assets_.get(kEntryPage);
    if (!asset) {
      send_error(res, 404, "not found");
      return;
    }
    if (asset->mime_type.starts_with("text/html")) {
      res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
      res.set_header("Cache-Control", "no-store");
    }
    res.set_content(std::move(asset->bytes), std::string(asset->mime_type));
  });
}

}  // namespace tollbrook::shell
