#pragma once

// The end of a run: the exit request and the exit each run the clean-up once
// (the exit is never refused), and a restart re-executes the program after both.

#include "shell/shell.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tollbrook::shell {

class Lifecycle {
 public:
  explicit Lifecycle(std::function<void(app::RunEvent)> on_run_event);

  // Delivers exit requested once; its clean-up ends what pending commands
  // wait for. Main thread.
  void exit_requested();
  // Delivers exit requested (unless delivered), then exit; later calls do
  // nothing. Main thread.
  void exit_events();

  // After exit_events(): replaces this process with a fresh run of the same
  // program and arguments. `extra_env` entries are added for the new run.
  // Returns only when the exec fails.
  void reexecute(const std::vector<std::string>& extra_env = {});

  // The program file as it was at start (an update may replace it later).
  const std::filesystem::path& executable() const { return executable_; }

 private:
  std::function<void(app::RunEvent)> on_run_event_;
  bool requested_ = false;
  bool done_ = false;
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

}  // namespace tollbrook::shell
