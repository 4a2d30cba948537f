#pragma once

// Carries browser mode's listening sockets and token across a restart: the
// sockets stay open through exec, so the port is never free for another
// listener, and the token goes through an inherited pipe (never the command
// line or a file).

#include "shell/browser/loopback_port.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tollbrook::shell {

struct ServeHandoff {
  LoopbackSockets sockets;
  std::string token;
};

// Leaves the sockets open across exec and writes the rest into a pipe left
// open too; returns the environment entries that tell the new process where
// to read it. Called just before the exec.
std::vector<std::string> give_serve_handoff(ServeHandoff handoff);

// Reads and closes the pipe in the new process, removes the variable and
// takes the sockets, which must be listening on the loopback at the port.
std::optional<ServeHandoff> take_serve_handoff();

}  // namespace tollbrook::shell
