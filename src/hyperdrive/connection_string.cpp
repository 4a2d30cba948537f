#include "hyperdrive/connection_string.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace tollbrook::hyperdrive {

namespace {

constexpr std::string_view kMask = "****";

struct Span {
  std::size_t begin;
  std::size_t end;
};

// "scheme://" with a scheme as URLs define it.
std::optional<std::size_t> authority_start(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  if (text.substr(i, 3) != "://")
    return std::nullopt;
  return i + 3;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Where the user information of a URL-form string ends: the last "@" after
// "//". Taking the last one keeps a password holding "@", "/", "?" or "#"
// inside the masked part even where a URL reader would split it differently.
std::optional<std::size_t> userinfo_end(std::string_view text, std::size_t start) {
  const auto at = text.rfind('@');
  if (at == std::string_view::npos || at < start)
    return std::nullopt;
  return at;
}

struct Secrets {
  std::vector<Span> spans;          // password values as written, ascending
  std::vector<std::string> values;  // as written and decoded
};

void url_query_passwords(std::string_view text, std::size_t from, Secrets& out) {
  auto q = text.find('?', from);
  if (q == std::string_view::npos)
    return;
  std::size_t pos = q + 1;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("&#", pos);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view param = text.substr(pos, end - pos);
    const auto eq = param.find('=');
    if (eq != std::string_view::npos && percent_decode(param.substr(0, eq)) == "password") {
      const std::size_t begin = pos + eq + 1;
      if (end > begin) {
        out.spans.push_back({begin, end});
        out.values.emplace_back(text.substr(begin, end - begin));
        out.values.push_back(percent_decode(text.substr(begin, end - begin)));
      }
    }
    if (end >= text.size() || text[end] == '#')
      break;
    pos = end + 1;
  }
}

// The keyword form as the client reads it: key = value pairs separated by
// white space, a value either single-quoted or running to the next blank,
// backslash escaping the next character in both. A token without "=" is
// skipped so that a later password is still found.
void keyword_passwords(std::string_view text, Secrets& out) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
  };
  while (true) {
    skip_blanks();
    if (i >= text.size())
      return;
    const std::size_t key_begin = i;
    while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    const std::string_view key = text.substr(key_begin, i - key_begin);
    skip_blanks();
    if (i >= text.size() || text[i] != '=')
      continue;
    ++i;
    skip_blanks();
    const std::size_t value_begin = i;
    std::string decoded;
    if (i < text.size() && text[i] == '\'') {
      ++i;
      while (i < text.size() && text[i] != '\'') {
        if (text[i] == '\\' && i + 1 < text.size())
          ++i;
        decoded += text[i++];
      }
      if (i < text.size())
        ++i;  // closing quote
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
        if (text[i] == '\\' && i + 1 < text.size())
          ++i;
        decoded += text[i++];
      }
    }
    if (key == "password" && i > value_begin) {
      out.spans.push_back({value_begin, i});
      out.values.emplace_back(text.substr(value_begin, i - value_begin));
      out.values.push_back(std::move(decoded));
    }
  }
}

Secrets find_secrets(std::string_view text) {
  Secrets out;
  if (auto start = authority_start(text)) {
    std::size_t after_userinfo = *start;
    if (auto at = userinfo_end(text, *start)) {
      const std::string_view userinfo = text.substr(*start, *at - *start);
      const auto colon = userinfo.find(':');
      if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
        const std::size_t begin = *start + colon + 1;
        out.spans.push_back({begin, *at});
        out.values.emplace_back(text.substr(begin, *at - begin));
        out.values.push_back(percent_decode(text.substr(begin, *at - begin)));
      }
      after_userinfo = *at + 1;
    }
    url_query_passwords(text, after_userinfo, out);
  } else {
    keyword_passwords(text, out);
  }
  std::sort(out.spans.begin(), out.spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::erase_if(out.values, [](const std::string& v) { return v.empty(); });
  return out;
}

void replace_all(std::string& text, std::string_view needle, std::string_view with) {
  if (needle.empty())
    return;
  std::size_t pos = 0;
  while ((pos = text.find(needle, pos)) != std::string::npos) {
    text.replace(pos, needle.size(), with);
    pos += with.size();
  }
}

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// A one-character piece is only hidden where it stands alone, e.g. `"x"`;
// hiding every such letter would leave no message to read.
void replace_standalone(std::string& text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != c)
      continue;
    const bool left = i == 0 || !word_char(text[i - 1]);
    const bool right = i + 1 >= text.size() || !word_char(text[i + 1]);
    if (left && right) {
      text.replace(i, 1, kMask);
      i += kMask.size() - 1;
    }
  }
}

}  // namespace

std::optional<ConnectionParts> parse_connection_string(std::string_view text) {
  const auto start = authority_start(text);
  if (!start)
    return std::nullopt;
  std::size_t auth_end = text.find_first_of("/?#", *start);
  if (auth_end == std::string_view::npos)
    auth_end = text.size();
  std::string_view authority = text.substr(*start, auth_end - *start);
  ConnectionParts parts;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    parts.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos)
      parts.password = std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" outside an IPv6 literal's brackets.
  std::string_view host = authority;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (!port.empty()) {
      std::uint32_t value = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return std::nullopt;
      parts.port = static_cast<std::uint16_t>(value);
    }
  }
  if (host.empty())
    return std::nullopt;
  parts.host = std::string(host);
  if (auth_end < text.size() && text[auth_end] == '/') {
    std::size_t path_end = text.find_first_of("?#", auth_end);
    if (path_end == std::string_view::npos)
      path_end = text.size();
    std::string_view path = text.substr(auth_end, path_end - auth_end);
    while (!path.empty() && path.front() == '/')
      path.remove_prefix(1);
    parts.database = std::string(path);
  }
  return parts;
}

std::string mask_connection_string(std::string_view text) {
  const Secrets secrets = find_secrets(text);
  std::string out;
  std::size_t pos = 0;
  for (const Span& span : secrets.spans) {
    if (span.begin < pos)
      continue;
    out.append(text.substr(pos, span.begin - pos));
    out.append(kMask);
    pos = span.end;
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> connection_secrets(std::string_view text) {
  return find_secrets(text).values;
}

std::string scrub_error(std::string_view error, std::string_view connection_string) {
  std::string out(error);
  replace_all(out, connection_string, mask_connection_string(connection_string));
  std::vector<std::string> needles;
  for (const std::string& secret : connection_secrets(connection_string)) {
    needles.push_back(secret);
    // The pieces a misreading client may quote on their own.
    std::size_t pos = 0;
    while (pos <= secret.size()) {
      std::size_t end = secret.find_first_of(" \t/?#@:&='\\,", pos);
      if (end == std::string::npos)
        end = secret.size();
      if (end > pos)
        needles.push_back(secret.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  std::sort(needles.begin(), needles.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& needle : needles) {
    if (needle.size() == 1)
      replace_standalone(out, needle[0]);
    else
      replace_all(out, needle, kMask);
  }
  return out;
}

}  // namespace tollbrook::hyperdrive
