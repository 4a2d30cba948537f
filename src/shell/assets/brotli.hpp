#pragma once

#include "utils/error.hpp"

#include <span>
#include <string>

namespace tollbrook::shell {

// One whole Brotli stream (RFC 7932) to its plain bytes.
Result<std::string> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace tollbrook::shell
