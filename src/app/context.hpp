#pragma once

#include <string>

namespace tollbrook::app {

// The application's identity as the shell shows it.
struct AppContext {
  std::string product_name = "Tollbrook";
  std::string identifier = "com.tollbrook.Tollbrook";
  std::string version = TOLLBROOK_VERSION;
};

// Built on its own thread with an 8 MiB stack; ends the process with 101 on failure.
AppContext build_context();

}  // namespace tollbrook::app
