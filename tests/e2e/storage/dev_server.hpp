#pragma once

// The real `wrangler dev` on the fixture worker, as the supervisor starts it:
// a free loopback port, the port and the API's secret as worker variables
// (the supervisor keeps the secret off the command line; a test need not), a
// private HOME and state folder, its own process group, which is always
// stopped whole.

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "utils/http_client.hpp"
#include "wrangler/shadow/start_vars.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tollbrook::testing {

class DevServer {
 public:
  static std::filesystem::path fixture() {
    return std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/api-worker";
  }
  static std::filesystem::path wrangler() {
    return std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/node_modules/.bin/wrangler";
  }

  // Starts the server; `error()` says why when `ready()` is false.
  DevServer() : port_(free_port()) {
    if (!std::filesystem::exists(wrangler())) {
      error_ = "wrangler is not installed: run \"npm ci\" in tests/e2e";
      return;
    }
    const auto home = temp_ / "home";
    for (const char* dir : {".config", ".local/share", ".cache", ".local/state"})
      std::filesystem::create_directories(home / dir);
    log_ = temp_ / "wrangler.log";

    const auto env =
        environment_with({"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                          "XDG_DATA_HOME=" + (home / ".local/share").string(),
                          "XDG_CACHE_HOME=" + (home / ".cache").string(),
                          "XDG_STATE_HOME=" + (home / ".local/state").string(),
                          "WRANGLER_SEND_METRICS=false", "NO_COLOR=1"},
                         {"HOME=", "XDG_"});

    const std::vector<std::string> argv = {wrangler().string(),
                                           "dev",
                                           "-c",
                                           "wrangler.toml",
                                           "--port",
                                           std::to_string(port_),
                                           "--ip",
                                           "127.0.0.1",
                                           "--inspector-port",
                                           "0",
                                           "--persist-to",
                                           (temp_ / "state").string(),
                                           "--show-interactive-dev-session=false",
                                           "--var",
                                           "__TOLLBROOK_PORT:" + std::to_string(port_),
                                           "--var",
                                           "TOLLBROOK_SECRET:" + secret_};
    process_.emplace(argv, env, log_, fixture());
    if (!process_->started()) {
      process_.reset();
      error_ = "could not start wrangler";
      return;
    }
    wait_healthy();
  }

  ~DevServer() { stop(); }
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  const std::string& secret() const { return secret_; }
  const std::filesystem::path& temp() const { return temp_.path(); }

  // Stops the whole process group: SIGTERM, then SIGKILL after 5 s.
  void stop() { process_.reset(); }

 private:
  bool exited() { return !process_ || process_->exited(); }

  void wait_healthy() {
    const utils::http::Client http({std::chrono::seconds(5), std::chrono::seconds(1)});
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/__tollbrook/health";
    // Two minutes for a cold start, 250 ms apart.
    for (int attempt = 0; attempt < 480; ++attempt) {
      if (exited()) {
        error_ = "wrangler dev exited during start-up:\n" + output();
        return;
      }
      utils::http::Request health{"GET", url};
      health.headers.emplace_back(wrangler::shadow::kSecretHeader, secret_);
      auto reply = http.send(health);
      if (reply && reply->status == 200)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    error_ = "wrangler dev did not become healthy:\n" + output();
  }

  std::string output() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempDir temp_;
  std::uint16_t port_;
  std::string secret_ = wrangler::shadow::new_start_vars("", {}).secret;
  std::filesystem::path log_;
  std::optional<GroupProcess> process_;
  std::string error_;
};

}  // namespace tollbrook::testing
