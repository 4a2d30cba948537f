#pragma once

// Where a project's wrapper folder lies, where the worker-side package is
// found, and the guards for text that goes into the generated files.

#include "utils/error.hpp"
#include "utils/text_escape.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tollbrook::wrangler::shadow {

// The project path's text as given (no canonicalisation), hashed with
// SipHash-1-3 and shown in lower-case hexadecimal without padding.
std::string get_project_hash(const std::filesystem::path& project_path);

// <home>/.tollbrook; not created here.
Result<std::filesystem::path> get_tollbrook_data_dir();

// The worker-side package's entry file: $TOLLBROOK_API_PATH when it names a
// file, else the installed <prefix>/share/tollbrook/tollbrook-api.js beside
// the executable's bin/ folder, else <tollbrook_root>/packages/tollbrook-api/src/index.ts.
Result<std::filesystem::path> find_tollbrook_api_path(const std::filesystem::path& tollbrook_root);

// The body of a TOML basic string: backslash, double quote and every control
// character escaped. The caller adds the surrounding quotes.
using utils::escape_toml_string;

// A JavaScript identifier in ASCII: letter, "_" or "$", then also digits.
Status validate_class_name(std::string_view class_name);

// A path as it goes into generated text: lossy UTF-8, "/" separators.
std::string generated_path_text(const std::filesystem::path& path);

}  // namespace tollbrook::wrangler::shadow
