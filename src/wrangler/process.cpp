#include "wrangler/process.hpp"

#include "utils/paths.hpp"

namespace tollbrook::wrangler {

ProcessManager::~ProcessManager() {
  stop_all();
}

const ProjectProcess* ProcessManager::find(std::string_view project_path) const {
  auto it = processes_.find(utils::paths::path_key(project_path));
  return it == processes_.end() ? nullptr : &it->second;
}

ProjectProcess& ProcessManager::insert(std::string_view project_path, ProjectProcess process) {
  return processes_[utils::paths::path_key(project_path)] = process;
}

void ProcessManager::remove(std::string_view project_path) {
  processes_.erase(utils::paths::path_key(project_path));
}

void ProcessManager::stop_all() {
  processes_.clear();
}

SharedPtr<ProcessManager> create_process_manager() {
  return make_shared_state<ProcessManager>();
}

}  // namespace tollbrook::wrangler
