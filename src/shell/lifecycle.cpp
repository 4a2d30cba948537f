/*
 * Delivers the two end-of-run events in order, once each, and can then replace the process with a
 * new run of itself. The path and arguments are read from /proc at construction and kept for
 * reexecute(), which uses them with the current environment plus the extra entries.
 */
#include "shell/lifecycle.hpp"

#include "logging/log.hpp"
#include "logging/pipeline.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell";

std::filesystem::path own_executable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // Linux adds this suffix to the link once the running file has been unlinked or replaced;
  // without it the path names whatever file is there now.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL, so "a\0\0b\0" gives "a", "" and "b". Text without a final NUL
    // is taken to its end.
    const std::size_t end = all.find('\0', start);
    out.push_back(all.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return out;
}

}  // namespace

Lifecycle::Lifecycle(std::function<void(app::RunEvent)> on_run_event)
    : on_run_event_(std::move(on_run_event)),
      executable_(own_executable()),
      arguments_(own_arguments()) {}

void Lifecycle::exit_requested() {
  if (requested_)
    return;
  requested_ = true;
  on_run_event_(app::RunEvent::ExitRequested);
}

void Lifecycle::exit_events() {
  if (done_)
    return;
  // Set before the callbacks run, so a call made from inside one of them returns at once.
  done_ = true;
  exit_requested();
  on_run_event_(app::RunEvent::Exit);
}

void Lifecycle::reexecute(const std::vector<std::string>& extra_env) {
  TB_INFO(kLogTarget, "Restarting");
  // exec discards whatever is still buffered in this process, so the log and stdout go out first.
  logging::flush();
  std::fflush(stdout);
  std::vector<char*> argv;
  for (std::string& arg : arguments_)
    argv.push_back(arg.data());
  if (argv.empty())
    argv.push_back(executable_.string().data());
  argv.push_back(nullptr);
  // Extra entries come first, because getenv returns the first match when a name appears twice.
  std::vector<std::string> env_strings(extra_env);
  for (char** entry = environ; *entry != nullptr; ++entry)
    env_strings.emplace_back(*entry);
  // Pointers are taken only once env_strings is complete, since its growth moves the strings.
  std::vector<char*> envp;
  for (std::string& entry : env_strings)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  ::execve(executable_.c_str(), argv.data(), envp.data());
  TB_ERROR(kLogTarget, "Restart failed", {"error", std::strerror(errno)});
}

}  // namespace tollbrook::shell
