/*
 * Starts child processes and collects their exit status and, when asked for, their output. A spawn
 * settles group, signals and descriptors before the program runs, then puts the pid and the read
 * ends into a movable handle. That handle owns the duty to reap: both waits record the status, and
 * later calls answer from the record, because the pid may belong to another process after reaping.
 * The bounded command runner is built on the same handle and leaves its clean-up on time-out to
 * it.
 */
#include "process/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tollbrook::process {

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Close-on-exec keeps both ends out of other programs started meanwhile; the copies that dup2
// makes at 1 and 2 do not carry the flag. On failure neither argument is touched.
bool make_pipe(utils::UniqueFd& read_end, utils::UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  read_end = utils::UniqueFd(fds[0]);
  write_end = utils::UniqueFd(fds[1]);
  return true;
}

}  // namespace

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    env.emplace_back(*e);
  return env;
}

Result<ChildProcess> ChildProcess::spawn(const SpawnRequest& request) {
  SpawnSetup setup;
  // Own group, default dispositions (we ignore SIGPIPE, the child must not),
  // and an empty mask (the shell blocks the quit signals in every thread).
  sigset_t defaults;
  sigfillset(&defaults);
  // The system does not allow these two dispositions to be changed, so they are left out of the
  // set.
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t empty;
  sigemptyset(&empty);
  // Group 0 means a new group numbered like the child's own pid, which is what lets a later kill
  // of -pid_ reach its descendants too.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  utils::UniqueFd out_read, out_write, err_read, err_write;
  if (request.capture_output) {
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
      return TollError::io(errno_text(errno));
    posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Whatever a library opened without O_CLOEXEC stays with us.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // Only pointers are stored here, so the strings in the request must stay put until posix_spawn
  // returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& a : request.args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = request.env ? *request.env : current_environment();
  std::vector<char*> envp;
  for (auto& e : env_storage)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr,
                               argv.data(), envp.data());
  // posix_spawn returns the error number itself and does not promise to set errno.
  if (rc != 0)
    return TollError::io(errno_text(rc));

  // The write ends close when this function returns; while one stayed open here, a reader would
  // never see end of file.
  ChildProcess child;
  child.pid_ = pid;
  child.stdout_ = std::move(out_read);
  child.stderr_ = std::move(err_read);
  return child;
}

// The source keeps pid -1, so its destructor finds nothing to kill.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      status_(other.status_),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must go before its pid is overwritten, or nothing would be left to
    // reap it by.
    kill_group_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    status_ = other.status_;
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill_group_and_reap();
}

void ChildProcess::kill_group_and_reap() {
  // Negating pid 1 would give -1, which signals every process we may reach, and 0 would mean our
  // own group. A reaped pid may be in use again.
  if (pid_ > 1 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
}

WaitResult ChildProcess::try_wait() {
  if (reaped_)
    return {WaitState::Exited, status_, {}};
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0)
    return {WaitState::Running, 0, {}};
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return {WaitState::Exited, status, {}};
  }
  return {WaitState::Failed, 0, errno_text(errno)};
}

int ChildProcess::wait() {
  if (!reaped_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = status;
  }
  return status_;
}

bool CommandOutput::success() const {
  // The raw status is not the exit code: on Linux an exit with 1 gives 256, so the macros must
  // take it apart.
  return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<CommandOutput> run_command(const SpawnRequest& request, std::chrono::milliseconds timeout) {
  SpawnRequest captured = request;
  captured.capture_output = true;
  ChildProcess child = TB_TRY(ChildProcess::spawn(captured));
  utils::UniqueFd out = child.take_stdout();
  utils::UniqueFd err = child.take_stderr();
  CommandOutput result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Watching both pipes together avoids a deadlock: a child blocked on a full stderr pipe would
  // never close stdout.
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  char buffer[8192];
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.9 ms left counts as 0 and ends the wait.
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so an ended stream drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  if (result.timed_out)
    return result;  // the handle's destructor kills the group
  // Streams closed; the child may still linger a moment before exiting.
  while (child.try_wait().state == WaitState::Running) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = child.wait();
  return result;
}

}  // namespace tollbrook::process
