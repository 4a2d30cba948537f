#pragma once

// The generated configuration's [assets] table: the project's own settings as
// written, a list of routes that run the worker first also naming the wrapper's.

#include "wrangler/config/config.hpp"
#include "wrangler/shadow/toml_text.hpp"

namespace tollbrook::wrangler::shadow {

void write_assets_table(TomlText& out, const config::AssetsConfig& assets);

}  // namespace tollbrook::wrangler::shadow
