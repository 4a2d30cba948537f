/*
 * Reads JSON strictly from a text in memory and reports the first fault with its line and column.
 * One scanner, Reader, moves forward through the text and serves two ways in: parse() builds a
 * tree of Value nodes, while JsonSource fills C++ records directly by calling back through a
 * record's description. Both rely on the scanner's index, nesting depth and stored error, so a
 * false result must end the reading at once. After the outermost value, finish() has to be called
 * to refuse anything but whitespace. A finished tree can be turned back into JSON text or an
 * nlohmann value.
 */
#include "utils/strict_json.hpp"

#include "utils/json_text.hpp"
#include "utils/text_escape.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tollbrook::utils::strict_json {

// ---- descriptions ------------------------------------------------------------

std::string describe_string(std::string_view decoded) {
  return "string " + debug_quoted(decoded);
}

namespace {

// Shortest round-trip digits laid out like ryu: 1.5, 5.0, 1e20, 1e-7.
std::string format_shortest(double value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Scientific form without a precision gives the fewest digits that read back as the same double,
  // and it has an exponent for every finite value, so digits and power of ten can be split at the
  // e.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  const int exp10 = std::stoi(sci.substr(e_pos + 1));
  std::string digits;
  for (char c : mantissa) {
    if (c != '.')
      digits += c;
  }
  const int length = static_cast<int>(digits.size());
  // For 1500 the digits are "15" and exp10 is 3, so k is 2 and kk is 4: the first branch below
  // appends two zeros and gives 1500.0. For 1.5, k is -1 and kk is 1, and the second branch puts
  // the point after the first digit.
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  std::string out = sign;
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk)) + "." +
           digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // For 0.001 the digit is "1" and kk is -2, which puts two zeros after the point. 1e-5 has kk
    // -4 and is still written out as 0.00001; 1e-6 has kk -5 and takes the exponent form.
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    // The written exponent belongs to the first digit, hence kk - 1: 1e20 has kk 21, and 1.25e-9
    // in the branch below has kk -8.
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

// A whole number keeps a mark of its type in the message: 5.0 is shown as `5.0`, not as `5`, which
// would read like an integer.
std::string describe_float(double value) {
  return fmt::format("floating point `{}`", format_shortest(value));
}

std::string ParseError::display() const {
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

// ---- the scanner -------------------------------------------------------------

struct Number {
  // The kind tells which one of u, i and f holds the value. number() uses I64 for negative
  // integers alone; zero and above are U64, while a written -0 and integers that fit neither type
  // are F64.
  enum class Kind { U64, I64, F64 } kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  std::string describe() const {
    switch (kind) {
      case Kind::U64:
        return fmt::format("integer `{}`", u);
      case Kind::I64:
        return fmt::format("integer `{}`", i);
      case Kind::F64:
        return describe_float(f);
    }
    return {};
  }
};

// A cursor over the text with one method per piece of JSON grammar. Methods that can fail return
// false with the error stored, and callers pass that false up without restoring the index or the
// depth, so a Reader can't go on reading after a failure. It keeps only a view, so the text must
// outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  // The byte goes through unsigned char so that 0x80 to 0xFF stay positive and can't be confused
  // with -1, which means the end of the text.
  int peek() const { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1; }
  // Doesn't look for the end of the text, so call it only once peek() or skip_ws() has shown a
  // byte.
  void eat() { ++i_; }
  // Unlike eat(), this stays where it is at the end of the text and gives -1 again on each further
  // call.
  int next() { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_++]) : -1; }
  std::size_t index() const { return i_; }

  int skip_ws() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
        break;
      ++i_;
    }
    return peek();
  }

  // Line and column of the character ending at `end`. Positions are asked for
  // in text order while a tree is built, so the scan resumes where the last
  // one stopped (linear overall); an earlier place rescans from the start.
  Position position_of(std::size_t end) const {
    end = std::min(end, t_.size());
    if (end < scanned_) {
      scanned_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; scanned_ < end; ++scanned_) {
      if (t_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    return Position{line_, end - line_start_};
  }

  // Fault at the character about to be read.
  bool fail_here(std::string message) {
    // The limit makes an error at the end of the text point at its last byte rather than past it.
    return fail_at(std::min(i_ + 1, t_.size()), std::move(message));
  }
  // Fault at the character just read.
  bool fail_prev(std::string message) { return fail_at(i_, std::move(message)); }
  // Keeps the first error, whatever is reported after it. The result is false in either case, so
  // callers can report and return in one statement.
  bool fail_at(std::size_t end, std::string message) {
    if (!failed_) {
      failed_ = true;
      error_ = ParseError{std::move(message), position_of(end)};
    }
    return false;
  }
  bool failed() const { return failed_; }
  const ParseError& error() const { return error_; }

  // Counts one more open container, which bounds the recursion of tree(), skip_value() and the
  // record readers. Call it before eating the bracket, so that the error points at the bracket,
  // and match it with leave() once the container has been read.
  bool enter() {
    if (depth_ >= kMaxDepth)
      return fail_here("recursion limit exceeded");
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  // After the first letter has been eaten.
  bool ident(const char* rest) {
    // A wrong letter has already been consumed when it is compared, hence fail_prev. Only the word
    // itself is checked: "nullx" passes here, and the x is refused by whatever reads next.
    for (const char* p = rest; *p != '\0'; ++p) {
      const int c = next();
      if (c < 0)
        return fail_here("EOF while parsing a value");
      if (c != static_cast<unsigned char>(*p))
        return fail_prev("expected ident");
    }
    return true;
  }

  bool hex4(std::uint32_t& out) {
    // With fewer than four bytes left the index jumps to the end, so the error points at the last
    // byte of the text.
    if (i_ + 4 > t_.size()) {
      i_ = t_.size();
      return fail_prev("EOF while parsing a string");
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = next();
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return fail_prev("invalid escape");
      }
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t n = 0;
    if (!hex4(n))
      return false;
    // A low surrogate has no meaning without a high one before it, so it can't come first.
    if (n >= 0xDC00 && n <= 0xDFFF)
      return fail_prev("lone leading surrogate in hex escape");
    // Outside the surrogate range one escape is a whole code point. A high surrogate falls through
    // and needs a second escape directly after it.
    if (n < 0xD800 || n > 0xDBFF) {
      utils::append_utf8(out, n);
      return true;
    }
    for (const char expect : {'\\', 'u'}) {
      const int c = peek();
      if (c < 0)
        return fail_here("EOF while parsing a string");
      eat();
      if (c != expect)
        return fail_prev("unexpected end of hex escape");
    }
    std::uint32_t n2 = 0;
    if (!hex4(n2))
      return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF)
      return fail_prev("lone leading surrogate in hex escape");
    utils::append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // One UTF-8 sequence whose lead byte `c` (>= 0x80) was just read.
  bool utf8_tail(int c, std::string& out) {
    int extra;
    std::uint32_t cp;
    // The lead byte settles the length. 0xC0 and 0xC1 are left out because they could only start
    // overlong forms, and 0xF5 and above because they would lead past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = static_cast<std::uint32_t>(c & 0x1F);
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = static_cast<std::uint32_t>(c & 0x0F);
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = static_cast<std::uint32_t>(c & 0x07);
    } else {
      return fail_prev("invalid unicode code point");
    }
    // The lead byte has already been read, so the sequence starts one byte back.
    const std::size_t start = i_ - 1;
    for (int k = 0; k < extra; ++k) {
      const int b = peek();
      // The offending byte is not eaten, so the error points at the last byte that was still part
      // of the sequence.
      if (b < 0 || (b & 0xC0) != 0x80)
        return fail_prev("invalid unicode code point");
      eat();
      cp = (cp << 6) | static_cast<std::uint32_t>(b & 0x3F);
    }
    const std::uint32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    // Good lead and tail bytes are not enough: E0 80 80 decodes to 0, below the minimum of 0x800
    // for three bytes, and ED A0 80 decodes to the surrogate U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return fail_prev("invalid unicode code point");
    }
    out.append(t_.substr(start, i_ - start));
    return true;
  }

  // At the opening quote.
  bool string(std::string& out) {
    // The old content of out is dropped, and after a failure out may hold the part decoded so far.
    // On success it is well-formed UTF-8, since raw bytes pass utf8_tail() and escaped surrogates
    // are accepted only in pairs; append_json_string() needs that when the text is written again.
    eat();
    out.clear();
    for (;;) {
      // Fast path over plain bytes.
      std::size_t run = i_;
      while (run < t_.size()) {
        const unsigned char c = static_cast<unsigned char>(t_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
          break;
        ++run;
      }
      // Copies the whole run at once. The byte that ended it is then read below as the closing
      // quote, an escape, a control character or the start of a UTF-8 sequence.
      out.append(t_.substr(i_, run - i_));
      i_ = run;
      const int c = next();
      if (c < 0)
        return fail_here("EOF while parsing a string");
      if (c == '"')
        return true;
      if (c == '\\') {
        const int e = next();
        switch (e) {
          case -1:
            return fail_here("EOF while parsing a string");
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u':
            if (!unicode_escape(out))
              return false;
            break;
          default:
            return fail_prev("invalid escape");
        }
        continue;
      }
      if (c < 0x20)
        return fail_prev("control character (\\u0000-\\u001F) found while parsing a string");
      if (!utf8_tail(c, out))
        return false;
    }
  }

  // The index start is that of the number's first character, minus sign included, because the
  // integer digits already passed are converted again with the rest. The checks on each part
  // enforce JSON's grammar, which from_chars does not: it would accept "1." as it stands.
  bool digits_then_float(std::size_t start, bool positive, Number& out) {
    // Fraction and exponent, then the value from the whole lexeme.
    if (peek() == '.') {
      eat();
      const int c = next();
      if (c < 0)
        return fail_here("EOF while parsing a value");
      if (c < '0' || c > '9')
        return fail_prev("invalid number");
      while (peek() >= '0' && peek() <= '9')
        eat();
    }
    if (peek() == 'e' || peek() == 'E') {
      eat();
      if (peek() == '+' || peek() == '-')
        eat();
      const int c = next();
      if (c < 0)
        return fail_here("EOF while parsing a value");
      if (c < '0' || c > '9')
        return fail_prev("invalid number");
      while (peek() >= '0' && peek() <= '9')
        eat();
    }
    const std::string_view lexeme = t_.substr(start, i_ - start);
    double value = 0;
    auto res = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
      // Overflow is an error; underflow reads as zero.
      const auto e = lexeme.find_first_of("eE");
      // from_chars gives the same error code for both directions and leaves value unchanged, so
      // the choice rests on a minus sign after the e: 1e400 fails, 1e-400 becomes 0.
      const bool tiny =
          e != std::string_view::npos && e + 1 < lexeme.size() && lexeme[e + 1] == '-';
      if (!tiny)
        return fail_prev("number out of range");
      value = 0.0;
    } else if (res.ec != std::errc() || std::isinf(value)) {
      return fail_prev("number out of range");
    }
    if (!positive && value == 0.0)
      value = -0.0;
    out.kind = Number::Kind::F64;
    // The sign comes from the text, so it survives even when the value is zero: -1e-400 gives
    // -0.0.
    out.f = positive ? std::fabs(value) : -std::fabs(value);
    return true;
  }

  // At '-' or a digit.
  bool number(Number& out) {
    const std::size_t start = i_;
    bool positive = true;
    if (peek() == '-') {
      eat();
      positive = false;
    }
    const int first = next();
    if (first < 0)
      return fail_here("EOF while parsing a value");
    std::uint64_t significand = 0;
    if (first == '0') {
      // JSON allows no leading zeros: 01 fails at the 1, while 0 and 0.5 go on below.
      if (peek() >= '0' && peek() <= '9')
        return fail_here("invalid number");
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (peek() >= '0' && peek() <= '9') {
        const auto d = static_cast<std::uint64_t>(peek() - '0');
        // Tests before multiplying, so the sum can't wrap. For 18446744073709551615 the last step
        // compares 1844674407370955161 with the same number and passes; with a final 6 the limit
        // is one lower and the number becomes a float.
        if (significand > (UINT64_MAX - d) / 10) {
          // Too long for u64: read as a float, as JSON readers customarily do.
          while (peek() >= '0' && peek() <= '9')
            eat();
          return digits_then_float(start, positive, out);
        }
        significand = significand * 10 + d;
        eat();
      }
    } else {
      return fail_prev("invalid number");
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E')
      return digits_then_float(start, positive, out);
    if (positive) {
      out.kind = Number::Kind::U64;
      out.u = significand;
    } else {
      // Negating the unsigned value wraps, and the cast gives the right negative number as long as
      // it fits. For -9223372036854775808 that is exactly INT64_MIN; one further down, the result
      // turns positive. Such numbers become doubles, and so does -0, which as an integer would
      // lose its sign.
      const auto neg = static_cast<std::int64_t>(0 - significand);
      if (significand == 0 || neg >= 0) {
        out.kind = Number::Kind::F64;
        out.f = -static_cast<double>(significand);
      } else {
        out.kind = Number::Kind::I64;
        out.i = neg;
      }
    }
    return true;
  }

  // Describes (and consumes, for scalars) the value here, for an
  // invalid-type message. False when the value itself is malformed.
  bool describe_here(std::string& what, bool& consumed) {
    consumed = true;
    const int c = peek();
    switch (c) {
      case 'n':
        eat();
        if (!ident("ull"))
          return false;
        what = "null";
        return true;
      case 't':
        eat();
        if (!ident("rue"))
          return false;
        what = "boolean `true`";
        return true;
      case 'f':
        eat();
        if (!ident("alse"))
          return false;
        what = "boolean `false`";
        return true;
      case '"': {
        std::string s;
        if (!string(s))
          return false;
        what = describe_string(s);
        return true;
      }
      case '[':
        // A container is named but not read, and consumed tells the caller that the index is still
        // at its bracket.
        consumed = false;
        what = "sequence";
        return true;
      case '{':
        consumed = false;
        what = "map";
        return true;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          if (!number(n))
            return false;
          what = n.describe();
          return true;
        }
        return fail_here("expected value");
    }
  }

  bool invalid_type_here(std::string_view expected) {
    std::string what;
    bool consumed = true;
    // A value that is itself malformed takes precedence: its syntax error is already stored, and
    // no type message is made.
    if (!describe_here(what, consumed))
      return false;
    std::string message = fmt::format("invalid type: {}, expected {}", what, expected);
    // A scalar has been read by now, so the error points at its last byte: for true where a string
    // is expected, at the final e. For a list or an object it points at the opening bracket.
    return consumed ? fail_prev(std::move(message)) : fail_here(std::move(message));
  }

  // True in `more` when an element or member follows; `close` ends the container.
  bool next_item(bool& first, bool& more, char close, std::string_view container) {
    // The caller sets first to true before the first call and keeps it between calls. The closing
    // bracket is left unread for the caller or end_list() to eat. After an item only a comma or
    // that bracket is accepted; in "[1,]" the comma is eaten, the bracket follows and the result
    // is a trailing comma error.
    int c = skip_ws();
    if (c == close) {
      more = false;
      return true;
    }
    if (c == ',' && !first) {
      eat();
      c = skip_ws();
    } else if (c >= 0) {
      if (!first)
        return fail_here(fmt::format("expected `,` or `{}`", close));
      first = false;
    } else {
      return fail_here(fmt::format("EOF while parsing {}", container));
    }
    if (c == close)
      return fail_here("trailing comma");
    if (c < 0)
      return fail_here("EOF while parsing a value");
    more = true;
    return true;
  }

  bool next_element(bool& first, bool& more) { return next_item(first, more, ']', "a list"); }

  // The end of a list whose elements were read.
  bool end_list() {
    // When next_element() has reported the end, the bracket is next and the first case applies.
    // The other cases serve read_record(), which stops asking after its last field: a record of
    // two fields given [1,2,3] arrives at the second comma and fails with trailing characters.
    const int c = skip_ws();
    if (c == ']') {
      eat();
      return true;
    }
    if (c == ',') {
      eat();
      if (skip_ws() == ']')
        return fail_here("trailing comma");
      return fail_here("trailing characters");
    }
    if (c < 0)
      return fail_here("EOF while parsing a list");
    return fail_here("trailing characters");
  }

  // The next member's key, then its colon.
  bool next_key(bool& first, bool& more, std::string& key, std::size_t& key_end) {
    if (!next_item(first, more, '}', "an object"))
      return false;
    if (!more)
      return true;
    const int c = skip_ws();
    if (c != '"')
      return fail_here("key must be a string");
    if (!string(key))
      return false;
    // This is the offset just past the key's closing quote, where errors about the key are placed.
    // The colon is still unread, so a caller can refuse the key before it calls colon().
    key_end = i_;
    more = true;
    return true;
  }

  bool colon() {
    const int c = skip_ws();
    if (c == ':') {
      eat();
      return true;
    }
    if (c < 0)
      return fail_here("EOF while parsing an object");
    return fail_here("expected `:`");
  }

  // Validates and drops one value, at any depth up to the limit.
  bool skip_value() {
    const int c = skip_ws();
    switch (c) {
      case -1:
        return fail_here("EOF while parsing a value");
      case 'n':
        eat();
        return ident("ull");
      case 't':
        eat();
        return ident("rue");
      case 'f':
        eat();
        return ident("alse");
      case '"': {
        // The text is decoded and thrown away, so that bad escapes and bad UTF-8 are found in
        // skipped values too.
        std::string s;
        return string(s);
      }
      case '[': {
        if (!enter())
          return false;
        eat();
        bool first = true, more = true;
        for (;;) {
          if (!next_element(first, more))
            return false;
          if (!more)
            break;
          if (!skip_value())
            return false;
        }
        if (!end_list())
          return false;
        leave();
        return true;
      }
      case '{': {
        if (!enter())
          return false;
        eat();
        bool first = true, more = true;
        std::string key;
        std::size_t key_end = 0;
        for (;;) {
          if (!next_key(first, more, key, key_end))
            return false;
          if (!more)
            break;
          if (!colon() || !skip_value())
            return false;
        }
        eat();  // '}'
        leave();
        return true;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          return number(n);
        }
        return fail_here("expected value");
    }
  }

  // Builds one value with everything inside it, calling itself for items and members. A container
  // is collected in a local vector and out is assigned only when the value is complete, so a
  // failure leaves out as it was.
  bool tree(Value& out, const ParseOptions& options) {
    const int c = skip_ws();
    // Taken before the children are read. Asked for afterwards, the place would lie behind those
    // of the children, and position_of() would have to rescan from the start for every container.
    const Position at = position_of(std::min(i_ + 1, t_.size()));
    switch (c) {
      case -1:
        return fail_here("EOF while parsing a value");
      case 'n':
        eat();
        if (!ident("ull"))
          return false;
        out = Value::null(at);
        return true;
      case 't':
        eat();
        if (!ident("rue"))
          return false;
        out = Value::boolean(true, at);
        return true;
      case 'f':
        eat();
        if (!ident("alse"))
          return false;
        out = Value::boolean(false, at);
        return true;
      case '"': {
        std::string s;
        if (!string(s))
          return false;
        out = Value::string(std::move(s), at);
        return true;
      }
      case '[': {
        if (!enter())
          return false;
        eat();
        std::vector<Value> items;
        bool first = true, more = true;
        for (;;) {
          if (!next_element(first, more))
            return false;
          if (!more)
            break;
          Value item;
          if (!tree(item, options))
            return false;
          items.push_back(std::move(item));
        }
        if (!end_list())
          return false;
        leave();
        out = Value::array(std::move(items), at);
        return true;
      }
      case '{': {
        if (!enter())
          return false;
        eat();
        std::vector<Member> members;
        bool first = true, more = true;
        std::string key;
        std::size_t key_end = 0;
        for (;;) {
          if (!next_key(first, more, key, key_end))
            return false;
          if (!more)
            break;
          const Position key_at = position_of(key_end);
          // Each key is compared with all members before it, so the cost grows with the square of
          // an object's size. The pointer stays good through the nested tree() call, because
          // members grows only when no earlier member was found.
          Member* existing = nullptr;
          for (auto& m : members) {
            if (m.key == key)
              existing = &m;
          }
          // The refusal comes before the colon and the value are read, and it points at the
          // repeated key rather than the first one.
          if (existing != nullptr && options.duplicate_keys == DuplicateKeys::Reject) {
            return fail_at(key_end, fmt::format("duplicate key `{}`", key));
          }
          Value value;
          if (!colon() || !tree(value, options))
            return false;
          if (existing != nullptr) {
            // The later value takes the earlier member's place, and that member keeps its key
            // position: {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
            existing->value = std::move(value);
          } else {
            members.push_back(Member{key, std::move(value), key_at});
          }
        }
        // next_key() saw the closing brace but left it unread.
        eat();  // '}'
        leave();
        out = Value::object(std::move(members), at);
        return true;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number n;
          if (!number(n))
            return false;
          switch (n.kind) {
            case Number::Kind::U64:
              out = Value::unsigned_integer(n.u, at);
              break;
            case Number::Kind::I64:
              out = Value::integer(n.i, at);
              break;
            case Number::Kind::F64:
              out = Value::floating(n.f, at);
              break;
          }
          return true;
        }
        return fail_here("expected value");
    }
  }

  bool finish() {
    // An error met at the end of the text leaves nothing more to find, so without this test the
    // result would be true.
    if (failed_)
      return false;
    if (skip_ws() >= 0)
      return fail_here("trailing characters");
    return true;
  }

 private:
  std::string_view t_;
  // Index of the next byte to read; it never passes the end as long as eat() follows a successful
  // peek.
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  // How far position_of() has counted: line_ is the line reached at scanned_, and line_start_ the
  // offset of that line's first byte. The three change together, and are mutable because a const
  // lookup moves them forward.
  mutable std::size_t scanned_ = 0;
  mutable std::size_t line_ = 1;
  mutable std::size_t line_start_ = 0;
  bool failed_ = false;
  ParseError error_;
};

// ---- Value -----------------------------------------------------------------

Value Value::null(Position at) {
  // data_ keeps its default, the null alternative, so only the position needs setting.
  Value v;
  v.position_ = at;
  return v;
}
Value Value::boolean(bool b, Position at) {
  Value v;
  v.data_ = b;
  v.position_ = at;
  return v;
}
Value Value::integer(std::int64_t i, Position at) {
  // Zero and above are stored unsigned, so that each integer has one form. Equality compares the
  // stored alternatives and as_u64() looks at the unsigned one alone; both would miss a positive
  // number stored as signed.
  if (i >= 0)
    return unsigned_integer(static_cast<std::uint64_t>(i), at);
  Value v;
  v.data_ = i;
  v.position_ = at;
  return v;
}
Value Value::unsigned_integer(std::uint64_t u, Position at) {
  Value v;
  v.data_ = u;
  v.position_ = at;
  return v;
}
Value Value::floating(double d, Position at) {
  Value v;
  v.data_ = d;
  v.position_ = at;
  return v;
}
Value Value::string(std::string s, Position at) {
  Value v;
  v.data_ = std::move(s);
  v.position_ = at;
  return v;
}
Value Value::array(std::vector<Value> items, Position at) {
  Value v;
  v.data_ = std::move(items);
  v.position_ = at;
  return v;
}
Value Value::object(std::vector<Member> members, Position at) {
  Value v;
  v.data_ = std::move(members);
  v.position_ = at;
  return v;
}

Value::Kind Value::kind() const {
  // The numbers are the places of the alternatives in data_, with 2 signed and 3 unsigned.
  // Reordering those alternatives means changing this switch and the ones in describe() and
  // to_json().
  switch (data_.index()) {
    case 0:
      return Kind::Null;
    case 1:
      return Kind::Bool;
    case 2:
    case 3:
      return Kind::Integer;
    case 4:
      return Kind::Float;
    case 5:
      return Kind::String;
    case 6:
      return Kind::Array;
    default:
      return Kind::Object;
  }
}

bool Value::as_bool() const {
  // Needs a value of the matching kind, as do as_string(), items() and members(): std::get throws
  // std::bad_variant_access for any other, so check kind() first.
  return std::get<bool>(data_);
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_))
    return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
    // 9223372036854775807 still fits; one more gives an empty result, and only as_u64() can return
    // it.
    if (*u <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  // Negative integers give an empty result, and so do floats, even whole ones such as 5.0.
  if (const auto* u = std::get_if<std::uint64_t>(&data_))
    return *u;
  return std::nullopt;
}

// Takes any number and throws for the other kinds. Integers beyond 2^53 may be rounded, since a
// double can't hold them all.
double Value::as_double() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_))
    return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&data_))
    return static_cast<double>(*u);
  return std::get<double>(data_);
}

const std::string& Value::as_string() const {
  return std::get<std::string>(data_);
}
const std::vector<Value>& Value::items() const {
  return std::get<std::vector<Value>>(data_);
}
const std::vector<Member>& Value::members() const {
  return std::get<std::vector<Member>>(data_);
}

// Gives null both for a missing key and for a value that is no object, so lookups need no check of
// the kind first. The pointer leads into this value and is good only as long as it lives
// unchanged.
const Value* Value::find(std::string_view key) const {
  if (!is_object())
    return nullptr;
  for (const auto& m : members()) {
    if (m.key == key)
      return &m.value;
  }
  return nullptr;
}

// Uses the same wording as Reader::describe_here(), so type errors found in a finished tree read
// like those found while scanning. Containers are named without their content.
std::string Value::describe() const {
  switch (data_.index()) {
    case 0:
      return "null";
    case 1:
      return as_bool() ? "boolean `true`" : "boolean `false`";
    case 2:
      return fmt::format("integer `{}`", std::get<std::int64_t>(data_));
    case 3:
      return fmt::format("integer `{}`", std::get<std::uint64_t>(data_));
    case 4:
      return describe_float(std::get<double>(data_));
    case 5:
      return describe_string(as_string());
    case 6:
      return "sequence";
    default:
      return "map";
  }
}

nlohmann::ordered_json Value::to_json() const {
  switch (data_.index()) {
    case 0:
      return nullptr;
    case 1:
      return as_bool();
    case 2:
      return std::get<std::int64_t>(data_);
    case 3:
      return std::get<std::uint64_t>(data_);
    case 4:
      return std::get<double>(data_);
    case 5:
      return as_string();
    case 6: {
      auto out = nlohmann::ordered_json::array();
      for (const auto& item : items())
        out.push_back(item.to_json());
      return out;
    }
    default: {
      // The ordered type keeps members in the order of the tree; a plain nlohmann object would
      // sort them by key.
      auto out = nlohmann::ordered_json::object();
      for (const auto& m : members())
        out[m.key] = m.value.to_json();
      return out;
    }
  }
}

void append_json(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += value.as_bool() ? "true" : "false";
      return;
    case Value::Kind::Integer:
      // as_i64() comes back empty only for integers above INT64_MAX. Those are stored unsigned, so
      // reading through as_u64() in the other branch finds a value.
      if (const auto i = value.as_i64())
        append_json_number(out, *i);
      else
        append_json_number(out, *value.as_u64());
      return;
    case Value::Kind::Float:
      append_json_number(out, value.as_double());
      return;
    case Value::Kind::String:
      // The string must be well-formed UTF-8. Strings read by Reader are; whoever builds a Value
      // by hand has to see to it.
      append_json_string(out, value.as_string());
      return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first)
          out += ',';
        first = false;
        append_json(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      // The reader never leaves two members of one name, so they go in order.
      out += '{';
      bool first = true;
      for (const Member& m : value.members()) {
        if (!first)
          out += ',';
        first = false;
        append_json_string(out, m.key);
        out += ':';
        append_json(out, m.value);
      }
      out += '}';
      return;
    }
  }
}

bool Value::operator==(const Value& other) const {
  // Positions are left out, so equal content from different places compares equal. The alternative
  // counts too: 1 and 1.0 differ. Members are compared in order, so the same members in another
  // order are not equal.
  return data_ == other.data_;
}
bool Member::operator==(const Member& other) const {
  return key == other.key && value == other.value;
}

Parsed<Value> parse(std::string_view text, ParseOptions options) {
  Reader reader(text);
  Value out;
  // finish() runs only after a complete value. Whichever step fails has stored its error, which is
  // what the caller gets.
  if (!reader.tree(out, options) || !reader.finish())
    return reader.error();
  return out;
}

// ---- JsonSource ------------------------------------------------------------

JsonSource::JsonSource(std::string_view text) : reader_(new Reader(text)) {}
// The source owns its Reader, which holds a view of the text given to the constructor; that text
// has to stay in place until the last read. Strings already read are copies.
JsonSource::~JsonSource() {
  delete reader_;
}

const ParseError& JsonSource::error() const {
  return reader_->error();
}

bool JsonSource::finish() {
  return reader_->finish();
}

bool JsonSource::read_tree(Value& out) {
  // Reads a value of any shape in the midst of a typed reading, on the same cursor. The default
  // options decide how repeated keys are treated.
  return reader_->tree(out, ParseOptions{});
}

bool JsonSource::read_text(std::string& out) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c == '"')
    return r.string(out);
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  return r.invalid_type_here("a string");
}

bool JsonSource::read_bool(bool& out) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c == 't') {
    r.eat();
    // Set before the rest of the word is checked, so out means something only when the result is
    // true.
    out = true;
    return r.ident("rue");
  }
  if (c == 'f') {
    r.eat();
    out = false;
    return r.ident("alse");
  }
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  return r.invalid_type_here("a boolean");
}

bool JsonSource::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  // Anything that can't start a number is described by its type; numbers are read first, since
  // their value decides which message fits.
  if (c != '-' && (c < '0' || c > '9'))
    return r.invalid_type_here(expected);
  Number n;
  if (!r.number(n))
    return false;
  switch (n.kind) {
    case Number::Kind::U64:
      // With a max of 65535, 70000 is refused with the message: invalid value: integer `70000`,
      // expected u16.
      if (n.u > max) {
        return r.fail_prev(fmt::format("invalid value: {}, expected {}", n.describe(), expected));
      }
      out = n.u;
      return true;
    case Number::Kind::I64:
      // A negative integer has the right type and the wrong value, while any float, even 5.0 or
      // -0, is reported below as the wrong type.
      return r.fail_prev(fmt::format("invalid value: {}, expected {}", n.describe(), expected));
    case Number::Kind::F64:
      return r.fail_prev(fmt::format("invalid type: {}, expected {}", n.describe(), expected));
  }
  return false;
}

bool JsonSource::read_i64(std::int64_t& out) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9'))
    return r.invalid_type_here("i64");
  Number n;
  if (!r.number(n))
    return false;
  switch (n.kind) {
    case Number::Kind::U64:
      // Positive integers arrive unsigned, so the upper limit is checked here; I64 values are in
      // range by construction.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return r.fail_prev(fmt::format("invalid value: {}, expected i64", n.describe()));
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Number::Kind::I64:
      out = n.i;
      return true;
    case Number::Kind::F64:
      return r.fail_prev(fmt::format("invalid type: {}, expected i64", n.describe()));
  }
  return false;
}

bool JsonSource::read_f64(double& out) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9'))
    return r.invalid_type_here("f64");
  Number n;
  if (!r.number(n))
    return false;
  switch (n.kind) {
    case Number::Kind::U64:
      // Integers are accepted as well, so 5 reads as 5.0; very large ones are rounded to the
      // nearest double.
      out = static_cast<double>(n.u);
      return true;
    case Number::Kind::I64:
      out = static_cast<double>(n.i);
      return true;
    case Number::Kind::F64:
      out = n.f;
      return true;
  }
  return false;
}

bool JsonSource::fail_here(std::string message) {
  // Skipping whitespace first puts the error on the next value instead of the gap before it. An
  // error stored earlier still stays.
  reader_->skip_ws();
  return reader_->fail_here(std::move(message));
}

// Calls member once per key, with the colon eaten and the value next. The callback must read
// exactly that value and return false on failure. The key refers to a buffer that the next round
// overwrites, so a callback that keeps it must copy it. Repeated keys are all passed on.
bool JsonSource::read_members(const std::function<bool(const std::string& key)>& member) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  if (c != '{')
    return r.invalid_type_here("a map");
  if (!r.enter())
    return false;
  r.eat();
  bool first = true, more = true;
  std::string key;
  std::size_t key_end = 0;
  for (;;) {
    if (!r.next_key(first, more, key, key_end))
      return false;
    if (!more)
      break;
    if (!r.colon() || !member(key))
      return false;
  }
  r.eat();  // '}'
  r.leave();
  return true;
}

bool JsonSource::read_text_map(std::map<std::string, std::string>& out) {
  return read_members([&](const std::string& key) {
    std::string value;
    if (!read_text(value))
      return false;
    out[key] = std::move(value);  // a repeated key keeps the later value
    return true;
  });
}

bool JsonSource::read_optional(const std::function<bool()>& some) {
  Reader& r = *reader_;
  // No other JSON value starts with n, so one byte decides. For null nothing is written and some
  // is not called; any other input, the end of the text included, is left to some.
  if (r.skip_ws() == 'n') {
    r.eat();
    return r.ident("ull");
  }
  return some();
}

bool JsonSource::read_list(const std::function<bool()>& element) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  if (c != '[')
    return r.invalid_type_here("a sequence");
  if (!r.enter())
    return false;
  r.eat();
  bool first = true, more = true;
  for (;;) {
    if (!r.next_element(first, more))
      return false;
    if (!more)
      break;
    // The callback has to consume exactly one value, because next_element() then expects a comma
    // or the closing bracket.
    if (!element())
      return false;
  }
  if (!r.end_list())
    return false;
  r.leave();
  return true;
}

bool JsonSource::read_record(const schema::RecordShape& shape, void* record) {
  Reader& r = *reader_;
  const int c = r.skip_ws();
  if (c < 0)
    return r.fail_here("EOF while parsing a value");
  if (c == '[') {
    if (!r.enter())
      return false;
    r.eat();
    bool first = true, more = true;
    // Array form: the k-th element fills the k-th field. The list may stop early once the required
    // fields are filled, which works because describe_fields() puts these first.
    for (std::size_t k = 0; k < shape.fields.size(); ++k) {
      if (!r.next_element(first, more))
        return false;
      if (!more) {
        // With two required fields, [1] ends at k = 1 and fails as invalid length 1. The bracket
        // is still unread, so the error points at it.
        if (k < shape.required_count) {
          return r.fail_here(fmt::format("invalid length {}, expected {}", k, shape.length_text));
        }
        break;
      }
      if (!shape.fields[k].read(*this, record))
        return false;
    }
    if (!r.end_list())
      return false;
    r.leave();
    return true;
  }
  if (c == '{') {
    if (!r.enter())
      return false;
    r.eat();
    std::vector<bool> seen(shape.fields.size(), false);
    bool first = true, more = true;
    std::string key;
    std::size_t key_end = 0;
    for (;;) {
      if (!r.next_key(first, more, key, key_end))
        return false;
      if (!more)
        break;
      const int index = shape.find(key);
      // The value of an unknown key is dropped but still checked for syntax. Such keys are not
      // recorded in seen, so they may repeat.
      if (index < 0) {
        if (!r.colon() || !r.skip_value())
          return false;
        continue;
      }
      // Each known field may be given once; {"a":1,"a":2} fails at the second key, before its
      // value can overwrite the first.
      if (seen[static_cast<std::size_t>(index)]) {
        return r.fail_at(key_end, fmt::format("duplicate field `{}`", key));
      }
      seen[static_cast<std::size_t>(index)] = true;
      if (!r.colon() || !shape.fields[static_cast<std::size_t>(index)].read(*this, record)) {
        return false;
      }
    }
    // Runs before the brace is eaten, so the error points at the brace. The first missing field in
    // declaration order is named, whatever the order of keys in the text.
    for (std::size_t k = 0; k < shape.fields.size(); ++k) {
      if (shape.fields[k].required && !seen[k]) {
        return r.fail_here(fmt::format("missing field `{}`", shape.fields[k].key));
      }
    }
    r.eat();  // '}'
    r.leave();
    return true;
  }
  // Neither form fits, so the message names the record, as in: invalid type: null, expected struct
  // DevConfig.
  return r.invalid_type_here(shape.expected);
}

}  // namespace tollbrook::utils::strict_json
