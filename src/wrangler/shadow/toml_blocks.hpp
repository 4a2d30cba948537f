#pragma once

// The blocks of the generated wrangler.toml that both the managed and the
// connect-mode configuration write.

#include "wrangler/shadow/toml_text.hpp"

#include <string_view>

namespace tollbrook::wrangler::config {
struct WranglerConfig;
}

namespace tollbrook::wrangler::shadow {

// name, main, compatibility_date, compatibility_flags, node_compat.
void write_head(TomlText& out, const config::WranglerConfig& config, std::string_view worker_name,
                std::string_view main_path);
// The project's variables, then TOLLBROOK_MANIFEST.
void write_vars(TomlText& out, const config::WranglerConfig& config);
void write_d1_databases(TomlText& out, const config::WranglerConfig& config);
void write_kv_namespaces(TomlText& out, const config::WranglerConfig& config);
void write_r2_buckets(TomlText& out, const config::WranglerConfig& config);
void write_hyperdrive(TomlText& out, const config::WranglerConfig& config);
// "producers = [" ... "]" of the [queues] block; nothing when there are none.
void write_queue_producers(TomlText& out, const config::WranglerConfig& config);

}  // namespace tollbrook::wrangler::shadow
