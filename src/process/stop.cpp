#include "process/stop.hpp"

#include "logging/log.hpp"
#include "utils/pause.hpp"

#include <signal.h>

namespace tollbrook::process {

void terminate_group(ProcessHandle& leader, pid_t pid, std::chrono::milliseconds grace,
                     std::string_view log_target) {
  const bool alive = leader.try_wait().state != WaitState::Exited;
  if (alive)
    ::kill(-pid, SIGTERM);
  const auto began = std::chrono::steady_clock::now();
  while (alive) {
    const WaitResult probe = leader.try_wait();
    if (probe.state == WaitState::Failed)
      break;
    if (probe.state == WaitState::Exited) {
      TB_DEBUG(log_target, "Process exited gracefully", {"pid", pid});
      break;
    }
    if (std::chrono::steady_clock::now() - began <= grace) {
      utils::pause_ms(100);
      continue;
    }
    TB_WARN(log_target, "Process didn't exit in time, sending SIGKILL", {"pid", pid});
    ::kill(-pid, SIGKILL);
    utils::pause_ms(200);
    (void)leader.try_wait();
    break;
  }
}

bool in_tree(const std::vector<proc::ProcessId>& tree, pid_t pid) {
  for (const auto& id : tree) {
    if (id.pid == pid && id.still_same())
      return true;
  }
  return false;
}

void kill_survivors(const std::vector<proc::ProcessId>& tree, pid_t parent,
                    std::string_view log_target) {
  for (const auto& id : tree) {
    if (id.still_same()) {
      TB_DEBUG(log_target, "Killing child process", {"child_pid", id.pid}, {"parent_pid", parent});
      ::kill(id.pid, SIGKILL);
    }
  }
}

}  // namespace tollbrook::process
