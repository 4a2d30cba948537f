// The connection-string masker against the client's own reader (libpq's
// PQconninfoParse). For a text from which the client reads a password P:
//  - the client reads no P out of the masked text;
//  - where the text has no escapes and holds P once, the masked text does not
//    hold it at all.

#include "hyperdrive/connection_string.hpp"

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<std::string> client_password(const std::string& text) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (error != nullptr)
    PQfreemem(error);
  if (options == nullptr)
    return std::nullopt;
  std::optional<std::string> password;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && *o->val != '\0')
      password = o->val;
  }
  PQconninfoFree(options);
  return password;
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The client gets a C string: it never sees past a NUL.
  if (std::memchr(data, 0, size) != nullptr)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto password = client_password(text);
  if (!password)
    return 0;
  const std::string masked = tollbrook::hyperdrive::mask_connection_string(text);

  if (*password != "****" && client_password(masked) == password)
    std::abort();
  const bool written_as_read = text.find_first_of("%\\") == std::string::npos;
  if (written_as_read && password->find('*') == std::string::npos &&
      occurrences(text, *password) == 1 && masked.find(*password) != std::string::npos)
    std::abort();
  return 0;
}
