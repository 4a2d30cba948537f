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

struct Secrets {
  std::vector<Span> spans;          // password values as written
  std::vector<std::string> values;  // as written and decoded
};

void add_secret(std::string_view text, Span span, Secrets& out) {
  if (span.end <= span.begin)
    return;
  const std::string_view written = text.substr(span.begin, span.end - span.begin);
  out.spans.push_back(span);
  out.values.emplace_back(written);
  out.values.push_back(percent_decode(written));
}

// The password of user information that ends at `at`: after its first ":".
void userinfo_password(std::string_view text, std::size_t start, std::size_t at, Secrets& out) {
  const auto colon = text.substr(start, at - start).find(':');
  if (colon != std::string_view::npos)
    add_secret(text, {start + colon + 1, at}, out);
}

// The user information, taken three ways and all hidden: as the client ends
// it (the first "@" before any "/"), as a URL reader does (the last "@" of the
// authority, which ends at "/", "?" or "#"), and up to the last "@" of all, so
// a password holding "/" is hidden too.
void userinfo_passwords(std::string_view text, std::size_t start, Secrets& out) {
  const std::size_t slash = std::min(text.find('/', start), text.size());
  if (const auto at = text.find('@', start); at < slash)
    userinfo_password(text, start, at, out);
  const std::size_t authority_end = std::min(text.find_first_of("/?#", start), text.size());
  if (const auto at = text.substr(0, authority_end).rfind('@');
      at != std::string_view::npos && at >= start)
    userinfo_password(text, start, at, out);
  if (const auto at = text.rfind('@'); at != std::string_view::npos && at >= start)
    userinfo_password(text, start, at, out);
}

// `password` parameters of the query. The client's query begins at a "?"
// that depends on how it read the host, so a parameter may begin after any
// "?" or "&"; its name is percent-decoded and its value runs to the next "&"
// ("#" does not end it for the client).
void query_passwords(std::string_view text, std::size_t from, Secrets& out) {
  for (std::size_t sep = text.find_first_of("?&", from); sep != std::string_view::npos;
       sep = text.find_first_of("?&", sep + 1)) {
    const std::size_t name_begin = sep + 1;
    const std::size_t eq = text.find('=', name_begin);
    if (eq == std::string_view::npos)
      return;
    const std::string_view name = text.substr(name_begin, eq - name_begin);
    if (name.find('&') != std::string_view::npos || percent_decode(name) != "password")
      continue;
    const std::size_t end = std::min(text.find('&', eq + 1), text.size());
    add_secret(text, {eq + 1, end}, out);
  }
}

// Whether the client reads the text as a URL; it reads every other text in
// the keyword form.
bool client_reads_as_url(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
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
    std::size_t value_begin = i;
    std::size_t value_end = 0;
    std::string decoded;
    if (i < text.size() && text[i] == '\'') {
      ++i;
      while (i < text.size() && text[i] != '\'') {
        if (text[i] == '\\' && i + 1 < text.size())
          ++i;
        decoded += text[i++];
      }
      value_end = i;
      if (i < text.size())
        ++i;  // closing quote
      // A closing quote with a key right after it ends the value; the mask
      // alone would run on into that key, so the quotes stay around it.
      const bool key_follows =
          i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]));
      if (key_follows)
        ++value_begin;
      else
        value_end = i;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
        if (text[i] == '\\' && i + 1 < text.size())
          ++i;
        decoded += text[i++];
      }
      value_end = i;
    }
    if (key == "password" && value_end > value_begin) {
      out.spans.push_back({value_begin, value_end});
      out.values.emplace_back(text.substr(value_begin, value_end - value_begin));
      out.values.push_back(std::move(decoded));
    }
  }
}

Secrets find_secrets(std::string_view text) {
  Secrets out;
  if (auto start = authority_start(text)) {
    userinfo_passwords(text, *start, out);
    query_passwords(text, *start, out);
  }
  // Another scheme is not a URL to the client: it reads the keyword form.
  if (!client_reads_as_url(text))
    keyword_passwords(text, out);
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
    if (span.begin < pos) {  // overlaps the one just hidden
      pos = std::max(pos, span.end);
      continue;
    }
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
