#pragma once

// A supervised process: a child spawned by this run, or a process adopted by
// pid (and start time) from an earlier one.

#include "process/child.hpp"
#include "process/proc.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace tollbrook::process {

// A default handle holds no process at all and is never signalled.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  static ProcessHandle child(ChildProcess process);
  // Known by its start time too: once it has gone, a process that reuses
  // its pid is not it.
  static ProcessHandle external(proc::ProcessId id);

  std::optional<std::uint32_t> pid() const;
  // Never blocks. An adopted process is probed with signal 0.
  WaitResult try_wait();
  // False when the pid may now name another process (an adopted one that
  // was replaced, or a child already reaped).
  bool holds_pid() const;

 private:
  struct External {
    proc::ProcessId id;
  };
  std::variant<std::monostate, ChildProcess, External> process_;
};

}  // namespace tollbrook::process
