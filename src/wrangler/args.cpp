/*
 * Turns the user's extra argument text into tokens and merges them with the default command line.
 * Splitting comes first, and the port, state folder, override and redaction steps all work on the
 * resulting tokens. Both merge functions share apply_tokens, which drops the defaults that the
 * user's tokens replace and reports their names; the on-port variant first strips the user's port
 * so that the default one survives. The functions keep no state between calls.
 */
#include "wrangler/args.hpp"

#include <algorithm>
#include <array>

namespace tollbrook::wrangler::args {

namespace {

// Each of these takes a value, which is why apply_tokens erases two tokens from the defaults for
// one flag.
constexpr std::array<std::string_view, 5> kOverrideFlags = {
    "--persist-to", "--port", "--inspector-port", "--ip", "--local-protocol"};

// Length of the white-space character at `pos`, or 0.
std::size_t space_at(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c == ' ' || (c >= '\t' && c <= '\r'))
    return 1;
  // substr stops at the end of the text, so a sequence cut short there does not match.
  auto starts = [&](std::string_view seq) { return s.substr(pos, seq.size()) == seq; };
  // U+0085, U+00A0
  if (starts("\xC2\x85") || starts("\xC2\xA0"))
    return 2;
  // U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  if (starts("\xE1\x9A\x80") || starts("\xE3\x80\x80") || starts("\xE2\x81\x9F"))
    return 3;
  // U+2000 to U+200A are the bytes E2 80 80 to E2 80 8A; the last bytes A8, A9 and AF give U+2028,
  // U+2029 and U+202F.
  if (pos + 2 < s.size() && c == 0xE2 && static_cast<unsigned char>(s[pos + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(s[pos + 2]);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)
      return 3;
  }
  return 0;
}

std::string redact_one(std::string_view value) {
  const auto colon = value.find(':');
  return std::string(value.substr(0, colon)) + ":[redacted]";
}

}  // namespace

std::vector<std::string> split_extra_args(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const std::size_t n = space_at(text, pos); n > 0) {
      if (!current.empty())
        tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token is
      // gathered.
      current.clear();
      pos += n;
      continue;
    }
    current += text[pos++];
  }
  if (!current.empty())
    tokens.push_back(std::move(current));
  return tokens;
}

// Leading zeros and 0 itself are accepted; a lone "+" is not, since nothing is left after it.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so `value` never exceeds 655359 and cannot overflow, however long
    // the text is.
    if (value > 65535)
      return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The first port token decides even when its value is bad: "--port x --port=80" gives none, not
// 80.
std::optional<std::uint16_t> port_from_extra_args(const std::vector<std::string>& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "--port")
      return i + 1 < tokens.size() ? parse_port(tokens[i + 1]) : std::nullopt;
    if (tokens[i].starts_with("--port="))
      return parse_port(std::string_view(tokens[i]).substr(7));
  }
  return std::nullopt;
}

// A flag with no value, either "--persist-to" as the last token or a bare "--persist-to=", is
// passed over and the search goes on.
std::filesystem::path persist_path(const std::filesystem::path& project,
                                   const std::vector<std::string>& tokens) {
  constexpr std::string_view kFlag = "--persist-to";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view value;
    if (tokens[i] == kFlag && i + 1 < tokens.size())
      value = tokens[i + 1];
    else if (tokens[i].size() > kFlag.size() + 1 && tokens[i].starts_with(kFlag) &&
             tokens[i][kFlag.size()] == '=')
      value = std::string_view(tokens[i]).substr(kFlag.size() + 1);
    else
      continue;
    if (value.starts_with('/'))
      return std::filesystem::path(value);
    // Keeps the joined path plain: "./data" gives <project>/data rather than <project>/./data.
    if (value.starts_with("./"))
      value.remove_prefix(2);
    return project / value;
  }
  return project / ".wrangler" / "state";
}

// The "=" test keeps longer names apart: "--ip=::1" names "--ip", but "--ipx" does not.
bool names_flag(const std::vector<std::string>& tokens, std::string_view flag) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
    return t == flag || (t.size() > flag.size() && t.starts_with(flag) && t[flag.size()] == '=');
  });
}

namespace {
AppliedArgs apply_tokens(std::vector<std::string> defaults,
                         const std::vector<std::string>& tokens) {
  AppliedArgs out;
  if (tokens.empty()) {
    out.args = std::move(defaults);
    return out;
  }
  for (std::string_view flag : kOverrideFlags) {
    if (!names_flag(tokens, flag))
      continue;
    // Only a flag that the defaults hold is erased and reported. With defaults "--port 8787
    // --local" and the token "--port=9000", "--port 8787" goes and `removed` gets "--port".
    auto it = std::find(defaults.begin(), defaults.end(), flag);
    if (it == defaults.end())
      continue;
    auto last = it + 1;
    // Steps over the flag's value, unless the flag is the last default.
    if (last != defaults.end())
      ++last;
    defaults.erase(it, last);
    out.removed.emplace_back(flag);
  }
  if (std::find(tokens.begin(), tokens.end(), "--remote") != tokens.end()) {
    if (auto it = std::find(defaults.begin(), defaults.end(), "--local"); it != defaults.end()) {
      defaults.erase(it);
      out.removed.emplace_back("--local");
    }
  }
  out.args = std::move(defaults);
  out.args.insert(out.args.end(), tokens.begin(), tokens.end());
  return out;
}
}  // namespace

AppliedArgs apply_extra_args(std::vector<std::string> defaults, std::string_view extra) {
  return apply_tokens(std::move(defaults), split_extra_args(extra));
}

std::vector<std::string> without_port(std::vector<std::string> tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "--port") {
      ++i;  // and its value
      continue;
    }
    if (tokens[i].starts_with("--port="))
      continue;
    out.push_back(std::move(tokens[i]));
  }
  return out;
}

// With its port stripped, the user's text cannot match "--port" in apply_tokens, so the default
// port stays on the command line.
AppliedArgs apply_extra_args_on_port(std::vector<std::string> defaults, std::string_view extra) {
  return apply_tokens(std::move(defaults), without_port(split_extra_args(extra)));
}

std::vector<std::string> redact_vars(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  bool value_next = false;
  for (const auto& t : tokens) {
    // The token after "--var" is redacted whatever it looks like, and this is tested first so that
    // it cannot be read as a flag.
    if (value_next) {
      out.push_back(redact_one(t));
      value_next = false;
    } else if (t.starts_with("--var=")) {
      out.push_back("--var=" + redact_one(std::string_view(t).substr(6)));
    } else {
      out.push_back(t);
      value_next = (t == "--var");
    }
  }
  return out;
}

// Runs of white space come back as single spaces, because the text is rebuilt from its tokens.
std::string redact_vars_text(std::string_view text) {
  std::string joined;
  for (const auto& t : redact_vars(split_extra_args(text))) {
    if (!joined.empty())
      joined += ' ';
    joined += t;
  }
  return joined;
}

}  // namespace tollbrook::wrangler::args
