#pragma once

// The supervisor's code names the descriptor owner as wrangler::UniqueFd.

#include "utils/unique_fd.hpp"

namespace tollbrook::wrangler {

using utils::UniqueFd;

}  // namespace tollbrook::wrangler
