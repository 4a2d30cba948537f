#pragma once

#include "utils/error.hpp"

#include <string_view>

namespace tollbrook::shell {

// The page may open web addresses only: http or https with a host, no spaces
// or control characters. Everything else (file:, javascript:, a bare path) is refused.
bool opener_allows(std::string_view url);

// Hands the address to the desktop's default handler through GIO, never a shell.
Status open_with_system(std::string_view url);

}  // namespace tollbrook::shell
