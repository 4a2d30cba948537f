#include "commands/env_file.hpp"

#include "commands/record_args.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <unordered_map>

namespace tollbrook::commands::env {

namespace {

// wrangler reads .dev.vars with the `dotenv` package's parse(): its line
// expression (below) run over the text with CR LF and lone CR turned into LF,
// values trimmed, one pair of outer quotes removed, and \n and \r escapes
// expanded only when the value began with a double quote. Everything here
// mirrors that reading step for step, so the app shows what the worker gets:
//
//   /(?:^|^)\s*(?:export\s+)?([\w.-]+)(?:\s*=\s*?|:\s+?)(\s*'(?:\\'|[^'])*'|
//    \s*"(?:\\"|[^"])*"|\s*`(?:\\`|[^`])*`|[^#\r\n]+)?\s*(?:#.*)?(?:$|$)/mg
//
// The text is UTF-8; JavaScript's \s, trim() and line terminators are
// matched as the characters they stand for.

constexpr std::string_view kQuotes = "'\"`";

unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// Byte length of the line terminator (LF, U+2028, U+2029) at `i`, or 0. CR
// never reaches the reader's expression.
std::size_t terminator_at(std::string_view s, std::size_t i) {
  if (i >= s.size())
    return 0;
  if (s[i] == '\n')
    return 1;
  if (i + 2 < s.size() && byte_at(s, i) == 0xe2 && byte_at(s, i + 1) == 0x80 &&
      (byte_at(s, i + 2) == 0xa8 || byte_at(s, i + 2) == 0xa9))
    return 3;
  return 0;
}

bool ends_with_terminator(std::string_view s, std::size_t end) {
  return (end >= 1 && s[end - 1] == '\n') || (end >= 3 && terminator_at(s, end - 3) == 3);
}

// Byte length of a character JavaScript's \s matches at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  if (i >= s.size())
    return 0;
  const unsigned char c = byte_at(s, i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d))
    return 1;
  if (c == 0xc2 && i + 1 < s.size() && byte_at(s, i + 1) == 0xa0)
    return 2;
  if (i + 2 >= s.size())
    return 0;
  const unsigned char c1 = byte_at(s, i + 1), c2 = byte_at(s, i + 2);
  if (c == 0xe1 && c1 == 0x9a && c2 == 0x80)  // U+1680
    return 3;
  if (c == 0xe2 && c1 == 0x80 &&
      ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 ||
       c2 == 0xaf))  // U+2000..200A, 2028, 2029, 202F
    return 3;
  if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f)  // U+205F
    return 3;
  if (c == 0xe3 && c1 == 0x80 && c2 == 0x80)  // U+3000
    return 3;
  if (c == 0xef && c1 == 0xbb && c2 == 0xbf)  // U+FEFF
    return 3;
  return 0;
}

std::size_t space_end(std::string_view s, std::size_t i) {
  while (std::size_t n = space_at(s, i))
    i += n;
  return i;
}

bool has_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (space_at(s, i) != 0)
      return true;
  }
  return false;
}

// String.prototype.trim(): the same characters as \s.
std::string_view trim(std::string_view s) {
  s.remove_prefix(space_end(s, 0));
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = space_at(s, i);
    i += n ? n : 1;
    if (n == 0)
      end = i;
  }
  return s.substr(0, end);
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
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

// The text as the reader sees it (CR LF and lone CR as LF), with the offset
// in the original of every byte, so entries can name the bytes they came from.
struct Normalized {
  std::string text;
  std::vector<std::size_t> origin;  // text.size() + 1 offsets; empty when nothing changed
  std::size_t original(std::size_t i, std::size_t original_size) const {
    return origin.empty() ? i : i < origin.size() - 1 ? origin[i] : original_size;
  }
};

Normalized normalize(std::string_view text) {
  Normalized out;
  if (text.find('\r') == std::string_view::npos) {
    out.text = std::string(text);
    return out;
  }
  out.text.reserve(text.size());
  out.origin.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.origin.push_back(i);
    if (text[i] == '\r') {
      out.text += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      out.text += text[i];
    }
  }
  out.origin.push_back(text.size());
  return out;
}

// One match of the line expression, as offsets into the normalized text.
struct Match {
  std::size_t first;      // where `export` or the key starts
  std::size_t key_begin;  // the key is [key_begin, key_end)
  std::size_t key_end;
  std::size_t raw_begin;  // the value as matched, before trimming
  std::size_t raw_end;    // also just after the last byte the entry owns
  std::size_t end;        // where the next search starts
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Every match, in order, as the global expression's exec() loop finds them.
  std::vector<Match> matches() const {
    std::vector<Match> out;
    std::size_t from = 0;
    while (true) {
      const std::size_t p = next_line_start(from);
      if (p >= s_.size())
        break;
      const std::size_t q = space_end(s_, p);
      if (auto m = at_line_start(q)) {
        m->first = q;
        from = m->end;
        out.push_back(*m);
      } else {
        // Every line start up to q skips to the same q and fails the same way.
        from = q + 1;
      }
    }
    return out;
  }

 private:
  std::size_t next_line_start(std::size_t from) const {
    if (from == 0 || ends_with_terminator(s_, from))
      return from;
    for (std::size_t i = from; i < s_.size(); ++i) {
      if (const std::size_t n = terminator_at(s_, i))
        return i + n;
    }
    return s_.size();
  }

  std::optional<Match> at_line_start(std::size_t q) const {
    if (s_.substr(q, 6) == "export" && space_at(s_, q + 6) != 0) {
      if (auto m = at_key(space_end(s_, q + 6)))
        return m;
    }
    return at_key(q);
  }

  std::optional<Match> at_key(std::size_t k) const {
    std::size_t e = k;
    while (e < s_.size() && is_key_char(s_[e]))
      ++e;
    if (e == k)
      return std::nullopt;
    // `\s*=\s*?` or `:\s+?`; the lazy white space never grows, since an
    // empty value always lets the rest match.
    std::size_t v;
    const std::size_t f = space_end(s_, e);
    if (f < s_.size() && s_[f] == '=')
      v = f + 1;
    else if (e < s_.size() && s_[e] == ':' && space_at(s_, e + 1) != 0)
      v = e + 1 + space_at(s_, e + 1);
    else
      return std::nullopt;

    Match m{k, k, e, v, v, 0};
    const std::size_t w = space_end(s_, v);
    if (w < s_.size() && kQuotes.find(s_[w]) != std::string_view::npos) {
      if (auto close = quoted_end(w)) {
        m.raw_end = close->first;
        m.end = close->second;
        return m;
      }
    }
    if (v < s_.size() && s_[v] != '#' && s_[v] != '\n') {
      m.raw_end = v;
      while (m.raw_end < s_.size() && s_[m.raw_end] != '#' && s_[m.raw_end] != '\n')
        ++m.raw_end;
    }
    m.end = *tail(m.raw_end);  // never fails at a '#', a line end or the end
    return m;
  }

  // A quoted value opened at `w`: (end of the closing quote, end of the match).
  // The body takes any character but the quote, or the quote after a backslash;
  // backtracking tries the last possible closing quote first.
  std::optional<std::pair<std::size_t, std::size_t>> quoted_end(std::size_t w) const {
    const char quote = s_[w];
    std::vector<std::size_t> closings;
    for (std::size_t i = w + 1; i < s_.size(); ++i) {
      if (s_[i] != quote)
        continue;
      closings.push_back(i);
      if (s_[i - 1] != '\\')
        break;  // the body cannot pass an unescaped quote
    }
    for (auto it = closings.rbegin(); it != closings.rend(); ++it) {
      if (auto end = tail(*it + 1))
        return std::pair{*it + 1, *end};
    }
    return std::nullopt;
  }

  // `\s*(?:#.*)?$` from `pos`: where it ends, or none.
  std::optional<std::size_t> tail(std::size_t pos) const {
    const std::size_t t = space_end(s_, pos);
    if (t == s_.size())
      return t;
    if (s_[t] == '#') {
      std::size_t u = t;
      while (u < s_.size() && terminator_at(s_, u) == 0)
        ++u;
      return u;
    }
    std::optional<std::size_t> last;
    for (std::size_t i = pos; i < t; i += space_at(s_, i)) {
      if (terminator_at(s_, i) != 0)
        last = i;
    }
    return last;
  }

  std::string_view s_;
};

// value.replace(/^(['"`])([\s\S]*)\1$/mg, "$2"): at each line start holding a
// quote, the last same quote that ends a line closes it.
std::string strip_quotes(std::string_view v) {
  std::array<std::optional<std::size_t>, 3> last_closing;
  for (std::size_t y = 0; y < v.size(); ++y) {
    const std::size_t kind = kQuotes.find(v[y]);
    if (kind != std::string_view::npos && (y + 1 == v.size() || terminator_at(v, y + 1) != 0))
      last_closing[kind] = y;
  }
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < v.size();) {
    const std::size_t kind = kQuotes.find(v[i]);
    const bool line_start = i == 0 || ends_with_terminator(v, i);
    if (line_start && kind != std::string_view::npos && last_closing[kind] &&
        *last_closing[kind] > i) {
      const std::size_t y = *last_closing[kind];
      out.append(v.substr(copied, i - copied)).append(v.substr(i + 1, y - i - 1));
      copied = i = y + 1;
      continue;
    }
    ++i;
  }
  return out.append(v.substr(copied));
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string value_of(std::string_view raw) {
  const std::string_view trimmed = trim(raw);
  std::string value = strip_quotes(trimmed);
  if (!trimmed.empty() && trimmed.front() == '"')
    value = replace_all(replace_all(std::move(value), "\\n", "\n"), "\\r", "\r");
  return value;
}

std::string_view newline_of(std::string_view text) {
  const std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// The line end an entry's bytes finish with ("" when the file ends without one).
std::string_view line_end_of(std::string_view text, const EnvEntry& entry) {
  const std::string_view head = text.substr(0, entry.end);
  for (std::string_view end : {"\r\n", "\n", "\r", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    if (head.ends_with(end))
      return end;
  }
  return "";
}

// Whether `body` between two `quote`s reads as one value whatever follows the
// line: no quote inside ends it early, and the closing one is not escaped.
bool closes_on_its_line(std::string_view body, char quote) {
  if (!body.empty() && body.back() == '\\')
    return false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == quote && (i == 0 || body[i - 1] != '\\'))
      return false;
  }
  return true;
}

// The value as it goes after `KEY=`, quoted as it needs, or none when no
// form reads back as exactly this value.
std::optional<std::string> encoded_value(std::string_view value) {
  const auto reads_back = [&](const std::string& encoded) {
    const Normalized line = normalize("K=" + encoded);
    const std::vector<Match> found = Reader(line.text).matches();
    return found.size() == 1 && found[0].raw_end == line.text.size() &&
           value_of(std::string_view(line.text).substr(
               found[0].raw_begin, found[0].raw_end - found[0].raw_begin)) == value;
  };
  // Unquoted: an empty value would take a quoted next line as its own.
  const auto bare = [&]() -> std::optional<std::string> {
    if (value.empty() || kQuotes.find(value.front()) != std::string_view::npos)
      return std::nullopt;
    const std::string encoded(value);
    return reads_back(encoded) ? std::optional(encoded) : std::nullopt;
  };
  const auto quoted = [&](char quote) -> std::optional<std::string> {
    // Only double quotes expand \n and \r, so only they carry CR (which the
    // reader turns into LF when written as is).
    std::string body(value);
    if (quote == '"')
      body = replace_all(replace_all(std::move(body), "\n", "\\n"), "\r", "\\r");
    if (!closes_on_its_line(body, quote))
      return std::nullopt;
    std::string encoded = quote + body + quote;
    return reads_back(encoded) ? std::optional(std::move(encoded)) : std::nullopt;
  };
  const bool plain =
      !value.empty() && !has_space(value) && value.find_first_of("#'\"`") == std::string_view::npos;
  if (plain) {
    if (auto encoded = bare())
      return encoded;
  }
  for (char quote : std::string_view("\"'`")) {
    if (auto encoded = quoted(quote))
      return encoded;
  }
  return bare();
}

// The entry's line without its line end.
std::string entry_line(const EnvVariable& v) {
  // Values are checked before they reach here; a value no form carries is
  // written as double-quoted text and caught by the read-back check.
  return v.key + "=" + encoded_value(v.value).value_or("\"" + v.value + "\"");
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
  const Normalized normalized = normalize(text);
  const std::string_view s = normalized.text;
  std::vector<EnvEntry> entries;
  for (const Match& m : Reader(s).matches()) {
    EnvEntry entry;
    entry.variable.key = std::string(s.substr(m.key_begin, m.key_end - m.key_begin));
    entry.variable.value = value_of(s.substr(m.raw_begin, m.raw_end - m.raw_begin));
    entry.variable.is_secret = is_secret_key(entry.variable.key);
    // Whole lines: from the start of the line where the entry begins to the
    // end of the line holding its last byte.
    std::size_t begin = m.first;
    while (begin > 0 && !ends_with_terminator(s, begin))
      --begin;
    std::size_t end = m.raw_end;
    if (!ends_with_terminator(s, end)) {
      while (end < s.size() && terminator_at(s, end) == 0)
        ++end;
      end += terminator_at(s, end);
    }
    entry.begin = normalized.original(begin, text.size());
    entry.key_at = normalized.original(m.key_begin, text.size());
    entry.end = normalized.original(end, text.size());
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
  // wrangler reads no other key.
  if (!std::all_of(key.begin(), key.end(), is_key_char))
    return "must hold only letters, digits, '_', '.' and '-'";
  return std::nullopt;
}

std::optional<std::string> value_problem(std::string_view value) {
  if (!encoded_value(value))
    return "cannot be written so that wrangler reads it back unchanged: no form (bare, "
           "\"...\", '...' or `...`) carries it whole";
  return std::nullopt;
}

std::optional<std::string> read_back_problem(std::string_view text,
                                             const std::vector<EnvVariable>& expected) {
  const std::vector<EnvVariable> read = parse_env_file(text);
  const auto same = [](const EnvVariable& a, const EnvVariable& b) {
    return a.key == b.key && a.value == b.value;
  };
  if (std::equal(read.begin(), read.end(), expected.begin(), expected.end(), same))
    return std::nullopt;
  return "after this edit wrangler would read other entries of the file differently (a "
         "malformed line nearby); correct the file by hand first";
}

std::string append_entry(std::string_view text, const EnvVariable& variable) {
  if (text.empty())
    return serialize_env_file({variable});
  const std::string_view nl = newline_of(text);
  std::string out(text);
  if (out.back() != '\n' && out.back() != '\r')
    out += nl;
  return out + entry_line(variable) + std::string(nl);
}

namespace {

// The entry's bytes with a new value: what stood before its key (indent,
// `export`) stays, as does its line end.
void append_replaced(std::string& out, std::string_view text, const EnvEntry& entry,
                     const EnvVariable& variable) {
  out += text.substr(entry.begin, entry.key_at - entry.begin);
  out += entry_line(variable);
  out += line_end_of(text, entry);
}

}  // namespace

std::string replace_entry(std::string_view text, const EnvEntry& entry,
                          const EnvVariable& variable) {
  std::string out(text.substr(0, entry.begin));
  append_replaced(out, text, entry, variable);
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

MergedFile merge_entries(std::string_view text, const std::vector<EnvVariable>& variables) {
  if (text.empty())
    return {serialize_env_file(variables), variables};
  const std::vector<EnvEntry> existing = parse_env_entries(text);

  // The n-th occurrence of a key in the list takes the n-th in the file.
  std::unordered_map<std::string_view, std::deque<std::size_t>> occurrences;
  for (std::size_t i = 0; i < existing.size(); ++i)
    occurrences[existing[i].variable.key].push_back(i);
  std::vector<const EnvVariable*> replacement(existing.size(), nullptr);
  std::vector<const EnvVariable*> added;
  for (const EnvVariable& v : variables) {
    auto it = occurrences.find(v.key);
    if (it == occurrences.end() || it->second.empty()) {
      added.push_back(&v);
      continue;
    }
    replacement[it->second.front()] = &v;
    it->second.pop_front();
  }

  MergedFile merged;
  std::string& out = merged.text;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < existing.size(); ++i) {
    const EnvEntry& entry = existing[i];
    out += text.substr(at, entry.begin - at);
    at = entry.end;
    if (replacement[i] == nullptr)
      continue;
    merged.variables.push_back(*replacement[i]);
    if (replacement[i]->value == entry.variable.value)
      out += text.substr(entry.begin, entry.end - entry.begin);
    else
      append_replaced(out, text, entry, *replacement[i]);
  }
  out += text.substr(at);
  if (added.empty())
    return merged;
  const std::string_view nl = newline_of(text);
  if (!out.empty() && out.back() != '\n' && out.back() != '\r')
    out += nl;
  for (const EnvVariable* v : added) {
    out += entry_line(*v);
    out += nl;
    merged.variables.push_back(*v);
  }
  return merged;
}

}  // namespace tollbrook::commands::env
