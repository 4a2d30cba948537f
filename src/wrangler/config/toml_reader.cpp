// The TOML side of the configuration readers: toml++ parses the whole document first (so a
// syntax error anywhere is reported before any record-level fault), then the
// root table is read as a WranglerConfig through the shared descriptions.

#include "utils/json_text.hpp"
#include "utils/strict_json.hpp"
#include "wrangler/config/config.hpp"
#include "wrangler/config/schema.hpp"
#include "wrangler/config/toml_depth.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

namespace tollbrook::wrangler::config {

namespace {

namespace schema = utils::schema;
namespace sj = utils::strict_json;

// Both the pre-scan of the raw text and the walk of the parsed tree use this one value, so they
// refuse at the same level, and the message quotes it too.
constexpr std::size_t kMaxTomlDepth = utils::strict_json::kMaxDepth;

struct Span {
  std::size_t line = 0;  // 1-based; 0 = no place known
  std::size_t column = 0;
  std::size_t length = 1;
};

// Turns a toml++ region into a caret range. A region within one line, say columns 5 to 9, gives
// length 4; one that runs over several lines keeps length 1, so only its start is marked.
Span span_of(const toml::source_region& region) {
  Span span;
  if (region.begin.line == 0)
    return span;
  span.line = region.begin.line;
  span.column = region.begin.column;
  if (region.end.line == region.begin.line && region.end.column > region.begin.column) {
    span.length = region.end.column - region.begin.column;
  }
  return span;
}

// The error text: its position, the line quoted with carets under the fault, the message.
std::string render(std::string_view text, const Span& span, std::string_view message) {
  if (span.line == 0)
    return std::string(message);
  std::string_view content;
  std::size_t line = 1, start = 0;
  // The loop runs one step past the last character so that a final line without a newline is still
  // found. A line number beyond the text leaves content empty.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      if (line == span.line) {
        content = text.substr(start, i - start);
        break;
      }
      ++line;
      start = i + 1;
    }
  }
  // Lines are split at the newline only, so a CRLF file would otherwise carry its carriage return
  // into the quoted line.
  if (!content.empty() && content.back() == '\r')
    content.remove_suffix(1);
  const std::string line_number = std::to_string(span.line);
  const std::string gutter(line_number.size() + 1, ' ');
  const std::size_t column0 = span.column > 0 ? span.column - 1 : 0;
  // Carets stop at the end of the quoted line: with column 8, length 5 and a line of 10
  // characters, column0 is 7 and only 3 carets are drawn. A column past the end of the line keeps
  // its length.
  std::size_t highlight = span.length;
  if (content.size() > column0)
    highlight = std::min(highlight, content.size() - column0);
  if (highlight == 0)
    highlight = 1;
  return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}", span.line,
                     span.column, gutter, line_number, content, gutter,
                     std::string(column0 + 1, ' '), std::string(highlight, '^'), message);
}

// Names the value found, for the "invalid type" messages. The kinds are tested in turn, and what
// is left at the end is reported as a map.
std::string describe(const toml::node& node) {
  if (const auto* s = node.as_string())
    return sj::describe_string(s->get());
  if (const auto* i = node.as_integer())
    return fmt::format("integer `{}`", i->get());
  if (const auto* f = node.as_floating_point())
    return sj::describe_float(f->get());
  if (const auto* b = node.as_boolean())
    return b->get() ? "boolean `true`" : "boolean `false`";
  if (node.is_date() || node.is_time() || node.is_date_time()) {
    std::ostringstream out;
    // The visitor is instantiated for every node type, so the compile-time test limits the
    // streaming to the three date and time kinds.
    node.visit([&](const auto& v) {
      if constexpr (toml::is_date<decltype(v)> || toml::is_time<decltype(v)> ||
                    toml::is_date_time<decltype(v)>) {
        out << v;
      }
    });
    return fmt::format("datetime `{}`", out.str());
  }
  if (node.is_array())
    return "sequence";
  return "map";
}

// A table's members in document order (toml++ keeps them sorted by key).
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(
    const toml::table& table) {
  // The pairs point into the table and are valid only while it lives unchanged.
  std::vector<std::pair<const toml::key*, const toml::node*>> members;
  for (const auto& [key, node] : table)
    members.emplace_back(&key, &node);
  // A member is placed by its key, or by its value when the key has no recorded position.
  auto place = [](const auto& member) {
    const auto& region =
        member.first->source().begin.line != 0 ? member.first->source() : member.second->source();
    return std::pair<std::uint32_t, std::uint32_t>{region.begin.line, region.begin.column};
  };
  std::stable_sort(members.begin(), members.end(),
                   [&](const auto& a, const auto& b) { return place(a) < place(b); });
  return members;
}

// The schema reads only directory and binding; the rest is kept as written.
void keep_assets_settings(const toml::table& root, WranglerConfig& config) {
  // The lookup gives null both when the key is missing and when its value is not a table. An
  // assets record written as an array therefore keeps no extra settings.
  const toml::table* assets = root["assets"].as_table();
  if (!config.assets || assets == nullptr)
    return;
  for (const auto& [key, node] : in_document_order(*assets)) {
    if (*key == "directory" || *key == "binding")
      continue;
    // The value goes through JSON text and back so that dump_json can write it. The settings
    // themselves are stored in document order, but keys inside a nested table come out in toml++'s
    // sorted order.
    std::ostringstream json;
    json << toml::json_formatter(*node, toml::format_flags::none);
    // Compact, as the JSON reader keeps it.
    const auto value = nlohmann::ordered_json::parse(json.str(), nullptr, false);
    config.assets->settings.emplace_back(std::string(key->str()), utils::dump_json(value));
  }
}

// Presents a toml++ tree to the schema through a cursor, current_. The scalar readers look at the
// node under it, while the list and record readers move it to a child and then call back. A reader
// that returns false has left its message and place in message_ and span_, and the cursor may
// still be on the failing child.
class TomlSource final : public schema::ValueSource {
 public:
  explicit TomlSource(const toml::node& root) : current_(&root) {}

  bool read_text(std::string& out) override {
    if (const auto* s = current_->as_string()) {
      out = s->get();
      return true;
    }
    return invalid_type(*current_, "a string");
  }

  bool read_bool(bool& out) override {
    if (const auto* b = current_->as_boolean()) {
      out = b->get();
      return true;
    }
    return invalid_type(*current_, "a boolean");
  }

  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) override {
    if (const auto* i = current_->as_integer()) {
      const std::int64_t v = i->get();
      // The sign is tested before the cast, since -1 cast to unsigned would become the largest
      // 64-bit value. With max 65535, both -1 and 70000 are refused as an invalid value, not an
      // invalid type.
      if (v < 0 || static_cast<std::uint64_t>(v) > max) {
        return fail(*current_,
                    fmt::format("invalid value: integer `{}`, expected {}", v, expected));
      }
      out = static_cast<std::uint64_t>(v);
      return true;
    }
    return invalid_type(*current_, expected);
  }

  bool read_text_map(std::map<std::string, std::string>& out) override {
    const auto* table = current_->as_table();
    if (table == nullptr)
      return invalid_type(*current_, "a map");
    // Document order makes the first wrong value in the text the one reported. Entries read before
    // it stay in the output map.
    for (const auto& [key, node] : in_document_order(*table)) {
      const auto* s = node->as_string();
      if (s == nullptr)
        return invalid_type(*node, "a string");
      out[std::string(key->str())] = s->get();
    }
    return true;
  }

  // TOML has no null, so a value that is present is always read as the inner type.
  bool read_optional(const std::function<bool()>& some) override { return some(); }

  bool read_list(const std::function<bool()>& element) override {
    const auto* array = current_->as_array();
    if (array == nullptr)
      return invalid_type(*current_, "a sequence");
    const toml::node* saved = current_;
    for (const auto& item : *array) {
      current_ = &item;
      if (!element())
        return false;
    }
    current_ = saved;
    return true;
  }

  // Accepts a record either as a table, matched by key, or as an array, matched by position.
  bool read_record(const schema::RecordShape& shape, void* record) override {
    const toml::node* node = current_;
    if (const auto* table = node->as_table()) {
      std::vector<bool> seen(shape.fields.size(), false);
      for (const auto& [key, value] : in_document_order(*table)) {
        const int index = shape.find(key->str());
        if (index < 0)
          continue;  // unrecognised keys are skipped whole
        seen[static_cast<std::size_t>(index)] = true;
        current_ = value;
        if (!shape.fields[static_cast<std::size_t>(index)].read(*this, record))
          return false;
      }
      // Missing fields are looked for only after every present value has been read, so a bad value
      // is reported ahead of a missing field. Of several missing fields, the first in the shape's
      // order is named.
      current_ = node;
      for (std::size_t k = 0; k < shape.fields.size(); ++k) {
        if (shape.fields[k].required && !seen[k]) {
          // The root table has no place of its own to point at.
          Span span = node == root_place_ ? Span{} : span_of(node->source());
          return fail_span(span, fmt::format("missing field `{}`", shape.fields[k].key));
        }
      }
      return true;
    }
    // Element k fills field k, up to the shorter of the two lists. With two required fields and
    // one element, the first field is read and then "invalid length 1" is reported.
    if (const auto* array = node->as_array()) {
      const std::size_t given = array->size();
      for (std::size_t k = 0; k < shape.fields.size() && k < given; ++k) {
        current_ = array->get(k);
        if (!shape.fields[k].read(*this, record))
          return false;
      }
      current_ = node;
      if (given < shape.required_count) {
        return fail(*node, fmt::format("invalid length {}, expected {}", given, shape.length_text));
      }
      return true;  // surplus elements are ignored in TOML
    }
    return invalid_type(*node, shape.expected);
  }

  // The root is recognised by address, so this must be the same node the source was constructed
  // with.
  void set_root(const toml::node* root) { root_place_ = root; }
  const std::string& message() const { return message_; }
  const Span& span() const { return span_; }

 private:
  bool invalid_type(const toml::node& node, std::string_view expected) {
    return fail(node, fmt::format("invalid type: {}, expected {}", describe(node), expected));
  }
  bool fail(const toml::node& node, std::string message) {
    return fail_span(span_of(node.source()), std::move(message));
  }
  // Every failure ends here. It always returns false, so a reader can return the call directly.
  bool fail_span(Span span, std::string message) {
    span_ = span;
    message_ = std::move(message);
    return false;
  }

  // Not owned: the parsed tree must outlive this source.
  const toml::node* current_;
  const toml::node* root_place_ = nullptr;
  std::string message_;
  Span span_;
};

// A document nested deeper than the JSON limit is refused here, walked
// without recursion, before any record is read. The pre-scan has already kept
// what the parser cannot survive from reaching it; this is the exact rule.
const toml::node* too_deep(const toml::table& root) {
  // Each entry pairs a node with its level, the root being 1. Only tables and arrays are pushed,
  // so scalars add no level, and a container exactly at the limit is accepted. The last one pushed
  // is visited first, so with several offenders the one returned need not be the first in the
  // text.
  std::vector<std::pair<const toml::node*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxTomlDepth)
      return node;
    if (const auto* table = node->as_table()) {
      for (const auto& [key, child] : *table) {
        if (child.is_table() || child.is_array())
          stack.emplace_back(&child, depth + 1);
      }
    } else if (const auto* array = node->as_array()) {
      for (const auto& child : *array) {
        if (child.is_table() || child.is_array())
          stack.emplace_back(&child, depth + 1);
      }
    }
  }
  return nullptr;
}

std::string nesting_message() {
  return fmt::format("nesting deeper than {} levels", kMaxTomlDepth);
}

}  // namespace

Result<WranglerConfig> WranglerConfig::from_toml_text(std::string_view text) {
  // This must come before the parse, whose recursion could overflow the stack on such text, and a
  // stack overflow cannot be caught as an exception.
  if (const auto fault = find_excess_toml_depth(text, kMaxTomlDepth))
    return TollError::custom(render(text, Span{fault->line, fault->column, 1}, nesting_message()));
  toml::table root;
  // The parse error is caught first because it carries a position to quote; any other exception
  // gives only its text.
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return TollError::custom(render(text, span_of(e.source()), e.description()));
  } catch (const std::exception& e) {
    return TollError::custom(e.what());
  }
  if (const toml::node* deep = too_deep(root)) {
    return TollError::custom(render(text, span_of(deep->source()), nesting_message()));
  }
  WranglerConfig config;
  TomlSource source(root);
  source.set_root(&root);
  if (!schema::read_value(source, config)) {
    return TollError::custom(render(text, source.span(), source.message()));
  }
  // Runs after the schema read because it adds to config.assets, which that read fills in.
  keep_assets_settings(root, config);
  return config;
}

}  // namespace tollbrook::wrangler::config
