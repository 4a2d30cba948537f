#include "shell/browser/browser_server.hpp"

#include "logging/log.hpp"
#include "shell/assets/content_policy.hpp"
#include "shell/bridge/reply.hpp"

#include <httplib.h>

#include <future>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell::browser";
constexpr std::size_t kServerThreads = 64;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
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
    default:
      return "";
  }
}

// Paths without a file extension are the page's own routes.
bool looks_like_route(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos;
}

}  // namespace

BrowserServer::BrowserServer(Bridge& bridge, const AssetStore& assets, EventStreams& events)
    : bridge_(bridge),
      assets_(assets),
      events_(events),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // Small answers must not wait for the peer's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
}

BrowserServer::~BrowserServer() {
  stop();
}

Result<std::uint16_t> BrowserServer::start(std::optional<std::uint16_t> port, std::string token) {
  int bound = -1;
  if (port && *port != 0) {
    bound = server_->bind_to_port("127.0.0.1", *port) ? *port : -1;
  } else {
    bound = server_->bind_to_any_port("127.0.0.1");
  }
  if (bound <= 0) {
    return TollError::io("cannot listen on 127.0.0.1" +
                         (port ? ":" + std::to_string(*port) : std::string()));
  }
  door_ = std::make_unique<Door>(static_cast<std::uint16_t>(bound), std::move(token));
  install_routes();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens once bound; accepting starts with the thread.
  return static_cast<std::uint16_t>(bound);
}

void BrowserServer::stop() {
  events_.close_all();
  if (server_)
    server_->stop();
  if (thread_.joinable())
    thread_.join();
}

void BrowserServer::install_routes() {
  // Every request: our Host, no foreign Origin. The bridge adds the token.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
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
    const DoorVerdict verdict = door_->check(
        DoorRequest{host, origin ? std::optional<std::string_view>(*origin) : std::nullopt,
                    token ? std::optional<std::string_view>(*token) : std::nullopt, bridge});
    if (verdict == DoorVerdict::Pass)
      return httplib::Server::HandlerResponse::Unhandled;
    TB_WARN(kLogTarget, "Request refused", {"path", req.path},
            {"reason", std::string(refusal_text(verdict))});
    send_error(res, door_->status_for(verdict), std::string(refusal_text(verdict)));
    return httplib::Server::HandlerResponse::Handled;
  });

  server_->Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    commands::CallArgs args;
    if (req.body.empty()) {
      args.json = nlohmann::json::object();
    } else {
      args.json = nlohmann::json::parse(req.body, nullptr, false);
      if (args.json.is_discarded()) {
        args.json = nullptr;
        args.raw_bytes = true;
      }
    }
    auto answer = std::make_shared<std::promise<commands::CommandReply>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::future<commands::CommandReply> future = answer->get_future();
    bridge_.invoke(req.matches[1].str(), std::move(args), CallOrigin{"main", true},
                   [answer, answered](commands::CommandReply reply) {
                     if (!answered->exchange(true))
                       answer->set_value(std::move(reply));
                   });
    if (future.wait_for(kNoReplyAfter) != std::future_status::ready) {
      send_error(res, 504, "the command did not answer");
      return;
    }
    const commands::CommandReply reply = future.get();
    res.status = reply.ok ? 200 : 400;
    res.set_header("Cache-Control", "no-store");
    res.set_content(reply.body, "application/json");
  });

  server_->Get("/ipc/events", [this](const httplib::Request&, httplib::Response& res) {
    auto subscriber = events_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber, first = true](std::size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            static constexpr std::string_view kHello = ": connected\n\n";
            return sink.write(kHello.data(), kHello.size());
          }
          auto message = subscriber->next(kKeepAliveEvery);
          if (!message && subscriber->closed()) {
            sink.done();
            return true;
          }
          const std::string out = message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
          return sink.write(out.data(), out.size());
        },
        [this, subscriber](bool) { events_.unsubscribe(subscriber); });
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
