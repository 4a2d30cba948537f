/*
 * Decodes the bytes that V8's serializer writes into a V8Value tree and renders that tree as
 * JSON-like text or as a short preview. decode_value checks the header and hands over to
 * parse_v8_value, where Reader::item picks a reader by tag byte and the container readers call
 * item again for their members. They advance one shared position and report through fail, which
 * keeps the first error. A failure does not discard what was read: open containers close around
 * it, and decode_value returns the result as partial, not as value. Rendering recurses over the
 * same tree through two visitors.
 */
#include "durable_objects/v8_value.hpp"

#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tollbrook::durable_objects::v8 {

namespace {

// ---- reading --------------------------------------------------------------

class Reader {
 public:
  Reader(Bytes data, std::size_t& pos, DecodeError* error) : d_(data), pos_(pos), error_(error) {}

  std::optional<V8Value> item(std::size_t depth);

 private:
  // The innermost failure is reported first and its message is kept, so the "not closed" failures
  // that the surrounding containers raise afterwards change nothing. This relies on the caller
  // passing in an error with an empty message.
  std::optional<V8Value> fail(std::string message, std::size_t at) {
    stopped_ = true;
    if (error_ != nullptr && error_->message.empty()) {
      error_->message = std::move(message);
      error_->offset = at;
    }
    return std::nullopt;
  }
  std::size_t remaining() const { return pos_ < d_.size() ? d_.size() - pos_ : 0; }

  std::optional<std::uint64_t> varint() {
    auto v = decode_varint(d_, pos_);
    if (!v)
      return std::nullopt;
    pos_ += v->second;
    return v->first;
  }
  // A declared byte length that the remaining data holds, as a size.
  std::optional<std::size_t> length(std::size_t tag_at, const char* what);
  std::optional<double> float64() {
    if (remaining() < 8)
      return std::nullopt;
    std::uint64_t bits = 0;
    // Builds the number from little-endian bytes, highest first, so the result does not depend on
    // the byte order of the host; memcpy then reinterprets the bits as a double.
    for (int i = 7; i >= 0; --i)
      bits = (bits << 8) | d_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 8;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Does no bounds check: n must have come from length, which has compared it with the remaining
  // bytes. The view points into the input and is valid no longer than it.
  std::string_view take(std::size_t n) {
    std::string_view out(reinterpret_cast<const char*>(d_.data()) + pos_, n);
    pos_ += n;
    return out;
  }

  std::optional<V8Value> latin1_string(std::size_t tag_at);
  std::optional<V8Value> utf8_string(std::size_t tag_at);
  std::optional<V8Value> two_byte_string(std::size_t tag_at);
  std::optional<V8Value> dense_array(std::size_t tag_at, std::size_t depth);
  std::optional<V8Value> sparse_array(std::size_t tag_at, std::size_t depth);
  std::optional<V8Value> object(std::size_t depth);
  // An end marker followed by `counts` varints, each consumed when readable.
  void end_marker(int counts) {
    // Steps over the marker byte itself, which the caller has already seen. The counts after it
    // are not compared with what was read.
    ++pos_;
    for (int i = 0; i < counts && pos_ < d_.size(); ++i)
      (void)varint();
  }

  Bytes d_;
  std::size_t& pos_;
  DecodeError* error_;
  // Set by the first failure. Every container around it then ends where it
  // stands, keeping the member that was cut, so what was read is always a
  // prefix of the value and nothing after the failure is taken for an item.
  bool stopped_ = false;
};

std::optional<std::size_t> Reader::length(std::size_t tag_at, const char* what) {
  const std::size_t at = pos_;
  auto n = varint();
  if (!n) {
    fail(fmt::format("unreadable length of {}", what), at);
    return std::nullopt;
  }
  // Checked before the string is allocated, so a few bytes that declare a huge length cannot cause
  // a large allocation. The comparison is made in 64 bits, before the cast to size_t.
  if (*n > remaining()) {
    fail(fmt::format("{} declares {} bytes but only {} remain", what, *n, remaining()), tag_at);
    return std::nullopt;
  }
  return static_cast<std::size_t>(*n);
}

// V8 writes one-byte strings as Latin-1: every byte is the code point.
std::optional<V8Value> Reader::latin1_string(std::size_t tag_at) {
  auto n = length(tag_at, "one-byte string");
  if (!n) {
    pos_ = std::min(pos_, d_.size());
    return std::nullopt;
  }
  const std::string_view bytes = take(*n);
  std::string text;
  text.reserve(bytes.size());
  bool ascii = true;
  for (char c : bytes)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Pure ASCII is the same in UTF-8 and is copied whole. Otherwise each byte from 0x80 up becomes
  // two: 0xE9 turns into C3 A9, so the text may outgrow the reserved size.
  if (ascii) {
    text.assign(bytes);
  } else {
    for (char c : bytes)
      utils::append_utf8(text, static_cast<unsigned char>(c));
  }
  return V8Value(std::move(text));
}

std::optional<V8Value> Reader::utf8_string(std::size_t tag_at) {
  auto n = length(tag_at, "UTF-8 string");
  if (!n)
    return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(d_.data()) + pos_, *n);
  if (!utils::is_utf8(bytes))
    return fail("UTF-8 string is not valid UTF-8", tag_at);
  pos_ += *n;
  return V8Value(std::string(bytes));
}

std::optional<V8Value> Reader::two_byte_string(std::size_t tag_at) {
  auto n = length(tag_at, "two-byte string");
  if (!n)
    return std::nullopt;
  auto text = utf16le_to_utf8(take(*n));
  if (!text)
    return fail("two-byte string holds a lone surrogate", tag_at);
  return V8Value(std::move(*text));
}

std::optional<V8Value> Reader::dense_array(std::size_t tag_at, std::size_t depth) {
  auto n = varint();
  if (!n)
    return fail("unreadable length of dense array", tag_at);
  V8Value::Array items;
  // Reserves at most kMaxReserved places whatever the count says; a larger array grows as its
  // items really arrive.
  items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*n, kMaxReserved)));
  for (std::uint64_t i = 0; i < *n; ++i) {
    auto item = this->item(depth + 1);
    if (item)
      items.push_back(std::move(*item));
    if (!item || stopped_)
      break;
  }
  if (stopped_)
    return V8Value(std::move(items));
  if (pos_ < d_.size() && d_[pos_] == '$')
    end_marker(2);
  else if (items.size() == *n)
    fail("dense array is not closed", pos_);
  return V8Value(std::move(items));
}

std::optional<V8Value> Reader::sparse_array(std::size_t tag_at, std::size_t depth) {
  auto n = varint();
  if (!n)
    return fail("unreadable length of sparse array", tag_at);
  // The slots are allocated up front, so the declared length is capped at kMaxSparseSlots. A
  // longer array is no error until an index reaches past the slots.
  std::vector<V8Value> slots(static_cast<std::size_t>(std::min<std::uint64_t>(*n, kMaxSparseSlots)),
                             V8Value(V8Value::Undefined{}));
  bool closed = false;
  while (pos_ < d_.size()) {
    if (d_[pos_] == '@') {
      end_marker(2);
      closed = true;
      break;
    }
    const std::size_t key_at = pos_;
    auto key = item(depth + 1);
    if (!key || stopped_)
      break;
    std::optional<double> index;
    // NaN fails the comparison with 0 and so ends up as no index, and a fraction is cut: 2.7
    // addresses slot 2.
    if (const auto* i = key->get<std::int64_t>(); i != nullptr && *i >= 0)
      index = static_cast<double>(*i);
    else if (const auto* d = key->get<double>(); d != nullptr && *d >= 0)
      index = std::trunc(*d);
    if (!index) {
      fail("sparse array key is not an index", key_at);
      break;
    }
    // Compared as doubles before the cast, since an index such as 1e300 does not fit in size_t and
    // converting it would be undefined.
    if (*index >= static_cast<double>(slots.size())) {
      fail(fmt::format("sparse array index {} is past its {} slots", plain_decimal(*index),
                       slots.size()),
           key_at);
      break;
    }
    auto value = item(depth + 1);
    if (value)
      slots[static_cast<std::size_t>(*index)] = std::move(*value);
    if (!value || stopped_)
      break;
  }
  if (!closed)
    fail("sparse array is not closed", pos_);
  // Holes are dropped, and so is a stored undefined: length 10 with items at 2 and 7 gives an
  // array of two, and the positions are not kept.
  V8Value::Array items;
  for (auto& slot : slots) {
    if (slot.get<V8Value::Undefined>() == nullptr)
      items.push_back(std::move(slot));
  }
  return V8Value(std::move(items));
}

std::optional<V8Value> Reader::object(std::size_t depth) {
  V8Value::Object entries;
  bool closed = false;
  while (pos_ < d_.size()) {
    if (d_[pos_] == '{') {
      end_marker(1);
      closed = true;
      break;
    }
    auto key = item(depth + 1);
    if (!key || stopped_)
      break;
    auto value = item(depth + 1);
    if (!value)
      break;
    std::string text;
    // A key that is not a string is turned into text by its preview, so the integer 5 becomes the
    // name 5. A repeated name is kept as a further entry.
    if (const auto* s = key->get<std::string>())
      text = *s;
    else
      text = key->to_preview();
    entries.emplace_back(std::move(text), std::move(*value));
    if (stopped_)
      break;
    // An object that ends exactly at the limit is still complete: with the closing marker next it
    // counts as closed. Otherwise it fails, and the entries read so far are kept.
    if (entries.size() >= kMaxObjectEntries) {
      if (pos_ < d_.size() && d_[pos_] == '{') {
        end_marker(1);
        closed = true;
      } else {
        fail(fmt::format("object holds more than {} entries", kMaxObjectEntries), pos_);
      }
      break;
    }
  }
  if (!closed)
    fail("object is not closed", pos_);
  return V8Value(std::move(entries));
}

std::optional<V8Value> Reader::item(std::size_t depth) {
  // V8 pads with zero bytes so that two-byte strings start aligned.
  while (pos_ < d_.size() && d_[pos_] == 0x00)
    ++pos_;
  if (pos_ >= d_.size())
    return fail("unexpected end of data", pos_);
  const std::size_t tag_at = pos_;
  const std::uint8_t tag = d_[pos_++];
  switch (tag) {
    case '_':
      return V8Value(V8Value::Undefined{});
    case '0':
      return V8Value(V8Value::Null{});
    case 'T':
      return V8Value(true);
    case 'F':
      return V8Value(false);
    case 'I': {
      auto v = varint();
      if (!v)
        return fail("unreadable integer", tag_at);
      // Zigzag puts the sign into the lowest bit: 4 gives 2, and 3 gives 1 XOR all ones, which is
      // -2. ~x + 1 negates without leaving unsigned arithmetic.
      const auto zigzag = static_cast<std::int64_t>((*v >> 1) ^ (~(*v & 1) + 1));
      return V8Value(zigzag);
    }
    case 'U': {
      auto v = varint();
      if (!v)
        return fail("unreadable integer", tag_at);
      return V8Value(static_cast<std::int64_t>(*v));
    }
    case 'N':
    case 'D': {
      auto v = float64();
      if (!v)
        return fail("number cut off by the end of data", tag_at);
      if (tag == 'N')
        return V8Value(*v);
      return V8Value(V8Value::Date{*v});
    }
    case '"':
      return latin1_string(tag_at);
    case 'S':
      return utf8_string(tag_at);
    case 'c':
      return two_byte_string(tag_at);
    case 'A':
    case 'a':
    case 'o':
      // depth counts the containers around this item. The limit bounds the recursion here and,
      // because the decoded tree can be no deeper, that of the renderers as well.
      if (depth >= kMaxDepth)
        return fail(fmt::format("nesting deeper than {} levels", kMaxDepth), tag_at);
      if (tag == 'A')
        return dense_array(tag_at, depth);
      if (tag == 'a')
        return sparse_array(tag_at, depth);
      return object(depth);
    default:
      return fail(fmt::format("unsupported tag 0x{:02x}", tag), tag_at);
  }
}

// ---- rendering ------------------------------------------------------------

void quote_into(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  out += '"';
}

// The longest leading part of at most `limit` bytes ending on a character boundary.
std::string_view cut_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit)
    return text;
  // Steps back while the first byte left out is a continuation byte (10xxxxxx): with a two-byte
  // character at 99 and 100 and a limit of 100, the cut falls at 99. The index is valid because
  // the text is longer than limit.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

struct DateTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second, millis;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin to 0000-03-01, so that a leap day is the last day of its year, and works in
  // eras of 400 years or 146097 days. For z = 0 this gives 719468, era 4, day 135080 of the era,
  // year 369 of it and day 306 of that year, which is month index 10 and day 1. Months count from
  // March, so index 10 is January, and the final step raises 1969 by one: 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2)
    ++y;
}

std::optional<DateTime> date_time(double ms) {
  if (std::isnan(ms))
    return std::nullopt;  // an invalid Date has no date-time
  double whole = std::trunc(ms / 1000);
  std::int64_t seconds = 0;
  // Converting a double outside the int64 range is undefined, so such values, infinities among
  // them, are clamped first; the range check below then turns them down.
  if (whole >= 9.2233720368547758e18)
    seconds = std::numeric_limits<std::int64_t>::max();
  else if (whole <= -9.2233720368547758e18)
    seconds = std::numeric_limits<std::int64_t>::min();
  else
    seconds = static_cast<std::int64_t>(whole);
  const double rest = std::fmod(ms, 1000.0);
  // For an infinite ms, fmod gives NaN, which fails this comparison, so no NaN is cast.
  const unsigned millis = rest > 0 ? static_cast<unsigned>(rest) : 0;
  // Far outside the supported years; also keeps the arithmetic below in range.
  if (seconds > 8'300'000'000'000LL || seconds < -8'400'000'000'000LL)
    return std::nullopt;
  std::int64_t days = seconds / 86400;
  std::int64_t secs = seconds % 86400;
  // Division rounds towards zero, so times before 1970 need a correction: -1 second first gives
  // day 0 and -1, then day -1 and 86399, which is 23:59:59 on 1969-12-31.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  DateTime dt{};
  civil_from_days(days, dt.year, dt.month, dt.day);
  if (dt.year < -262144 || dt.year > 262143)
    return std::nullopt;
  dt.hour = static_cast<unsigned>(secs / 3600);
  dt.minute = static_cast<unsigned>(secs / 60 % 60);
  dt.second = static_cast<unsigned>(secs % 60);
  dt.millis = millis;
  return dt;
}

std::string year_text(std::int64_t year) {
  if (year >= 0 && year <= 9999)
    return fmt::format("{:04}", year);
  // Years outside 0 to 9999 carry a sign: 12345 gives +12345 and -5 gives -0005.
  return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

std::string date_fallback(double ms) {
  if (std::isnan(ms))
    return "Date(NaN)";
  if (std::isinf(ms))
    return ms > 0 ? "Date(inf)" : "Date(-inf)";
  return "Date(" + plain_decimal(ms) + ")";
}

// Takes out NaN and the infinities first, because plain_decimal has no text for NaN and writes
// infinity as inf.
std::string number_text(double v) {
  if (std::isnan(v))
    return "NaN";
  if (std::isinf(v))
    return v > 0 ? "Infinity" : "-Infinity";
  return plain_decimal(v);
}

void json_into(std::string& out, const V8Value& value);

struct JsonVisitor {
  std::string& out;
  void operator()(const V8Value::Null&) const { out += "null"; }
  void operator()(const V8Value::Undefined&) const { out += "undefined"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(std::int64_t i) const { fmt::format_to(std::back_inserter(out), "{}", i); }
  void operator()(double d) const { out += number_text(d); }
  void operator()(const std::string& s) const { quote_into(out, s); }
  void operator()(const V8Value::Date& d) const {
    if (auto dt = date_time(d.ms)) {
      fmt::format_to(std::back_inserter(out), "\"{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z\"",
                     year_text(dt->year), dt->month, dt->day, dt->hour, dt->minute, dt->second,
                     dt->millis);
    } else {
      quote_into(out, date_fallback(d.ms));
    }
  }
  void operator()(const V8Value::Array& items) const {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0)
        out += ',';
      json_into(out, items[i]);
    }
    out += ']';
  }
  void operator()(const V8Value::Object& entries) const {
    out += '{';
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0)
        out += ',';
      quote_into(out, entries[i].first);
      out += ':';
      json_into(out, entries[i].second);
    }
    out += '}';
  }
};

void json_into(std::string& out, const V8Value& value) {
  std::visit(JsonVisitor{out}, value.data());
}

struct PreviewVisitor {
  const V8Value& self;
  std::string operator()(const std::string& s) const {
    const std::string_view cut = cut_text(s, 100);
    std::string out = "\"";
    out += cut;
    if (cut.size() < s.size())
      out += "...";
    out += '"';
    return out;
  }
  std::string operator()(const V8Value::Date& d) const {
    if (auto dt = date_time(d.ms)) {
      return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year_text(dt->year), dt->month,
                         dt->day, dt->hour, dt->minute, dt->second);
    }
    return date_fallback(d.ms);
  }
  std::string operator()(const V8Value::Array& items) const {
    std::string out = "[";
    // Up to five items are shown in full; from six on, three are shown and the rest counted, so
    // six items end in "... +3 more".
    const std::size_t shown = items.size() <= 5 ? items.size() : 3;
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0)
        out += ", ";
      out += items[i].to_preview();
    }
    if (shown < items.size())
      fmt::format_to(std::back_inserter(out), ", ... +{} more", items.size() - shown);
    return out + "]";
  }
  std::string operator()(const V8Value::Object& entries) const {
    std::string out = "{";
    const std::size_t shown = entries.size() <= 3 ? entries.size() : 2;
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0)
        out += ", ";
      out += entries[i].first + ": " + entries[i].second.to_preview();
    }
    if (shown < entries.size())
      fmt::format_to(std::back_inserter(out), "... +{} more", entries.size() - shown);
    return out + "}";
  }
  // Taken by null, undefined, booleans and numbers, whose preview equals their JSON text; the
  // overloads above win for their own types.
  template <class T>
  std::string operator()(const T&) const {
    return self.to_json();
  }
};

}  // namespace

bool V8Value::Date::operator==(const Date& other) const {
  return ms == other.ms || (std::isnan(ms) && std::isnan(other.ms));
}

bool V8Value::operator==(const V8Value& other) const {
  // NaN equals NaN here, and 0 differs from -0. Nested doubles follow the same rule, as comparing
  // containers comes back to this operator. An integer 1 and a double 1 differ, being different
  // alternatives.
  if (const auto* a = get<double>(); a != nullptr && other.get<double>() != nullptr) {
    const double b = *other.get<double>();
    return (std::isnan(*a) && std::isnan(b)) || (*a == b && std::signbit(*a) == std::signbit(b));
  }
  return data_ == other.data_;
}

std::string V8Value::to_json() const {
  std::string out;
  json_into(out, *this);
  return out;
}

std::string V8Value::to_preview() const {
  return std::visit(PreviewVisitor{*this}, data_);
}

std::string DecodeError::display() const {
  return fmt::format("{} at byte {}", message, offset);
}

// Each byte carries seven bits, lowest group first, and its top bit says that more follow: AC 02
// is 0x2C + (2 << 7) = 44 + 256 = 300. The second half of the pair is the number of bytes used,
// here 2; moving the position on is left to the caller.
std::optional<std::pair<std::uint64_t, std::size_t>> decode_varint(Bytes data, std::size_t pos) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < kMaxVarintBytes; ++k) {
    if (pos + k >= data.size())
      return std::nullopt;
    const std::uint8_t byte = data[pos + k];
    // The last byte permitted supplies just bit 63, and a continuation bit in it means the number
    // is too long.
    if (k == kMaxVarintBytes - 1) {
      if ((byte & 0x80) != 0)
        return std::nullopt;
      value |= std::uint64_t{byte & 1u} << 63;
      return std::make_pair(value, k + 1);
    }
    value |= std::uint64_t{byte & 0x7Fu} << (7 * k);
    if ((byte & 0x80) == 0)
      return std::make_pair(value, k + 1);
  }
  return std::nullopt;
}

std::optional<std::string> utf16le_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;  // a last odd byte is ignored
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    // A high surrogate needs a low one right after it: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and ++i then skips the second unit. An unpaired surrogate has no valid
    // UTF-8 form, so the whole text is refused.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units)
        return std::nullopt;
      const std::uint32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF)
        return std::nullopt;
      utils::append_utf8(text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      utils::append_utf8(text, u);
    }
  }
  return text;
}

std::optional<V8Value> parse_v8_value(Bytes data, std::size_t& pos, DecodeError* error) {
  if (pos >= data.size()) {
    if (error != nullptr && error->message.empty())
      *error = {"unexpected end of data", pos};
    return std::nullopt;
  }
  // A container cut short still comes back as a value, so a caller that must know whether it is
  // complete has to pass error and test its message.
  return Reader(data, pos, error).item(0);
}

Decoded decode_value(Bytes data) {
  Decoded out;
  if (data.size() < 3 || data[0] != 0xFF) {
    out.error = {"not a V8 serialized value", 0};
    return out;
  }
  // Skips the 0xFF mark and the version byte after it, whose value is not examined. The size check
  // above guarantees at least one byte beyond them.
  std::size_t pos = 2;
  auto value = parse_v8_value(data, pos, &out.error);
  if (value && out.error.message.empty())
    out.value = std::move(value);
  else
    out.partial = std::move(value);
  return out;
}

std::string plain_decimal(double value) {
  if (value == 0)
    return std::signbit(value) ? "-0" : "0";
  if (!std::isfinite(value))
    return value > 0 ? "inf" : "-inf";
  if (value == std::trunc(value) && std::fabs(value) < 1e15)
    return fmt::format("{}", static_cast<std::int64_t>(value));
  // Shortest round-trip digits, then laid out without an exponent.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.')
      digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars does not accept a leading plus sign.
  if (exp_text.front() == '+')
    exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  // Three layouts follow: 1.5e-07 has digits 15 and point -6 and gives 0.00000015; 1e+21 has point
  // 22 and is padded with 21 zeros; 1.2345e+02 has point 3 and gives 123.45.
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace tollbrook::durable_objects::v8
