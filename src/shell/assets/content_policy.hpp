#pragma once

#include <string_view>

namespace tollbrook::shell {

// The content-security policy of every page we serve: our own files, plus
// requests to the local dev servers (the page talks to the running worker).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; "
    "connect-src 'self' http://127.0.0.1:* http://localhost:* https://127.0.0.1:* "
    "https://localhost:* ws://127.0.0.1:* ws://localhost:*; "
    "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

}  // namespace tollbrook::shell
