/*
 * Finds out who listens on a TCP port and ends that process. Who owns a port comes from /proc;
 * whether it is free is tested by really binding it. A kill by pid passes the number guards, pins
 * the process, checks user and listener, and only then sends the signal. A kill by port signals
 * the eligible listeners first, probes the port again, and falls back on the kill by pid for an
 * owner that remains.
 */
#include "process/port.hpp"

#include "logging/log.hpp"
#include "process/proc.hpp"
#include "utils/errors.hpp"
#include "utils/pause.hpp"
#include "utils/unique_fd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tollbrook::process {

namespace {

// Kept from the dev-server supervisor, where these probes began: log filters name it.
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::port";
constexpr std::uint64_t kMaxPid = 2147483647;

}  // namespace

bool is_port_available(std::uint16_t port) {
  utils::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid())
    return false;
  // Without address reuse, old connections in TIME_WAIT could make a port with no listener look
  // taken.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return false;
  // With address reuse, bind can succeed beside another bound socket, so listen has to confirm.
  return ::listen(fd.get(), 128) == 0;
}

std::optional<PortOwner> get_process_on_port(std::uint16_t port) {
  for (pid_t pid : proc::listening_pids(port)) {
    auto name = proc::comm(pid);
    // Returns in the first pass; the pids come in ascending order, so the lowest one is reported.
    return PortOwner{static_cast<std::uint32_t>(pid), name ? *name : std::string("Unknown")};
  }
  return std::nullopt;
}

Status check_killable_pid(std::uint64_t pid) {
  std::string reason;
  if (pid < 2) {
    reason = "refusing to signal pid " + std::to_string(pid);
  } else if (pid > kMaxPid) {
    // This test must precede the casts below: 4294967297 squeezed into a 32-bit pid_t would become
    // 1.
    reason = std::to_string(pid) + " is larger than any process id";
  } else if (static_cast<pid_t>(pid) == ::getpid()) {
    reason = "refusing to signal Tollbrook itself";
  } else if (static_cast<pid_t>(pid) == ::getpgrp()) {
    reason = "refusing to signal Tollbrook's own process group";
  }
  if (reason.empty())
    return ok_status();
  return TollError(ValidationError::invalid_value("pid", reason));
}

namespace {

TollError refused(const std::string& reason) {
  return TollError(ValidationError::invalid_value("pid", reason));
}

// Gone already: what the caller wanted, since it no longer holds any port.
Status vanished(std::uint64_t pid) {
  TB_DEBUG(kLogTarget, "Process already terminated", {"pid", pid});
  return ok_status();
}

bool same_user(pid_t pid) {
  const auto uid = proc::owner_uid(pid);
  return uid && *uid == ::getuid();
}

}  // namespace

Status kill_process(std::uint64_t pid, std::optional<std::uint16_t> port) {
  TB_TRY_STATUS(check_killable_pid(pid));
  TB_DEBUG(kLogTarget, "Attempting to kill process", {"pid", pid});
  const auto target = static_cast<pid_t>(pid);
  // The descriptor pins the process: if it exits while we look, the signal
  // below fails instead of reaching whatever takes over its number.
  utils::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, target, 0)));
  if (!pidfd.valid()) {
    if (errno == ESRCH)
      return vanished(pid);
    return TollError(ProcessError::kill_failed(0, std::strerror(errno)));
  }
  // The lookups from here on go by number, so they must follow the pinning that ties the signal to
  // one process.
  if (!same_user(target))
    return refused("process " + std::to_string(pid) + " belongs to another user");
  if (!proc::holds_listener(target, port)) {
    return refused("process " + std::to_string(pid) + " is not listening" +
                   (port ? " on port " + std::to_string(*port) : std::string()));
  }
  if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0) {
    // Saved at once, since later calls may overwrite errno.
    const int err = errno;
    if (err == ESRCH)
      return vanished(pid);
    const std::string text = std::strerror(err);
    TB_ERROR(kLogTarget, "Kill command failed", {"pid", pid}, {"stderr", text});
    return TollError(ProcessError::kill_failed(0, text));
  }
  // The signal is sent but its effect is not waited for; the pause gives the kernel time to tear
  // the process down and release the port.
  utils::pause_ms(500);
  TB_DEBUG(kLogTarget, "Process killed successfully", {"pid", pid});
  return ok_status();
}

Status kill_process_on_port(std::uint16_t port) {
  TB_DEBUG(kLogTarget, "Attempting to kill process on port", {"port", port});
  // Listeners only: a client connected to the port is not its owner.
  for (pid_t pid : proc::listening_pids(port)) {
    // Ineligible listeners are passed over without an error, so one of them cannot stop the others
    // from being signalled.
    if (check_killable_pid(static_cast<std::uint64_t>(pid)).ok() && same_user(pid))
      ::kill(pid, SIGKILL);
  }
  utils::pause_ms(500);
  if (is_port_available(port)) {
    TB_DEBUG(kLogTarget, "Port is now available", {"port", port});
    return ok_status();
  }
  if (auto owner = get_process_on_port(port)) {
    TB_DEBUG(kLogTarget, "Found process, attempting to kill", {"port", port}, {"pid", owner->pid});
    // Runs the checks again, so a remaining owner that belongs to another user yields that refusal
    // as the error.
    return kill_process(owner->pid, port);
  }
  // No owner found can mean that the port was freed meanwhile, or that its holder's descriptors
  // could not be read.
  if (is_port_available(port))
    return ok_status();
  TB_WARN(kLogTarget, "Could not kill process on port", {"port", port}, {"stderr", ""});
  return TollError(
      ProcessError::kill_failed(port, "Could not kill process on port " + std::to_string(port)));
}

}  // namespace tollbrook::process
