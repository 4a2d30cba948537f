#pragma once

// Reading a PostgreSQL connection string (URL form or keyword=value form) for
// display, and hiding its password wherever its text could be shown: the log,
// an error text, an answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::hyperdrive {

struct ConnectionParts {
  std::string host;
  std::uint16_t port = 5432;
  std::string database;
  std::string user;
  std::string password;  // never logged or returned
};

// The parts of a URL-form string (any scheme); none for text that is not a URL
// with a host. User name and path are kept as written (no percent-decoding).
std::optional<ConnectionParts> parse_connection_string(std::string_view text);

// The text with every password value replaced by "****": the one of the URL's
// user information, and `password` parameters of the URL query or of the
// keyword form.
std::string mask_connection_string(std::string_view text);

// Every password the text carries, as written and as the client decodes it
// (percent-escapes of the URL form, quotes and backslashes of the keyword form).
std::vector<std::string> connection_secrets(std::string_view text);

// An error text of the client made safe to show: the connection string is
// replaced by its masked form, and every password, or any piece of one the
// client may have split off while misreading the string, by "****".
std::string scrub_error(std::string_view error, std::string_view connection_string);

}  // namespace tollbrook::hyperdrive
