#include "wrangler/shadow/wrapper_ts.hpp"

#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/shadow/helpers.hpp"
#include "wrangler/shadow/wrapper_template.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tollbrook::wrangler::shadow {
namespace {

void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += separator;
    out += items[i];
  }
  return out;
}

std::string package_imports(const std::filesystem::path& api_path) {
  if (api_path.extension() == ".js") {
    return "import { logRequest, isProfilingEnabled } from " + module_specifier(api_path) + ";";
  }
  // Development layout: the two functions live in route files beside the entry.
  const auto folder = api_path.has_parent_path() ? api_path.parent_path() : api_path;
  return "import { logRequest } from " + module_specifier(folder / "routes/logs.ts") +
         ";\nimport { isProfilingEnabled } from " + module_specifier(folder / "routes/traces.ts") +
         ";";
}

std::string workflow_class(const std::string& name) {
  return fmt::format(R"TS(
// Traced wrapper for {0}
export class {0} extends Original{0} {{
  run(event: any, step: any): any {{
    const runId = `wf_${{crypto.randomUUID()}}`;
    const env = (this as any).env as Env | undefined;
    const port = tollbrookPort(env);
    if (isProfilingEnabled() && env) {{
      Object.defineProperty(this, "env", {{
        value: createTracedEnvForWorkflow(env, runId, port),
        writable: true,
        configurable: true,
      }});
    }}
    return super.run(event, step);
  }}
}})TS",
                     name);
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
  std::string durable_object_export;
  if (!durable_object_classes.empty()) {
    durable_object_export = "\n// Re-export Durable Object classes from user's worker\nexport { " +
                            joined(durable_object_classes, ", ") + " } from " + user_module + ";";
  }
  std::string workflow_import;
  std::string workflow_wrappers;
  if (!workflow_classes.empty()) {
    std::vector<std::string> items;
    std::vector<std::string> classes;
    for (const auto& name : workflow_classes) {
      items.push_back(name + " as Original" + name);
      classes.push_back(workflow_class(name));
    }
    workflow_import = "\n// Import original Workflow classes to wrap with tracing\nimport { " +
                      joined(items, ", ") + " } from " + user_module + ";";
    workflow_wrappers = "\n// Workflow wrappers with binding tracing" + joined(classes, "\n");
  }

  std::string text;
  text += wrapper_template::kHead;
  text += module_specifier(tollbrook_api_path);
  text += wrapper_template::kAfterPackage;
  text += user_module;
  text += wrapper_template::kAfterUserModule;
  text += package_imports(tollbrook_api_path);
  text += durable_object_export;
  text += workflow_import;
  text += wrapper_template::kTracing;
  text += workflow_wrappers;
  text += wrapper_template::kHandlers;
  return text;
}

std::string create_connect_wrapper_ts(const std::filesystem::path& tollbrook_api_path) {
  return "// Auto-generated Tollbrook Connect Mode worker\n"
         "// This worker provides the Tollbrook API for dashboard access\n"
         "// User's worker runs separately and shares the same .wrangler/state directory\n"
         "\n"
         "import tollbrookApi from " +
         module_specifier(tollbrook_api_path) +
         ";\n"
         "\n"
         "export default {\n"
         "  fetch(request: Request, env: Record<string, unknown>, ctx: ExecutionContext) {\n"
         "    return tollbrookApi.fetch(request, env, ctx);\n"
         "  },\n"
         "};\n";
}

}  // namespace tollbrook::wrangler::shadow
