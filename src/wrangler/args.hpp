#pragma once

// The dev server's command line: the user's extra arguments, the port they
// choose, the defaults they replace, and the redaction of variable values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::args {

// Tokens separated by runs of (Unicode) white space; there is no quoting.
std::vector<std::string> split_extra_args(std::string_view text);

// Optional "+", then decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The port named by the first "--port VALUE" or "--port=VALUE" token.
std::optional<std::uint16_t> port_from_extra_args(const std::vector<std::string>& tokens);

// The local state folder the dev server keeps: the first "--persist-to VALUE"
// or "--persist-to=VALUE" of the extra arguments (relative to the project,
// where wrangler runs), else <project>/.wrangler/state.
std::filesystem::path persist_path(const std::filesystem::path& project,
                                   const std::vector<std::string>& tokens);

// True when a token is the flag itself or "flag=value".
bool names_flag(const std::vector<std::string>& tokens, std::string_view flag);

struct AppliedArgs {
  std::vector<std::string> args;
  std::vector<std::string> removed;  // default flags the user's tokens replaced
};
// Defaults with every overridden flag (and its value) removed, "--local"
// removed by "--remote", then the user's tokens appended.
AppliedArgs apply_extra_args(std::vector<std::string> defaults, std::string_view extra);

// The user's "--port" only chooses the port a start asks for; once the manager
// has settled on a port (perhaps another, when that one was taken), the
// command line must carry the settled one. Drops "--port VALUE"/"--port=VALUE".
std::vector<std::string> without_port(std::vector<std::string> tokens);
AppliedArgs apply_extra_args_on_port(std::vector<std::string> defaults, std::string_view extra);

// "--var NAME:VALUE" and "--var=NAME:VALUE" keep NAME and hide VALUE.
std::vector<std::string> redact_vars(const std::vector<std::string>& tokens);
std::string redact_vars_text(std::string_view text);

}  // namespace tollbrook::wrangler::args
