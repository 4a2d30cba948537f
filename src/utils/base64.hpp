#pragma once

// Standard Base64 (RFC 4648: "+" and "/", padded with "="). Not constant
// time: it encodes object bytes for display, never secrets.

#include <string>
#include <string_view>

namespace tollbrook::utils {

std::string base64_encode(std::string_view bytes);

}  // namespace tollbrook::utils
