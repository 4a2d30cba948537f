/*
 * Runs a wrangler dev process for the lifetime of one object, for tests that need a live worker.
 * The constructor prepares a home folder, spawns the process with its output sent to a log, and
 * then blocks until the health URL answers 200, the process exits or the attempts run out.
 * Failures do not throw here but are stored as text, often with the log attached, and ready() only
 * reports whether that text is empty, so callers check it before using the port. Stopping relies
 * on the process id also being the group id, which the spawn attributes arrange.
 */
#pragma once

// The real `wrangler dev` on the fixture worker, as the supervisor starts it:
// a free loopback port, the port as a worker variable, a private HOME and
// state folder, its own process group, which is always stopped whole.

#include "support/free_port.hpp"
#include "support/temp_dir.hpp"
#include "utils/http_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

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
    // Returning here leaves pid_ at -1, so the destructor has nothing to stop.
    if (!std::filesystem::exists(wrangler())) {
      error_ = "wrangler is not installed: run \"npm ci\" in tests/e2e";
      return;
    }
    const auto home = temp_ / "home";
    for (const char* dir : {".config", ".local/share", ".cache", ".local/state"})
      std::filesystem::create_directories(home / dir);
    log_ = temp_ / "wrangler.log";

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // Inherited HOME and XDG_ entries are left out because the private ones are appended below.
      // With both present, a program could pick up either value.
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0)
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_STATE_HOME=" + (home / ".local/state").string());
    env.push_back("WRANGLER_SEND_METRICS=false");
    env.push_back("NO_COLOR=1");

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
                                           "__TOLLBROOK_PORT:" + std::to_string(port_)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added. Standard error copies descriptor 1, so this
    // has to follow the action that opens the log there.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, fixture().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id equals its pid. stop() depends on
    // this when it signals -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    // These arrays only borrow pointers into argv and env, so neither vector may change before
    // posix_spawn returns. Both arrays need the closing null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      // The content of pid_ is unspecified after a failed spawn, and stop() must not signal a
      // stray number.
      pid_ = -1;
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
  const std::filesystem::path& temp() const { return temp_.path(); }

  // Stops the whole process group: SIGTERM, then SIGKILL after 5 s.
  void stop() {
    // With pid_ at -1, kill(-pid_) would address process 1, and with 0 the caller's own group. The
    // check also makes a second call harmless, since pid_ is reset at the end.
    if (pid_ <= 0)
      return;
    ::kill(-pid_, SIGTERM);
    // The loop watches only the group leader. The SIGKILL after it is sent even when the leader
    // left early, because its children may still be running.
    for (int i = 0; i < 50 && !exited(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(-pid_, SIGKILL);
    if (!exited())
      ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool exited() {
    // A child can be reaped only once. A later waitpid would return -1 and look like a process
    // still running, so the first success is remembered.
    if (reaped_)
      return true;
    reaped_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    return reaped_;
  }

  void wait_healthy() {
    const utils::http::Client http({std::chrono::seconds(5), std::chrono::seconds(1)});
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/__tollbrook/health";
    // Two minutes for a cold start, 250 ms apart.
    for (int attempt = 0; attempt < 480; ++attempt) {
      // Checked before each request, so a crash at start-up is reported at once with its log
      // instead of after all the attempts.
      if (exited()) {
        error_ = "wrangler dev exited during start-up:\n" + output();
        return;
      }
      auto reply = http.send({"GET", url});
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

  // Declared first and so destroyed last: the log and state paths inside it outlive the other
  // members.
  TempDir temp_;
  std::uint16_t port_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string error_;
};

}  // namespace tollbrook::testing
