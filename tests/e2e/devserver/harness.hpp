#pragma once

// The real dev-server path as the app wires it: the dispatcher over the
// program's command table, a ProcessManager with the default wrapper
// generator (real ShadowConfig, real packages/tollbrook-api from the source
// root) and a ConfigWatcher whose events a recorder keeps. The process gets a
// private HOME and data folder and finds the pinned wrangler first on PATH.

#include "database/app_database.hpp"
#include "support/command_runner.hpp"
#include "support/dev_server_env.hpp"
#include "support/free_port.hpp"
#include "support/temp_dir.hpp"
#include "utils/event_sink.hpp"
#include "utils/http_client.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tollbrook::testing {

namespace fs = std::filesystem;

inline fs::path source_dir() {
  return TOLLBROOK_SOURCE_DIR;
}

// Set once, before anything in the process caches HOME or PATH.
class DevServerWorld {
 public:
  static DevServerWorld& get() {
    static DevServerWorld world;
    return world;
  }
  const fs::path& root() const { return temp_.path(); }

 private:
  DevServerWorld() { use_private_home(temp_.path() / "home"); }
  TempDir temp_;
};

// A fresh copy of the fixture project, so its .wrangler state stays out of the tree.
inline fs::path copy_worker_project(const std::string& name) {
  const auto destination = DevServerWorld::get().root() / name;
  fs::copy(source_dir() / "tests/fixtures/worker-project", destination,
           fs::copy_options::recursive);
  return destination;
}

// The processes whose process group is `group`, from /proc.
inline std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A process that exits while it is read fails the read with ESRCH;
    // streaming the buffer turns that into an empty text, not a throw.
    std::ifstream in(it->path() / "stat");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    // After "(comm)": state, ppid, pgrp.
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 &&
        pgrp == group && state != 'Z')
      members.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return members;
}

// Polls `done` every 100 ms for up to `limit`; the last answer.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

struct Event {
  std::string name;
  nlohmann::json payload;
};

class EventRecorder : public utils::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back({std::string(event), payload});
  }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

using Reply = Answer;

class DevServerHarness {
 public:
  DevServerHarness() : runner_(state()) { (*watcher_->lock())->set_event_sink(events_); }

  // Stops everything it started, and sweeps the process groups of every pid it
  // saw in case the manager's stop failed.
  ~DevServerHarness() {
    if (auto guard = manager_->lock())
      (*guard)->stop_all();
    for (const pid_t group : groups_) {
      if (!group_members(group).empty())
        ::kill(-group, SIGKILL);
    }
  }
  DevServerHarness(const DevServerHarness&) = delete;
  DevServerHarness& operator=(const DevServerHarness&) = delete;

  Reply call(const std::string& name, nlohmann::json args) {
    Reply answer = runner_.call(name, std::move(args));
    remember_groups(answer.value);
    return answer;
  }

  const std::shared_ptr<EventRecorder>& events() const { return events_; }

 private:
  commands::ManagedState state() {
    commands::ManagedState s;
    s.process_manager = manager_;
    s.config_watcher = watcher_;
    auto db = database::AppDatabase::open_at(DevServerWorld::get().root() /
                                             ("app-" + std::to_string(++databases_) + ".db"));
    s.db = make_shared_state<database::AppDatabase>(std::move(db).value());
    return s;
  }

  // Every pid a status or start answer names leads its own process group.
  void remember_groups(const nlohmann::json& value) {
    if (!value.is_object())
      return;
    const auto& status = value.contains("status") ? value["status"] : value;
    if (status.is_object() && status.contains("pid") && status["pid"].is_number_unsigned())
      groups_.insert(status["pid"].get<pid_t>());
  }

  SharedPtr<wrangler::ProcessManager> manager_ =
      (DevServerWorld::get(), make_shared_state<wrangler::ProcessManager>(source_dir()));
  SharedPtr<wrangler::ConfigWatcher> watcher_ = make_shared_state<wrangler::ConfigWatcher>();
  std::shared_ptr<EventRecorder> events_ = std::make_shared<EventRecorder>();
  std::set<pid_t> groups_;
  inline static int databases_ = 0;
  CommandRunner runner_;
};

// A GET to the worker itself; the status and body, or the failure text.
inline std::pair<long, std::string> fetch(std::uint16_t port, const std::string& path) {
  const utils::http::Client http({std::chrono::seconds(10), std::chrono::seconds(2)});
  auto reply = http.send({"GET", "http://127.0.0.1:" + std::to_string(port) + path});
  if (!reply)
    return {0, reply.error().display()};
  return {reply->status, reply->body};
}

}  // namespace tollbrook::testing
