#include "commands/env_file.hpp"

#include "commands/record_args.hpp"

#include <array>
#include <map>

namespace tollbrook::commands::env {

namespace {

// Byte length of the Unicode White_Space character starting at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d))
    return 1;
  if (c == 0xc2 && i + 1 < s.size() && (byte(i + 1) == 0x85 || byte(i + 1) == 0xa0))
    return 2;
  if (i + 2 >= s.size())
    return 0;
  const unsigned char c1 = byte(i + 1), c2 = byte(i + 2);
  if (c == 0xe1 && c1 == 0x9a && c2 == 0x80)  // U+1680
    return 3;
  if (c == 0xe2 && c1 == 0x80 &&
      (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))  // U+2000..200A, 2028, 2029, 202F
    return 3;
  if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f)  // U+205F
    return 3;
  if (c == 0xe3 && c1 == 0x80 && c2 == 0x80)  // U+3000
    return 3;
  return 0;
}

// Byte length of the White_Space character ending just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(s, end - len) == len)
      return len;
  }
  return 0;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_before(s, s.size());
    if (n == 0)
      break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_at(s, 0);
    if (n == 0)
      break;
    s.remove_prefix(n);
  }
  return trim_end(s);
}

bool has_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (space_at(s, i) != 0)
      return true;
  }
  return false;
}

// Upper-case forms of the non-ASCII characters whose upper case holds ASCII
// letters; every other non-ASCII character cannot take part in a marker.
std::string upper_for_markers(std::string_view key) {
  static const std::map<std::string_view, std::string_view> kSpecial = {
      {"\xc3\x9f", "SS"},        {"\xc5\xbf", "S"},         {"\xc4\xb1", "I"},
      {"\xef\xac\x80", "FF"},    {"\xef\xac\x81", "FI"},    {"\xef\xac\x82", "FL"},
      {"\xef\xac\x83", "FFI"},   {"\xef\xac\x84", "FFL"},   {"\xef\xac\x85", "ST"},
      {"\xef\xac\x86", "ST"},    {"\xc5\x89", "\x01N"},     {"\xc7\xb0", "J\x01"},
      {"\xe1\xba\x96", "H\x01"}, {"\xe1\xba\x97", "T\x01"}, {"\xe1\xba\x98", "W\x01"},
      {"\xe1\xba\x99", "Y\x01"}, {"\xe1\xba\x9a", "A\x01"}};
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    len = std::min(len, key.size() - i);
    if (len == 1) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    } else {
      auto it = kSpecial.find(key.substr(i, len));
      out += it == kSpecial.end() ? std::string_view("\x01") : it->second;
    }
    i += len;
  }
  return out;
}

// The first double quote at or after `from` not preceded by a backslash.
std::size_t unescaped_quote(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '"' && (i == 0 || s[i - 1] != '\\'))
      return i;
  }
  return std::string_view::npos;
}

// Inside double quotes: \" is a quote, \n and \r are line breaks.
std::string unescape_double(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next == '"' || next == 'n' || next == 'r') {
        out += next == '"' ? '"' : next == 'n' ? '\n' : '\r';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    const std::string_view inner = value.substr(1, value.size() - 2);
    return value.front() == '"' ? unescape_double(inner) : std::string(inner);
  }
  return std::string(value);
}

struct Line {
  std::string_view content;  // without its line end
  std::size_t begin;
  std::size_t end;  // after its line end
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back({text.substr(start), start, text.size()});
      break;
    }
    std::size_t content_end = nl;
    if (content_end > start && text[content_end - 1] == '\r')
      --content_end;
    lines.push_back({text.substr(start, content_end - start), start, nl + 1});
    start = nl + 1;
  }
  return lines;
}

std::string_view newline_of(std::string_view text) {
  const std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// The line end an entry's bytes finish with ("" when the file ends without one).
std::string_view line_end_of(std::string_view text, const EnvEntry& entry) {
  if (entry.end == 0 || text[entry.end - 1] != '\n')
    return "";
  return entry.end >= 2 && text[entry.end - 2] == '\r' ? "\r\n" : "\n";
}

// Unquoted values are trimmed when read, so white space at either end needs quotes too.
bool needs_quotes(std::string_view value) {
  return value.find_first_of(" \"'#\n\r") != std::string_view::npos ||
         trim(value).size() != value.size();
}

bool has_escape_look_alike(std::string_view value) {
  return value.find("\\n") != std::string_view::npos || value.find("\\r") != std::string_view::npos;
}

// The entry's line without its line end.
std::string entry_line(const EnvVariable& v) {
  std::string line = v.key + "=";
  if (!needs_quotes(v.value))
    return line + v.value;
  if (has_escape_look_alike(v.value) && v.value.find_first_of("\n\r") == std::string::npos) {
    // Inside double quotes a literal \n would read back as a line break; single
    // quotes are read as the bytes between the outer pair, quotes inside included.
    return line + "'" + v.value + "'";
  }
  line += '"';
  for (char c : v.value) {
    if (c == '"')
      line += "\\\"";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  return line + '"';
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const EnvVariable& v) {
  j = nlohmann::ordered_json{{"key", v.key}, {"value", v.value}, {"is_secret", v.is_secret}};
}

bool read_arg(const nlohmann::json& j, EnvVariable& out, std::string& reason) {
  const std::array<records::Field, 3> fields = {records::string_field("key", out.key),
                                                records::string_field("value", out.value),
                                                records::bool_field("is_secret", out.is_secret)};
  return records::read_record(j, "struct EnvVariable", fields, reason);
}

std::filesystem::path get_dev_vars_path(const std::string& project_path) {
  return std::filesystem::path(project_path) / ".dev.vars";
}

bool is_secret_key(std::string_view key) {
  static constexpr std::array<std::string_view, 6> kMarkers = {"SECRET",   "KEY",     "TOKEN",
                                                               "PASSWORD", "API_KEY", "PRIVATE"};
  const std::string upper = upper_for_markers(key);
  for (std::string_view marker : kMarkers) {
    if (upper.find(marker) != std::string::npos)
      return true;
  }
  return false;
}

std::vector<EnvEntry> parse_env_entries(std::string_view text) {
  const std::vector<Line> lines = split_lines(text);
  std::vector<EnvEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i].content);
    if (line.empty() || line.front() == '#')
      continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      continue;
    EnvEntry entry;
    entry.variable.key = std::string(trim(line.substr(0, eq)));
    const std::string_view value = trim(line.substr(eq + 1));
    entry.begin = lines[i].begin;
    entry.end = lines[i].end;

    // A double-quoted value left open runs on to the line whose first quote
    // closes it and ends that line (a PEM key, for example).
    const bool open = !value.empty() && value.front() == '"' &&
                      unescaped_quote(value, 1) == std::string_view::npos;
    std::optional<std::string> joined;
    if (open) {
      const std::string_view raw = lines[i].content;
      std::string body(raw.substr(raw.find('"', raw.find('=')) + 1));
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::string_view next = lines[j].content;
        const std::size_t close = unescaped_quote(next, 0);
        body += '\n';
        if (close == std::string_view::npos) {
          body += next;
          continue;
        }
        if (trim_end(next).size() == close + 1) {
          body += next.substr(0, close);
          joined = unescape_double(body);
          entry.end = lines[j].end;
          i = j;
        }
        break;
      }
    }
    entry.variable.value = joined ? std::move(*joined) : unquote(value);
    entry.variable.is_secret = is_secret_key(entry.variable.key);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<EnvVariable> parse_env_file(std::string_view text) {
  std::vector<EnvVariable> out;
  for (EnvEntry& entry : parse_env_entries(text))
    out.push_back(std::move(entry.variable));
  return out;
}

std::string serialize_env_file(const std::vector<EnvVariable>& variables) {
  std::string out(kDevVarsHeader);
  for (const EnvVariable& v : variables)
    out += entry_line(v) + "\n";
  return out;
}

std::optional<std::string> key_problem(std::string_view key) {
  if (key.empty())
    return "must not be empty";
  if (key.front() == '#')
    return "must not start with '#'";
  if (key.find('=') != std::string_view::npos)
    return "must not contain '='";
  if (key.find_first_of("\n\r") != std::string_view::npos)
    return "must not contain a line break";
  if (key.find('\0') != std::string_view::npos)
    return "must not contain NUL";
  if (has_space(key))
    return "must not contain whitespace";
  return std::nullopt;
}

std::optional<std::string> value_problem(std::string_view value) {
  if (value.find_first_of("\n\r") != std::string_view::npos && has_escape_look_alike(value))
    return "must not hold both a line break and a literal \\n or \\r";
  return std::nullopt;
}

std::string append_entry(std::string_view text, const EnvVariable& variable) {
  if (text.empty())
    return serialize_env_file({variable});
  const std::string_view nl = newline_of(text);
  std::string out(text);
  if (out.back() != '\n')
    out += nl;
  return out + entry_line(variable) + std::string(nl);
}

std::string replace_entry(std::string_view text, const EnvEntry& entry,
                          const EnvVariable& variable) {
  std::string out(text.substr(0, entry.begin));
  out += entry_line(variable);
  out += line_end_of(text, entry);
  out += text.substr(entry.end);
  return out;
}

std::string remove_entries(std::string_view text, const std::vector<EnvEntry>& entries) {
  std::string out;
  std::size_t at = 0;
  for (const EnvEntry& entry : entries) {
    out += text.substr(at, entry.begin - at);
    at = entry.end;
  }
  return out + std::string(text.substr(at));
}

std::string merge_entries(std::string_view text, const std::vector<EnvVariable>& variables) {
  if (text.empty())
    return serialize_env_file(variables);
  const std::vector<EnvEntry> existing = parse_env_entries(text);

  // The n-th occurrence of a key in the list takes the n-th in the file.
  std::vector<const EnvVariable*> replacement(existing.size(), nullptr);
  std::vector<const EnvVariable*> added;
  std::map<std::string, std::size_t> seen;
  for (const EnvVariable& v : variables) {
    std::size_t nth = seen[v.key]++;
    bool matched = false;
    for (std::size_t i = 0; i < existing.size(); ++i) {
      if (existing[i].variable.key == v.key && nth-- == 0) {
        replacement[i] = &v;
        matched = true;
        break;
      }
    }
    if (!matched)
      added.push_back(&v);
  }

  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < existing.size(); ++i) {
    const EnvEntry& entry = existing[i];
    out += text.substr(at, entry.begin - at);
    at = entry.end;
    if (replacement[i] == nullptr)
      continue;
    if (replacement[i]->value == entry.variable.value)
      out += text.substr(entry.begin, entry.end - entry.begin);
    else
      out += replace_entry(text.substr(0, entry.end), entry, *replacement[i]).substr(entry.begin);
  }
  out += text.substr(at);
  for (const EnvVariable* v : added)
    out = append_entry(out, *v);
  return out;
}

}  // namespace tollbrook::commands::env
