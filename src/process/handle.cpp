/*
 * Gives one interface to a child of ours and to an adopted process. A child answers through its
 * own handle; an adopted one is looked up in /proc afresh when its state is asked for and
 * recognised by its start time.
 */
#include "process/handle.hpp"

#include <signal.h>

namespace tollbrook::process {

ProcessHandle ProcessHandle::child(ChildProcess process) {
  ProcessHandle handle;
  handle.process_ = std::move(process);
  return handle;
}

ProcessHandle ProcessHandle::external(proc::ProcessId id) {
  ProcessHandle handle;
  handle.process_ = External{id};
  return handle;
}

std::optional<std::uint32_t> ProcessHandle::pid() const {
  if (const auto* c = std::get_if<ChildProcess>(&process_))
    return static_cast<std::uint32_t>(c->pid());
  if (const auto* e = std::get_if<External>(&process_))
    return static_cast<std::uint32_t>(e->id.pid);
  return std::nullopt;
}

bool ProcessHandle::holds_pid() const {
  if (const auto* c = std::get_if<ChildProcess>(&process_))
    return !c->reaped();
  if (const auto* e = std::get_if<External>(&process_)) {
    const auto stat = proc::stat(e->id.pid);
    // A missing stat entry still counts as held; only a different start time shows that the number
    // was taken over.
    return !stat || stat->start_time == e->id.start_time;
  }
  return false;
}

WaitResult ProcessHandle::try_wait() {
  if (auto* c = std::get_if<ChildProcess>(&process_))
    return c->try_wait();
  if (const auto* e = std::get_if<External>(&process_)) {
    // A zombie has exited; only its parent has yet to collect it.
    const pid_t pid = e->id.pid;
    const auto stat = proc::stat(pid);
    if (pid > 1 && ::kill(pid, 0) == 0 && stat && stat->state != 'Z' &&
        stat->start_time == e->id.start_time)
      return {WaitState::Running, 0, {}};
  }
  // An adopted process's real status goes to its parent, so 0 is reported here; an empty handle
  // ends up here too.
  return {WaitState::Exited, 0, {}};
}

}  // namespace tollbrook::process
