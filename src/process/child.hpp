#pragma once

// Child processes of the dev-server and tunnel supervisors: spawned with
// posix_spawn into a process group of their own, stdin from /dev/null,
// nothing of ours inherited but the pipes asked for, default signal
// dispositions and an empty signal mask.

#include "utils/error.hpp"
#include "utils/unique_fd.hpp"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::process {

struct SpawnRequest {
  std::string program;
  std::vector<std::string> args;  // without argv[0]
  // Full environment as NAME=VALUE; none inherits ours unchanged.
  std::optional<std::vector<std::string>> env;
  bool capture_output = true;  // stdout and stderr to pipes, else /dev/null
};

enum class WaitState { Running, Exited, Failed };

struct WaitResult {
  WaitState state = WaitState::Running;
  int status = 0;     // raw wait status when exited
  std::string error;  // when the probe failed
};

// A spawned child. Until it has been reaped, dropping the handle kills its
// whole group and reaps it, so no child outlives its owner by accident.
class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const SpawnRequest& request);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  // Never blocks; reaps the child once it has exited.
  WaitResult try_wait();
  // Blocks until the child has exited.
  int wait();

  // The read ends of the output pipes, handed over once.
  utils::UniqueFd take_stdout() { return std::move(stdout_); }
  utils::UniqueFd take_stderr() { return std::move(stderr_); }

 private:
  ChildProcess() = default;
  void kill_group_and_reap();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  utils::UniqueFd stdout_;
  utils::UniqueFd stderr_;
};

struct CommandOutput {
  int status = 0;  // raw wait status
  bool timed_out = false;
  std::string out;
  std::string err;
  bool success() const;
};

// Runs a short command to its end, collecting both streams. On time-out the
// child's group is killed and `timed_out` set.
Result<CommandOutput> run_command(const SpawnRequest& request, std::chrono::milliseconds timeout);

// This process's environment as NAME=VALUE texts.
std::vector<std::string> current_environment();

}  // namespace tollbrook::process
