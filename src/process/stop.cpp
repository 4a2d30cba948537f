/*
 * Stops a process group in two stages and answers questions about the processes its leader
 * started. The first stage signals the whole group but watches only the leader, so other members
 * may still run when it returns. The second works from a list of pids with start times, plus an
 * optional group, and repeats SIGKILL until a fresh look at the system finds none of them living.
 * Both stages block the calling thread with short sleeps between looks.
 */
#include "process/stop.hpp"

#include "logging/log.hpp"
#include "utils/pause.hpp"

#include <signal.h>

namespace tollbrook::process {

void terminate_group(ProcessHandle& leader, pid_t pid, std::chrono::milliseconds grace,
                     std::string_view log_target) {
  // A leader that has already exited gets no signal here, and neither does the rest of its group.
  // The negative pid addresses a process group, so `pid` has to be the group's id.
  const bool alive = leader.try_wait().state != WaitState::Exited;
  if (alive)
    ::kill(-pid, SIGTERM);
  const auto began = std::chrono::steady_clock::now();
  while (alive) {
    const WaitResult probe = leader.try_wait();
    // When the leader's state cannot be read, the wait ends without a SIGKILL.
    if (probe.state == WaitState::Failed)
      break;
    if (probe.state == WaitState::Exited) {
      TB_DEBUG(log_target, "Process exited gracefully", {"pid", pid});
      break;
    }
    // The clock is read only between pauses, so the grace rounds up: with 250 ms, the looks at 0,
    // 100 and 200 ms wait on and the one near 300 ms kills.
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

namespace {

// A zombie has already ended and only waits to be reaped. Counting it as alive would keep
// kill_survivors looping until its limit.
bool lives(const proc::Stat& s) {
  return s.state != 'Z' && s.state != 'X';
}

// The processes of `tree` and of `group` that still live, as they are now.
std::vector<proc::ProcessId> living(const std::vector<proc::ProcessId>& tree,
                                    std::optional<pid_t> group) {
  std::vector<proc::ProcessId> out;
  for (const auto& id : tree) {
    if (auto s = proc::stat(id.pid); s && s->start_time == id.start_time && lives(*s))
      out.push_back(id);
  }
  // The group is listed anew on each call, so members forked since the last round are found, while
  // `tree` stays the list the caller took. Ids of 1 and below are ignored.
  if (group && *group > 1) {
    for (pid_t member : proc::group_members(*group)) {
      // A member can exit or change group between the listing and this read, so the group is
      // checked again.
      if (auto s = proc::stat(member); s && s->pgid == *group && lives(*s))
        out.push_back({member, s->start_time});
    }
  }
  return out;
}

}  // namespace

void kill_survivors(const std::vector<proc::ProcessId>& tree, pid_t parent,
                    std::string_view log_target, std::optional<pid_t> group,
                    std::chrono::milliseconds limit) {
  // A signalled process takes a moment to exit, longer on a loaded machine.
  const auto until = std::chrono::steady_clock::now() + limit;
  bool first = true;
  for (;;) {
    const auto survivors = living(tree, group);
    if (survivors.empty())
      return;
    // Tested after the look and before the signals: with a limit of zero, survivors are reported
    // but not signalled.
    if (std::chrono::steady_clock::now() >= until) {
      TB_WARN(log_target, "Processes outlived SIGKILL", {"parent_pid", parent},
              {"remaining", survivors.size()});
      return;
    }
    for (const auto& id : survivors) {
      if (first)
        TB_DEBUG(log_target, "Killing child process", {"child_pid", id.pid},
                 {"parent_pid", parent});
      ::kill(id.pid, SIGKILL);
    }
    // Later rounds signal again without repeating the log lines.
    first = false;
    utils::pause_ms(20);
  }
}

}  // namespace tollbrook::process
