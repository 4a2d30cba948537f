#pragma once

// A loopback HTTP server inside the test binary that records every request
// and answers each with the reply the test chose.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tollbrook::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // as sent: path and query, still encoded
  httplib::Headers headers;
  std::string body;

  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class StubServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  StubServer() {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back({req.method, req.target, req.headers, req.body});
        handler = handler_;
      }
      handler(req, res);
    };
    const std::string any = R"(.*)";
    server_.Get(any, handle);
    server_.Post(any, handle);
    server_.Put(any, handle);
    server_.Delete(any, handle);
    server_.Patch(any, handle);
    server_.Options(any, handle);
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    // The socket listens once bound; early connections wait in its backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so wait for it.
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StubServer() {
    server_.stop();
    thread_.join();
  }
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  std::uint16_t port() const { return port_; }

  void on(Handler handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    handler_ = std::move(handler);
  }
  // Every request gets this status and body.
  void reply(int status, std::string body, std::string type = "application/json") {
    on([status, body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                httplib::Response& res) {
      res.status = status;
      res.set_content(body, type.c_str());
    });
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  SeenRequest last() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }

 private:
  httplib::Server server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  Handler handler_ = [](const httplib::Request&, httplib::Response& res) { res.status = 404; };
  std::vector<SeenRequest> seen_;
};

}  // namespace tollbrook::testing
