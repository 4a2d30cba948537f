/*
 * Runs one child with its output going to two temporary files instead of pipes, so it cannot block
 * on a full pipe and tests can read what it printed while it runs. The constructor starts it,
 * signal() and wait_for_stdout() act on it meanwhile, and wait() reaps it and returns both texts.
 * Unlike GroupProcess, it leaves the child in the test's own process group.
 */
#pragma once

// Runs a program with a given environment and collects its output, for tests
// of the whole executable.

#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tollbrook::testing {

struct ProcessOutput {
  int exit_status = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// Call wait() once at most, and signal() only before it: after reaping, the kernel may give the
// pid to another process. done_ keeps the destructor from killing it for the same reason.
class Subprocess {
 public:
  Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    const std::vector<std::string> env = environment_with(extra_env);
    out_path_ = make_temp();
    err_path_ = make_temp();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_TRUNC, 0600);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    // No PATH search happens here, so argv[0] must be a path to the program.
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Subprocess() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(out_path_.c_str());
    ::unlink(err_path_.c_str());
  }

  void signal(int sig) { ::kill(pid_, sig); }

  std::string current_stdout() const { return slurp(out_path_); }

  // Waits until the output holds `needle` or the wait runs out.
  bool wait_for_stdout(const std::string& needle, std::chrono::seconds limit) const {
    // Each round reads the whole file again, so text printed before the call counts too. The
    // child's end is not noticed: one that dies early still uses up the limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (current_stdout().find(needle) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ProcessOutput wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    done_ = true;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path_), slurp(err_path_)};
  }

 private:
  static std::string make_temp() {
    // mkstemp fills in the X's in place, hence the writable string.
    std::string path = "/tmp/tollbrook-proc-XXXXXX";
    ::close(::mkstemp(path.data()));
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::string data;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      data.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return data;
  }

  pid_t pid_ = -1;
  bool done_ = false;
  std::string out_path_;
  std::string err_path_;
};

}  // namespace tollbrook::testing
