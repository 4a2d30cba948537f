#pragma once

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/process.hpp"

#include <string_view>

namespace tollbrook::services::context {

// The inspection-API client of a project's ready dev server, for one command call.
struct ProjectContext {
  wrangler::api::TollbrookServiceClient client;

  // "Wrangler not running" unless the project's server passed its health check.
  static Result<ProjectContext> from_string(std::string_view project_path,
                                            const SharedPtr<wrangler::ProcessManager>& manager);
};

}  // namespace tollbrook::services::context
