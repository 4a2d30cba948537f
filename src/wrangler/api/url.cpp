#include "wrangler/api/url.hpp"

#include "utils/errors.hpp"

namespace tollbrook::wrangler::api {

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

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
