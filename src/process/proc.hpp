#pragma once

// What /proc tells about processes and listening sockets. Reading never
// fails: a process that cannot be examined is simply not reported.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::process::proc {

// Pids holding a LISTEN TCP socket (IPv4 or IPv6) on the port, ascending,
// this process never among them. Clients connected to the port do not count.
std::vector<pid_t> listening_pids(std::uint16_t port);
// Whether the process holds a LISTEN TCP socket: on `port` when one is
// given, else on any port.
bool holds_listener(pid_t pid, std::optional<std::uint16_t> port);
// The user the process runs as (its effective uid).
std::optional<uid_t> owner_uid(pid_t pid);

std::optional<std::string> comm(pid_t pid);
// argv of the process; empty when it cannot be read (or is a kernel thread).
std::vector<std::string> cmdline(pid_t pid);
// The path of the file the process runs; none when it cannot be read (gone,
// another user's, a kernel thread). A file removed or replaced on disk since
// the process started (an upgrade) still reads as its old path.
std::optional<std::string> executable(pid_t pid);

struct Stat {
  char state = '?';  // 'Z' for a zombie
  pid_t ppid = 0;
  pid_t pgid = 0;
  unsigned long long start_time = 0;  // clock ticks since boot
};
std::optional<Stat> stat(pid_t pid);

// Every pid currently visible in /proc.
std::vector<pid_t> all_pids();
// Members of a process group.
std::vector<pid_t> group_members(pid_t pgid);
// Every descendant of `pid` (children, their children, ...).
std::vector<pid_t> descendants(pid_t pid);

// A pid identified together with its start time, so that a later signal
// never reaches a process that merely reused the number.
struct ProcessId {
  pid_t pid = 0;
  unsigned long long start_time = 0;
  bool still_same() const;
};
std::optional<ProcessId> identify(pid_t pid);

// The processes a leader started, as they are now: its descendants and the
// members of its group, the leader itself left out.
std::vector<ProcessId> tree(pid_t leader);

}  // namespace tollbrook::process::proc
