#pragma once

// Calls commands through the real dispatcher and waits for the answer.

#include "commands/dispatcher.hpp"
#include "utils/worker_pool.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <future>
#include <optional>
#include <string>

namespace tollbrook::testing {

struct Answer {
  bool ok = false;
  nlohmann::json value;  // the result, or the error text as a JSON string
  std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class CommandRunner {
 public:
  CommandRunner() : CommandRunner(default_state()) {}
  // Over given shared objects, such as a real manager and watcher.
  explicit CommandRunner(commands::ManagedState state)
      : manager_(state.process_manager), dispatcher_(std::move(state), pool_) {}

  const SharedPtr<wrangler::ProcessManager>& manager() const { return manager_; }

  // Marks the project's dev server ready on `port`.
  void ready(const std::string& project, std::uint16_t port, std::string secret = "") {
    wrangler::ProjectProcess entry{port, true};
    entry.secret = std::move(secret);
    (*manager_->lock())->insert(project, std::move(entry));
  }

  Answer call(const std::string& name, nlohmann::json args) {
    const auto answered = reply(name, std::move(args));
    if (!answered)
      return {false, "no such command"};
    return {answered->ok, nlohmann::json::parse(answered->body)};
  }

  // The answer's text as the bridge would send it; none for an unknown name.
  std::optional<commands::CommandReply> reply(const std::string& name, nlohmann::json args) {
    std::promise<commands::CommandReply> promise;
    auto future = promise.get_future();
    commands::CommandCall call{
        name, {std::move(args), false}, [&promise](commands::CommandReply reply) {
          promise.set_value(std::move(reply));
        }};
    if (!dispatcher_.dispatch_command(std::move(call)))
      return std::nullopt;
    return future.get();
  }

 private:
  static commands::ManagedState default_state() {
    commands::ManagedState s;
    s.process_manager = wrangler::create_process_manager();
    return s;
  }

  SharedPtr<wrangler::ProcessManager> manager_;
  utils::WorkerPool pool_{4};
  commands::Dispatcher dispatcher_;
};

}  // namespace tollbrook::testing
