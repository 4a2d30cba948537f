/*
 * Recognises our dev servers from their command lines, by the generated configuration that follows
 * "-c". The same argument leads to the wrapper folder from which a server's start values are read
 * back. The pid and group checks fetch live data through process::proc on each call, so an answer
 * holds only for that moment.
 */
#include "wrangler/ownership.hpp"

#include "process/proc.hpp"

namespace tollbrook::wrangler::ownership {

namespace {

// The slashes on both sides demand whole folder names, so "/x.tollbrook/projects/" does not match.
bool names_wrapper_folder(const std::string& arg) {
  return arg.find("/.tollbrook/projects/") != std::string::npos;
}

}  // namespace

bool is_our_wrangler(const std::vector<std::string>& cmdline, std::optional<std::uint16_t> port) {
  bool config = false;
  // Without a port there is nothing to compare, so this half counts as met from the start.
  bool port_var = !port.has_value();
  // Compared as a whole argument: for 8787 only "__TOLLBROOK_PORT:8787" matches, not a longer
  // number beginning with it.
  const std::string port_value = port ? "__TOLLBROOK_PORT:" + std::to_string(*port) : "";
  for (std::size_t i = 0; i < cmdline.size(); ++i) {
    if (cmdline[i] == "-c" && i + 1 < cmdline.size() && names_wrapper_folder(cmdline[i + 1]))
      config = true;
    if (port && cmdline[i] == "--var" && i + 1 < cmdline.size() && cmdline[i + 1] == port_value)
      port_var = true;
  }
  return config && port_var;
}

bool is_our_wrangler(pid_t pid, std::optional<std::uint16_t> port) {
  return pid > 1 && is_our_wrangler(process::proc::cmdline(pid), port);
}

std::optional<shadow::StartVars> start_vars(const std::vector<std::string>& cmdline) {
  for (std::size_t i = 0; i + 1 < cmdline.size(); ++i) {
    if (cmdline[i] == "-c" && names_wrapper_folder(cmdline[i + 1]))
      return shadow::read_start_vars(std::filesystem::path(cmdline[i + 1]).parent_path());
  }
  return std::nullopt;
}

bool group_holds_ours(pid_t pgid) {
  // Group 0 means the caller's own group to calls such as kill(), and 1 belongs to init.
  if (pgid <= 1)
    return false;
  for (pid_t member : process::proc::group_members(pgid)) {
    if (process::proc::comm(member) == "workerd")
      return true;
    for (const auto& arg : process::proc::cmdline(member)) {
      if (names_wrapper_folder(arg))
        return true;
    }
  }
  return false;
}

}  // namespace tollbrook::wrangler::ownership
