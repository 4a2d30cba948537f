/*
 * Turns the raw bytes of a stored value into a short readable preview, and converts bytes to
 * hexadecimal and back. The preview runs through a fixed chain of tests: empty, display text, V8
 * format, then a hexadecimal dump as the last resort. A V8 value has a chain of its own, from a
 * complete decode down to a bare byte count, where a step is tried only when the one before it
 * yields nothing. The functions keep no state and return fresh strings that do not refer to the
 * input.
 */
#include "durable_objects/value_preview.hpp"

#include "durable_objects/v8_value.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <vector>

namespace tollbrook::durable_objects {

namespace {

constexpr std::size_t kTextLimit = 100;
constexpr std::size_t kBinaryBytes = 16;
constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…", after a value read in part

v8::Bytes bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Valid UTF-8 with no control character but tab, line feed and carriage return.
bool is_display_text(std::string_view value) {
  if (!utils::is_utf8(value))
    return false;
  // The bytes are valid UTF-8 by now, so whatever follows C2 is at least 80 and one upper bound is
  // enough: C2 85 is refused, C2 A9 passes.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
      return false;
    // U+0080..U+009F are C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

std::string text_preview(std::string_view value) {
  if (value.size() <= kTextLimit)
    return std::string(value);
  // value[end] is readable because the size exceeds the limit here. If a three-byte character
  // fills bytes 99 to 101, byte 100 is a continuation byte, so end drops to 99 and the character
  // is left out whole.
  std::size_t end = kTextLimit;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
    --end;
  return std::string(value.substr(0, end)) + "...";
}

// Strings whose V8 tags appear anywhere in an undecodable value.
std::vector<std::string> scan_strings(std::string_view value) {
  const v8::Bytes data = bytes_of(value);
  std::vector<std::string> found;
  std::size_t p = 0;
  while (p < data.size()) {
    const std::uint8_t tag = data[p++];
    // After a failed match p has moved by one byte only, so the scan resumes right behind it. The
    // bytes 22 02 68 69 give length 2 at offset 1 and the text "hi" at offsets 2 and 3.
    if ((tag != '"' && tag != 'c') || p >= data.size())
      continue;
    auto n = v8::decode_varint(data, p);
    if (!n || n->first == 0)
      continue;
    const std::size_t start = p + n->second;
    // Testing start first keeps the subtraction from wrapping, and comparing with the bytes left
    // avoids adding an unchecked 64-bit length to start.
    if (start > data.size() || n->first > data.size() - start)
      continue;
    const std::size_t end = start + static_cast<std::size_t>(n->first);
    const std::string_view bytes = value.substr(start, end - start);
    if (tag == '"') {
      bool printable = true;
      for (char c : bytes)
        printable = printable && c >= 0x20 && c <= 0x7E;
      if (printable)
        found.emplace_back(bytes);
    } else {
      auto text = v8::utf16le_to_utf8(bytes);
      if (text && !text->empty())
        found.push_back(std::move(*text));
    }
    // A string that fits is skipped whole, even when its text was rejected, so its contents are
    // not searched for tags.
    p = end;
  }
  return found;
}

std::string v8_preview(std::string_view value) {
  auto decoded = v8::decode_value(bytes_of(value));
  if (decoded.value)
    return decoded.value->to_json();
  // Reading stopped inside a container (a Set, a Map, a cut-off end): show
  // what was read, marked so that it is never taken for the whole value.
  if (decoded.partial)
    return decoded.partial->to_json().append(kCutMark);
  const auto found = scan_strings(value);
  if (!found.empty()) {
    std::string out = "[";
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (i > 0)
        out += ',';
      out += '"';
      for (char c : found[i]) {
        if (c == '\\' || c == '"')
          out += '\\';
        out += c;
      }
      out += '"';
    }
    return out + "]";
  }
  // Keeps the printable ASCII bytes in order and drops the rest; two or fewer give way to the byte
  // count.
  std::string residue;
  for (char c : value) {
    if (c >= 0x20 && c <= 0x7E)
      residue += c;
  }
  if (residue.size() > 2)
    return "(v8) " + residue.substr(0, kTextLimit);
  return fmt::format("(v8 serialized, {} bytes)", value.size());
}

}  // namespace

std::string format_value_preview(std::string_view value) {
  if (value.empty())
    return "(empty)";
  if (is_display_text(value))
    return text_preview(value);
  // 0xFF never occurs in valid UTF-8, so the text test above cannot claim a V8 value. Three bytes
  // are the least that hold the marker, the version and an item.
  if (value.size() >= 3 && static_cast<unsigned char>(value[0]) == 0xFF)
    return v8_preview(value);
  return "(binary) " + to_hex(value.substr(0, kBinaryBytes)) + "...";
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0xF];
  }
  return out;
}

// Both alternatives are strings, so only the index tells bytes from an error message. Empty input
// yields empty bytes.
std::variant<std::string, std::string> from_hex(std::string_view hex) {
  using Out = std::variant<std::string, std::string>;
  if (hex.size() % 2 != 0)
    return Out(std::in_place_index<kHexError>, "Odd number of digits");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.resize(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const int d = digit(hex[i]);
    if (d < 0) {
      // The character as text: a whole UTF-8 sequence when it starts one.
      std::size_t len = 1;
      const auto lead = static_cast<unsigned char>(hex[i]);
      if (lead >= 0xF0)
        len = 4;
      else if (lead >= 0xE0)
        len = 3;
      else if (lead >= 0xC0)
        len = 2;
      // i counts bytes, not characters; substr stops at the end of hex when the sequence is cut
      // short.
      const std::string shown = utils::lossy_utf8(hex.substr(i, len));
      return Out(std::in_place_index<kHexError>,
                 fmt::format("Invalid character '{}' at position {}", shown, i));
    }
    // The high digit assigns the byte and the low one is ORed into it, so they must come in this
    // order: "4a" gives 0x40, then 0x4A.
    if (i % 2 == 0)
      bytes[i / 2] = static_cast<char>(d << 4);
    else
      bytes[i / 2] = static_cast<char>(bytes[i / 2] | d);
  }
  return Out(std::in_place_index<kHexBytes>, std::move(bytes));
}

}  // namespace tollbrook::durable_objects
