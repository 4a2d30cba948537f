/*
 * Escapes and checks the text that goes into request URLs. Text meant as one path segment or query
 * value has its reserved bytes escaped, so a "/" or "%" in it stays data. A path the user typed
 * keeps its "/", "?" and "%", and is searched for dot segments once escaped. Refusals come back as
 * errors in the Result, while Query gathers its parts over several calls until suffix() reads
 * them.
 */
#include "wrangler/api/url.hpp"

#include "utils/errors.hpp"

#include <algorithm>

namespace tollbrook::wrangler::api {

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The byte is unsigned, so both halves index within the 16 digits: 0xE9 gives 14 and 9, hence
  // "%E9".
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// "." or "..", with any dot written as "%2e" (URL parsers read both alike).
bool dot_segment(std::string_view segment) {
  int dots = 0;
  // Each pass takes one whole dot, one or three bytes long: ".%2E" counts 2, while "..." counts 3
  // and is an ordinary name.
  for (std::size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      i += 1;
    } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' &&
               (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      i += 3;
    } else {
      return false;
    }
  }
  return dots == 1 || dots == 2;
}

TollError bad_path(std::string_view reason) {
  return TollError(ValidationError::invalid_value("path", reason));
}
}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c))
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

// Checking the literal dots is enough here, because percent_encode turns "%2e" into "%252e".
Result<std::string> path_segment(std::string_view text, std::string_view field) {
  if (text.empty() || text == "." || text == "..") {
    return TollError(
        ValidationError::invalid_value(field, "cannot be empty, \".\" or \"..\" in a URL path"));
  }
  return percent_encode(text);
}

Result<std::string> item_path(std::string_view area, std::string_view name,
                              std::string_view name_field, std::string_view collection,
                              std::string_view key) {
  auto name_segment = path_segment(name, name_field);
  if (!name_segment)
    return name_segment.error();
  auto key_segment = path_segment(key, "key");
  if (!key_segment)
    return key_segment.error();
  return "/" + std::string(area) + "/" + *name_segment + "/" + std::string(collection) + "/" +
         *key_segment;
}

Result<std::string> relayed_path(std::string_view path) {
  if (path.empty() || path.front() != '/')
    return bad_path("must begin with \"/\"");
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Unsigned, or bytes beyond ASCII could compare as negative and be refused as control
    // characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      return bad_path("control characters are not allowed");
    if (c == '\\' || c == '#')
      return bad_path("\"\\\" and \"#\" are not allowed");
    if (c == ' ' || c > 0x7F)
      append_escaped(out, c);
    else
      out += ch;
  }
  const std::string_view route = std::string_view(out).substr(0, out.find('?'));
  // Starts at 1 to skip the leading "/". At the last segment `end` is the route's length, so
  // `start` moves past it and the loop ends.
  for (std::size_t start = 1; start <= route.size();) {
    const std::size_t end = std::min(route.find('/', start), route.size());
    if (dot_segment(route.substr(start, end - start)))
      return bad_path("\".\" and \"..\" segments are not allowed");
    start = end + 1;
  }
  return out;
}

// A present but empty value still writes "name=". The name is not escaped, so it must already suit
// a URL.
void Query::text(std::string_view name, const std::optional<std::string>& value) {
  if (!value)
    return;
  parts_ += parts_.empty() ? "" : "&";
  parts_ += name;
  parts_ += '=';
  parts_ += percent_encode(*value);
}

void Query::number(std::string_view name, std::optional<std::int64_t> value) {
  if (!value)
    return;
  parts_ += parts_.empty() ? "" : "&";
  parts_ += name;
  parts_ += '=';
  parts_ += std::to_string(*value);
}

std::string Query::suffix() const {
  return parts_.empty() ? std::string() : "?" + parts_;
}

}  // namespace tollbrook::wrangler::api
