#pragma once

// The bindings summary handed to the worker-side package as TOLLBROOK_MANIFEST.

#include <string>

namespace tollbrook::wrangler::config {
struct WranglerConfig;
}

namespace tollbrook::wrangler::shadow {

// Compact JSON, keys in ascending byte order, every list present.
std::string create_manifest_json(const config::WranglerConfig& config);

}  // namespace tollbrook::wrangler::shadow
