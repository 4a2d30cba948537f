#pragma once

// The TypeScript modules that wrangler dev runs in place of the user's worker.

#include "utils/error.hpp"

#include <filesystem>
#include <string>

namespace tollbrook::wrangler::config {
struct WranglerConfig;
}

namespace tollbrook::wrangler::shadow {

// Managed mode: imports the user's module and the worker-side package, traces
// requests, crons, queues and bindings. Fails on a class name that is not a
// JavaScript identifier.
Result<std::string> create_wrapper_ts(const std::filesystem::path& tollbrook_api_path,
                                      const std::filesystem::path& user_worker_path,
                                      const config::WranglerConfig& config);

// Connect mode: hands every request to the worker-side package.
std::string create_connect_wrapper_ts(const std::filesystem::path& tollbrook_api_path);

// A path as a JSON-escaped JavaScript string literal, "/" separators.
std::string module_specifier(const std::filesystem::path& path);

}  // namespace tollbrook::wrangler::shadow
