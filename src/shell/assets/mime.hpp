#pragma once

#include <string_view>

namespace tollbrook::shell {

// The Content-Type for a served file, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace tollbrook::shell
