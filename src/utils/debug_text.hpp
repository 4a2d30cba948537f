#pragma once

// Text quoted the way Rust's Debug shows a string, which error texts and
// reader messages promise.

#include <string>
#include <string_view>

namespace tollbrook::utils {

// "text" with `"`, `\`, \n, \r, \t and \0 escaped and every other control
// character as \u{x}; other bytes, UTF-8 included, as they are.
std::string debug_quoted(std::string_view text);

}  // namespace tollbrook::utils
