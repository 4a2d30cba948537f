#pragma once

// The fixed text of the managed wrapper module, split at its six slots.

#include <string_view>

namespace tollbrook::wrangler::shadow::wrapper_template {

// Header comment and "import tollbrookApi from " (slot 1 follows).
extern const std::string_view kHead;
// ";\nimport userWorker from " (slot 2 follows).
extern const std::string_view kAfterPackage;
// ";\n" (slots 3, 4 and 5 follow).
extern const std::string_view kAfterUserModule;
// From API_PREFIX through the workflow-run sender (slot 6 follows).
extern const std::string_view kTracing;
// createTracedEnv and the default export.
extern const std::string_view kHandlers;

}  // namespace tollbrook::wrangler::shadow::wrapper_template
