#include "wrangler/shadow/wrapper_ts.hpp"

#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/shadow/helpers.hpp"
#include "wrangler/shadow/start_vars.hpp"
#include "wrangler/shadow/wrapper_template.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

namespace tollbrook::wrangler::shadow {
namespace {

// The class the template's workflow block is written for; each workflow
// class of the project gets a copy under its own name.
constexpr std::string_view kStandInWorkflow = "StandInFlow";

void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

std::string renamed(std::string_view text, std::string_view from, const std::string& to) {
  std::string out;
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    out.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return out.append(text);
}

std::string package_imports(const std::filesystem::path& api_path) {
  if (api_path.extension() == ".js") {
    return "import { logRequest, isProfilingEnabled } from " + module_specifier(api_path) + ";\n";
  }
  // Development layout: the two functions live in route files beside the entry.
  const auto folder = api_path.has_parent_path() ? api_path.parent_path() : api_path;
  return "import { logRequest } from " + module_specifier(folder / "routes/logs.ts") +
         ";\nimport { isProfilingEnabled } from " + module_specifier(folder / "routes/traces.ts") +
         ";\n";
}

std::string api_import(const std::filesystem::path& api_path) {
  return "import tollbrookApi from " + module_specifier(api_path) + ";\n";
}

// The per-start values file, written beside the module at each start.
std::string start_vars_import() {
  return "import startVars from " +
         module_specifier(std::string("./") + std::string(kStartVarsFile)) + ";\n";
}

}  // namespace

std::string module_specifier(const std::filesystem::path& path) {
  return utils::dump_json(nlohmann::json(generated_path_text(path)));
}

Result<std::string> create_wrapper_ts(const std::filesystem::path& tollbrook_api_path,
                                      const std::filesystem::path& user_worker_path,
                                      const config::WranglerConfig& config) {
  // Classes bound from another worker live there, not in the user's module.
  std::vector<std::string> durable_object_classes;
  if (config.durable_objects) {
    for (const auto& binding : config.durable_objects->bindings) {
      TB_TRY_STATUS(validate_class_name(binding.class_name));
      if (!binding.script_name)
        add_once(durable_object_classes, binding.class_name);
    }
  }
  std::vector<std::string> workflow_classes;
  for (const auto& workflow : config.workflows) {
    TB_TRY_STATUS(validate_class_name(workflow.class_name));
    add_once(workflow_classes, workflow.class_name);
  }

  const std::string user_module = module_specifier(user_worker_path);
  std::string imports = api_import(tollbrook_api_path) + "import userWorker from " + user_module +
                        ";\n" + package_imports(tollbrook_api_path);
  // Each class is taken from the module by name, so one the worker does not
  // export fails the start with a text that names it.
  if (!durable_object_classes.empty() || !workflow_classes.empty())
    imports += "import * as userModule from " + user_module + ";\n";
  if (!durable_object_classes.empty()) {
    imports += "// Durable Object classes of the user's worker, exported again\n";
    // Under a local name of its own, which no name of the wrapper can clash with.
    for (const auto& name : durable_object_classes)
      imports += fmt::format(
          "const durableObject_{0} = exportedClass(userModule, \"{0}\", \"Durable Object\");\n"
          "export {{ durableObject_{0} as {0} }};\n",
          name);
  }
  if (!workflow_classes.empty()) {
    imports += "// Original Workflow classes, wrapped below with tracing\n";
    for (const auto& name : workflow_classes)
      imports += fmt::format(
          "const Original{0} = exportedClass(userModule, \"{0}\", \"Workflow\");\n", name);
  }
  imports += start_vars_import();

  return wrapper_template::fill(
      wrapper_template::kManaged,
      [&](std::string_view slot, std::string_view stand_in) -> std::string {
        if (slot == "imports")
          return imports;
        // The workflow classes, one copy of the template's class each.
        if (workflow_classes.empty())
          return {};
        std::vector<std::string> classes;
        for (const auto& name : workflow_classes)
          classes.push_back(renamed(stand_in, kStandInWorkflow, name));
        return fmt::format("// Workflow wrappers with binding tracing\n{}",
                           fmt::join(classes, "\n"));
      });
}

std::string create_connect_wrapper_ts(const std::filesystem::path& tollbrook_api_path) {
  return wrapper_template::fill(wrapper_template::kConnect,
                                [&](std::string_view, std::string_view) {
                                  return api_import(tollbrook_api_path) + start_vars_import();
                                });
}

}  // namespace tollbrook::wrangler::shadow
