#pragma once

// SipHash with one compression round and three finalisation rounds, the
// variant whose output names the wrapper folders.

#include <cstdint>
#include <string_view>

namespace tollbrook::wrangler::shadow {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0, std::uint64_t key1);

}  // namespace tollbrook::wrangler::shadow
