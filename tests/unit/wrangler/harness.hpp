/*
 * Runs the real ProcessManager against fake servers in a throwaway home, so that supervisor tests
 * can start, watch and stop actual processes. SetUp points the environment at the temporary home
 * before it builds the manager. A test then lays out a folder with make_project and passes it to
 * start or start_with, which hand it with the manager to start_until_healthy; generator supplies
 * the configuration for that start. Results are checked from outside through pid_alive and through
 * record, which reads the JSON stored under the server's pid.
 */
#pragma once

// Shared set-up of the supervisor tests: a temporary HOME and data folder,
// projects whose node_modules/.bin/wrangler is the fake wrangler, a wrapper
// generator that writes only what the start needs, and helper processes that
// are killed with their group when the test ends.

#include "commands/wrangler.hpp"
#include "process/child.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "wrangler/process.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tollbrook::supervisor_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const fs::path kFixtures = fs::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/fake-wrangler";

using testing::free_port;
using testing::free_port_with_next;

using testing::wait_until;

// Signal 0 only asks whether the pid exists, and a zombie still answers yes, so the state letter
// in /proc decides. Pids of 1 and below are refused first, because kill treats 0 and negative
// values as process groups.
inline bool pid_alive(pid_t pid) {
  if (pid <= 1 || ::kill(pid, 0) != 0)
    return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // Streaming the buffer turns a read that races the exit (ESRCH) into an
  // empty text instead of a throw.
  std::ostringstream read;
  read << stat.rdbuf();
  const std::string text = read.str();
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last one is
  // searched. In "7 (sh) Z 1" it is at index 5, and index 7 holds Z: a zombie, reported as dead.
  const auto close = text.rfind(')');
  return close != std::string::npos && text.substr(close + 2, 1) != "Z";
}

// A file that can't be opened gives an empty string, not an error; record relies on this when its
// wait runs out.
inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A helper process (node listener, client, sleep) killed with its group at the end.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv, bool wait_ready = true) {
    // The first element is the program and the rest are its arguments, so argv must not be empty.
    process::SpawnRequest request{argv.front(), {argv.begin() + 1, argv.end()}, std::nullopt, true};
    auto spawned = process::ChildProcess::spawn(request);
    EXPECT_TRUE(spawned.ok());
    child_.emplace(std::move(spawned).value());
    out_ = child_->take_stdout();
    if (wait_ready) {
      // Waits up to 15 s for the first output and leaves it unread. A program that prints nothing,
      // such as sleep, has to be created with wait_ready false, or this wait runs out and fails
      // the test.
      pollfd fd{out_.get(), POLLIN, 0};
      EXPECT_EQ(::poll(&fd, 1, 15000), 1) << "helper never got ready";
    }
  }
  pid_t pid() const { return child_->pid(); }
  // Collects the exit of the leader alone; processes it left in its group may still run.
  void reap() { child_->wait(); }

 private:
  std::optional<process::ChildProcess> child_;
  utils::UniqueFd out_;
};

inline Helper listener(std::uint16_t port) {
  return Helper(
      {"/usr/bin/env", "node", (kFixtures / "listener.js").string(), std::to_string(port)});
}
inline Helper client(std::uint16_t port) {
  return Helper({"/usr/bin/env", "node", (kFixtures / "listener.js").string(), std::to_string(port),
                 "client"});
}

class SupervisorTest : public ::testing::Test {
 protected:
  // Environment variables outlive a test within one test process, so the mode is set back to
  // "serve" here each time; otherwise a mode chosen by one test would leak into the next.
  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("WRANGLER_SEND_METRICS", "false", 1);
    ::setenv("FAKE_WRANGLER_RECORD_DIR", (home_ / "records").c_str(), 1);
    ::setenv("FAKE_WRANGLER_MODE", "serve", 1);
    fs::create_directories(home_ / "records");
    manager_ = make_manager();
    watcher_ = make_shared_state<wrangler::ConfigWatcher>();
  }
  // Runs while the members still exist, so servers are stopped before the temporary home goes
  // away.
  void TearDown() override {
    if (auto guard = manager_->lock())
      (*guard)->stop_all();
  }

  // A second manager on the same home starts with nothing in memory, which is how the recovery
  // tests imitate a restart of the program.
  SharedPtr<wrangler::ProcessManager> make_manager() {
    return make_shared_state<wrangler::ProcessManager>(home_.path(), generator());
  }

  // Writes what a start reads: the generated configuration in a wrapper folder.
  wrangler::WrapperGenerator generator() {
    // The home path is captured as a copy, so the function doesn't depend on the fixture that made
    // it.
    return [home = home_.path()](const fs::path& project, wrangler::ProcessMode mode,
                                 const fs::path&) -> Result<wrangler::shadow::ShadowConfig> {
      wrangler::shadow::ShadowConfig setup;
      // Project "shop" gets the folder "shop-connect" in Connect mode and plain "shop" otherwise,
      // so both modes can run side by side.
      setup.shadow_dir = home / ".tollbrook/projects" /
                         (project.filename().string() +
                          (mode == wrangler::ProcessMode::Connect ? "-connect" : ""));
      fs::create_directories(setup.shadow_dir);
      setup.toml_path = setup.shadow_dir / "wrangler.toml";
      setup.wrapper_path = setup.shadow_dir / "_tollbrook_wrapper.ts";
      setup.persist_path = project / ".wrangler/state";
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // the setup is returned. The wrapper path above is only named, and no file is written there.
      std::ofstream(setup.toml_path) << "name = \"tollbrook-wrapped\"\n";
      return setup;
    };
  }

  fs::path make_project(const std::string& name, std::optional<std::uint16_t> dev_port) {
    const fs::path dir = home_ / name;
    fs::create_directories(dir / "node_modules/.bin");
    std::ofstream toml(dir / "wrangler.toml");
    toml << "name = \"" << name << "\"\n";
    // The [dev] table has to follow the name: in TOML, keys after a table header belong to that
    // table.
    if (dev_port)
      toml << "[dev]\nport = " << *dev_port << "\n";
    // Throws if the link already exists, so each project name can be used once per test.
    fs::create_symlink(kFixtures / "wrangler", dir / "node_modules/.bin/wrangler");
    return dir;
  }

  static wrangler::HealthPolicy fast_policy() {
    auto policy = wrangler::start_health_policy();
    policy.attempts = 150;
    policy.backoff = false;
    policy.request_timeout = 1s;
    return policy;
  }

  Result<wrangler::StartResult> start(const fs::path& project,
                                      std::optional<std::string> extra = std::nullopt,
                                      std::optional<std::string> mode = std::nullopt,
                                      bool force = true) {
    // The extra argument comes first in the parameter list but last in the request; the second
    // field of the request stays unset.
    return start_with(project, {wrangler::mode_from_arg(mode), std::nullopt, force, extra},
                      fast_policy());
  }

  Result<wrangler::StartResult> start_with(const fs::path& project,
                                           const wrangler::StartRequest& request,
                                           const wrangler::HealthPolicy& policy) {
    return wrangler::start_until_healthy(manager_, project.string(), request, policy,
                                         commands::wrangler::watch_config_on_ready(watcher_));
  }

  // What the fake wrangler with this pid recorded about its start.
  nlohmann::json record(pid_t pid) {
    const fs::path file = home_ / "records" / (std::to_string(pid) + ".json");
    wait_until([&] { return fs::exists(file); });
    // Parsing with exceptions off turns a missing or incomplete record into a discarded JSON value
    // instead of a throw.
    return nlohmann::json::parse(read_text(file), nullptr, false);
  }

  // Declared first and therefore destroyed last, after the manager and the watcher that work
  // inside it.
  testing::TempDir home_;
  SharedPtr<wrangler::ProcessManager> manager_;
  SharedPtr<wrangler::ConfigWatcher> watcher_;
};

}  // namespace tollbrook::supervisor_test
