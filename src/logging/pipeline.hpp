#pragma once

// The installed pipeline, exposed for start-up and for tests that install one
// on a folder of their own.

#include "logging/filter.hpp"

#include <filesystem>
#include <optional>

namespace tollbrook::logging {

struct PipelineConfig {
  Filter filter;
  bool console_colors = true;
  bool console = true;
  std::optional<std::filesystem::path> log_dir;  // none: console only
};

enum class InstallOutcome { Installed, AlreadyInstalled, FileOpenFailed };

// Installs once per process; `error` describes a file that could not be opened.
InstallOutcome install(PipelineConfig config, std::string& error);

// Waits until queued file lines are written.
void flush();

// Colours stay on unless NO_COLOR holds a non-empty value.
bool colors_from_env();

}  // namespace tollbrook::logging
