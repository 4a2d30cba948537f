#pragma once

// What the tests that start real programs share: a free loopback port, the
// child's environment, and a child in its own process group that is stopped
// with everything it started.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/free_port.hpp"

extern char** environ;

namespace tollbrook::testing {

// This process's environment without the entries starting with one of
// `dropped_prefixes`, with each "NAME=value" of `overrides` replacing NAME.
inline std::vector<std::string> environment_with(
    const std::vector<std::string>& overrides,
    const std::vector<std::string_view>& dropped_prefixes = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    bool dropped = false;
    for (const auto prefix : dropped_prefixes)
      dropped = dropped || entry.starts_with(prefix);
    if (!dropped)
      env.emplace_back(entry);
  }
  for (const auto& kv : overrides) {
    const auto name = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(kv);
  }
  return env;
}

// The null-terminated pointer array posix_spawn takes; valid while `texts` lives.
inline std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& text : texts)
    out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

// A child in its own process group, reading nothing and writing its output
// and errors to `log_path`; the whole group is stopped when this ends.
class GroupProcess {
 public:
  GroupProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log_path,
               const std::optional<std::filesystem::path>& working_dir = std::nullopt) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (working_dir)
      posix_spawn_file_actions_addchdir_np(&actions, working_dir->c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    if (::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~GroupProcess() { stop(); }
  GroupProcess(const GroupProcess&) = delete;
  GroupProcess& operator=(const GroupProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool exited() {
    if (pid_ <= 0)
      return true;
    int status = 0;
    if (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return reaped_;
  }
  // The exit code once exited() has seen the end; -1 after a signal.
  int status() const { return exit_status_; }

  // SIGTERM to the group, then SIGKILL to whatever is left of it after 5 s.
  void stop() {
    if (pid_ <= 0)
      return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 50 && !exited(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(-pid_, SIGKILL);
    if (!exited())
      ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_status_ = -1;
};

}  // namespace tollbrook::testing
