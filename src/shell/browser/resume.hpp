#pragma once

// Carries browser mode's port and token across a restart through an
// inherited pipe (never the command line or a file).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::shell {

struct ServeHandoff {
  std::uint16_t port = 0;
  std::string token;
};

// Writes the handoff into a pipe left open across exec; returns the
// environment entries that tell the new process where to read it.
std::vector<std::string> give_serve_handoff(const ServeHandoff& handoff);

// Reads and closes it in the new process, and removes the variable.
std::optional<ServeHandoff> take_serve_handoff();

}  // namespace tollbrook::shell
