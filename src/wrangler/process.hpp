#pragma once

// The one supervisor of all `wrangler dev` children, keyed by project path.

#include "utils/shared.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tollbrook::wrangler {

struct ProjectProcess {
  std::uint16_t port = 0;
  bool ready = false;  // set once the server passed its health check
};

class ProcessManager {
 public:
  ProcessManager() = default;
  ~ProcessManager();
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Looks a project up with component-wise path equality.
  const ProjectProcess* find(std::string_view project_path) const;
  ProjectProcess& insert(std::string_view project_path, ProjectProcess process);
  void remove(std::string_view project_path);

  // Stops every dev server, ignoring each stop's failure.
  void stop_all();

 private:
  std::map<std::string, ProjectProcess> processes_;  // keyed by utils::paths::path_key
};

SharedPtr<ProcessManager> create_process_manager();

}  // namespace tollbrook::wrangler
