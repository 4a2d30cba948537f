#pragma once

// The Durable Objects view's Fetch tab: one request relayed to an instance's
// own fetch() through the project's running dev server. The page holds no
// secret of the inspection API, so the backend sends it.

#include "commands/replay.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/process.hpp"

#include <optional>
#include <string>

namespace tollbrook::commands::durable_objects {

// `content_type` defaults to "application/json"; the reply's body is cut at
// 10 MiB like a replay's.
Result<replay::ReplayResponse> do_fetch(std::string project_path, std::string binding,
                                        std::string instance_id, std::string path,
                                        std::string method, std::optional<std::string> body,
                                        std::optional<std::string> content_type,
                                        SharedPtr<wrangler::ProcessManager> process_manager);

}  // namespace tollbrook::commands::durable_objects
