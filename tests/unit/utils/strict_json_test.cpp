// The strict JSON reader on its own: the value tree, positions, messages and
// the typed record reader over utils::schema descriptions.

#include "utils/strict_json.hpp"
#include "utils/json_text.hpp"
#include "utils/record_schema.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sj = tollbrook::utils::strict_json;
namespace schema = tollbrook::utils::schema;

namespace {

// Folds both outcomes into one string, so a table row can expect success as "ok" beside the error
// texts.
std::string parse_error(std::string_view text) {
  auto parsed = sj::parse(text);
  return parsed.ok() ? std::string("ok") : parsed.error().display();
}

struct Case {
  const char* text;
  const char* expected;  // "ok" or the error display
};

TEST(StrictJsonParse, SyntaxTable) {
  // Columns count bytes from 1, and column 0 means nothing has been read on that line yet. A fault
  // is placed at the byte that shows it: in {"a":1,"a":2} the repeated key is known at its closing
  // quote, column 10. Where the input ends early, the column is that of the last byte, so "[1"
  // gives column 2.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud83dx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"{\"a\":1 /* c */}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,\"a\":2}", "duplicate key `a` at line 1 column 10"},
      {"{\"a\": [1, {\"b\": null}], \"c\": \"\\u00e9\\ud83d\\ude00\"}", "ok"},
      {"1e-400", "ok"},
      {"18446744073709551615", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.expected) << "input: " << c.text;
  }
}

TEST(StrictJsonParse, TreeKeepsOrderKindsAndPositions) {
  auto parsed = sj::parse("{\n  \"z\": 1,\n  \"a\": 1.0,\n  \"m\": -3,\n  \"s\": \"\\u00e9\"\n}");
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  const sj::Value& v = parsed.value();
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.members().size(), 4u);
  EXPECT_EQ(v.members()[0].key, "z");
  EXPECT_EQ(v.members()[1].key, "a");
  EXPECT_TRUE(v.find("z")->is_integer());
  EXPECT_EQ(v.find("z")->as_u64(), 1u);
  EXPECT_TRUE(v.find("a")->is_float());
  EXPECT_EQ(v.find("m")->as_i64(), -3);
  // A negative integer has no unsigned reading, so the result is empty and not a wrapped value.
  EXPECT_FALSE(v.find("m")->as_u64().has_value());
  EXPECT_EQ(v.find("s")->as_string(), "\xC3\xA9");
  EXPECT_EQ(v.find("z")->position(), (sj::Position{2, 8}));
  EXPECT_EQ(v.find("a")->describe(), "floating point `1.0`");
}

TEST(StrictJsonParse, DuplicateKeysKeepLastWhenAsked) {
  // Without this option a repeated key is an error, as in the syntax table. Here the 1 is dropped
  // and two members remain.
  auto parsed = sj::parse("{\"a\":1,\"b\":2,\"a\":3}", {sj::DuplicateKeys::KeepLast});
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed.value().members().size(), 2u);
  EXPECT_EQ(parsed.value().find("a")->as_u64(), 3u);
  EXPECT_EQ(parsed.value().to_json().dump(), R"({"a":3,"b":2})");
}

TEST(StrictJsonParse, NumbersKeepTheirKindAndShortestForm) {
  // An integer can't hold negative zero, so "-0" is read as a float to keep its sign.
  EXPECT_EQ(sj::parse("-0").value().describe(), "floating point `-0.0`");
  EXPECT_EQ(sj::parse("1e20").value().describe(), "floating point `1e20`");
  EXPECT_EQ(sj::parse("1.5").value().describe(), "floating point `1.5`");
  EXPECT_EQ(sj::parse("0.0001").value().describe(), "floating point `0.0001`");
  EXPECT_EQ(sj::parse("-9223372036854775808").value().as_i64(), INT64_MIN);
  // One past the largest 64-bit unsigned value, so the number falls back to floating point; the
  // line above is the smallest signed value and still fits an integer.
  EXPECT_TRUE(sj::parse("18446744073709551616").value().is_float());
  EXPECT_EQ(sj::parse("\"a\\\"b\\n\"").value().describe(), "string \"a\\\"b\\n\"");
}

// Valid JSON for a depth of 1 or more: nested(2) is "[[]]", while nested(0) is empty text.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StrictJsonParse, DepthLimit) {
  EXPECT_EQ(parse_error(nested(128)), "ok");
  // The bracket that goes one level too deep is the one reported. The million-level case below
  // gives the same column, so parsing stops there.
  EXPECT_EQ(parse_error(nested(129)), "recursion limit exceeded at line 1 column 129");
  // Far deeper than any stack would take: still a clean error.
  EXPECT_EQ(parse_error(nested(1000000)), "recursion limit exceeded at line 1 column 129");
}

// ---- typed records -----------------------------------------------------------

struct Inner {
  std::string id;
  std::optional<std::uint32_t> count;
  bool operator==(const Inner&) const = default;
};
struct Outer {
  std::string name;
  // The 0 is just the C++ default; the field is still required in the input, and a number such as
  // 70000 is refused, not cut down to 16 bits.
  std::uint16_t port = 0;
  std::optional<bool> flag;
  // The list may be left out but not given as null, unlike flag and inner.
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  std::vector<Inner> items;
  std::optional<sj::Value> extra;
};

}  // namespace

namespace tollbrook::utils::schema {
// A specialization has to be declared before code that would instantiate the template for the same
// type. Inner therefore precedes Outer, whose inner and items fields hold it, and both precede the
// sj::read calls below.
template <>
const RecordShape& shape_of<Inner>() {
  static const RecordShape s =
      describe<Inner>("Inner", {field<&Inner::id>("id"), field<&Inner::count>("count")});
  return s;
}
template <>
const RecordShape& shape_of<Outer>() {
  // Built on the first call and then shared by reference. The field order matters: a record may
  // also be written as an array, matched by position, so ["a",1] is name then port. Moving an
  // entry would change what such arrays mean.
  static const RecordShape s =
      describe<Outer>("Outer", {field<&Outer::name>("name"), field<&Outer::port>("port"),
                                field<&Outer::flag>("flag"), field<&Outer::tags>("tags"),
                                field<&Outer::inner>("inner"), field<&Outer::items>("items"),
                                field<&Outer::extra>("extra")});
  return s;
}
}  // namespace tollbrook::utils::schema

namespace {

std::string read_outer(std::string_view text) {
  auto r = sj::read<Outer>(text);
  return r.ok() ? std::string("ok") : r.error().display();
}

TEST(StrictJsonRecords, ShapeTexts) {
  const auto& s = schema::shape_of<Outer>();
  EXPECT_EQ(s.expected, "struct Outer");
  // Counts the optional fields too. This text ends the message when an array record is too short,
  // as for ["a"] in the table below.
  EXPECT_EQ(s.length_text, "struct Outer with 7 elements");
  // Just name and port: the optionals and lists may be absent.
  EXPECT_EQ(s.required_count, 2u);
}

TEST(StrictJsonRecords, Table) {
  // The first fault in text order is reported: with a number for name and a broken list later on,
  // the type error at column 9 wins. A missing field is known only at the closing brace, so
  // {"port":1} fails at column 10. Unknown fields are skipped but must still be well-formed, and
  // an array record with too many elements is refused at the first extra one.
  const Case cases[] = {
      {R"({"name":"a","port":1})", "ok"},
      {R"({"port":1})", "missing field `name` at line 1 column 10"},
      {R"({"name":"a"})", "missing field `port` at line 1 column 12"},
      {R"({"name":"a","name":"b","port":1})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","port":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {R"({"name":"a","port":-1})",
       "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"name":"a","port":1.5})",
       "invalid type: floating point `1.5`, expected u16 at line 1 column 22"},
      {R"({"name":"a","port":"1"})",
       "invalid type: string \"1\", expected u16 at line 1 column 22"},
      {R"({"name":"a","port":1,"flag":null,"inner":null})", "ok"},
      {R"({"name":"a","port":1,"tags":null})",
       "invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"name":"a","port":1,"inner":{}})", "missing field `id` at line 1 column 31"},
      {R"({"name":"a","port":1,"inner":["x",4294967296]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 44"},
      {R"({"name":"a","port":1,"items":[["x",1,2]]})", "trailing characters at line 1 column 38"},
      {R"({"name":"a","port":1,"items":[[]]})",
       "invalid length 0, expected struct Inner with 2 elements at line 1 column 32"},
      {R"({"name":"a","port":1,"inner":"x"})",
       "invalid type: string \"x\", expected struct Inner at line 1 column 32"},
      {R"({"name":"a","port":1,"other":{"deep":[1,{"x":null}]}})", "ok"},
      {R"({"name":"a","port":1,"other":{"deep":[1,}]}})", "expected value at line 1 column 41"},
      {R"({"name":5,"port":1,"x":[})",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["a",1])", "ok"},
      {R"(["a"])", "invalid length 1, expected struct Outer with 7 elements at line 1 column 5"},
      {R"(["a",1,null,[],null,[],null,1])", "trailing characters at line 1 column 29"},
      {R"(["a",1 2])", "expected `,` or `]` at line 1 column 8"},
      {R"({"name":"a","port":1,"extra":{"any":[1,2]}})", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_outer(c.text), c.expected) << "input: " << c.text;
  }
}

TEST(StrictJsonRecords, ValuesRead) {
  auto r = sj::read<Outer>(
      R"({"name":"a","port":8787,"flag":false,"tags":["x","y"],"inner":["i"],"items":[{"id":"j","count":3}],"extra":{"k":[1]}})");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r.value().port, 8787);
  EXPECT_EQ(r.value().flag, false);
  EXPECT_EQ(r.value().tags, (std::vector<std::string>{"x", "y"}));
  // The array form stopped after the id, so count stays empty.
  EXPECT_EQ(r.value().inner, (Inner{"i", std::nullopt}));
  EXPECT_EQ(r.value().items, (std::vector<Inner>{{"j", 3}}));
  ASSERT_TRUE(r.value().extra.has_value());
  EXPECT_EQ(r.value().extra->to_json().dump(), R"({"k":[1]})");
}

TEST(StrictJsonRecords, ListsOfRecordsAtTopLevel) {
  // A list can be the top-level type, and its elements may mix the object and array forms.
  auto r = sj::read<std::vector<Inner>>(R"([{"id":"a"},["b",2]])");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r.value(), (std::vector<Inner>{{"a", std::nullopt}, {"b", 2}}));
}

TEST(StrictJsonRecords, DeepUnknownValueFailsCleanly) {
  std::string text = R"({"name":"a","port":1,"skip":)" + nested(500) + "}";
  // rfind with position 0 looks just at the start, so this is a prefix test that leaves the column
  // open. Skipping an unknown field is bound by the depth limit too.
  EXPECT_EQ(read_outer(text).rfind("recursion limit exceeded", 0), 0u) << read_outer(text);
}

}  // namespace

namespace {

TEST(StrictJsonWrite, SameTextAsTheLibrary) {
  const char* const texts[] = {
      "null",
      "true",
      "0",
      "-9223372036854775808",
      "18446744073709551615",
      "0.1",
      "-0.0",
      "1e21",
      "1.5e-300",
      "100.0",
      R"("a\"b\\c\/d\u0001\u001f\u007f\n\t")",
      R"("\u00e9\ud83d\ude00 \u2028")",
      "[]",
      "{}",
      R"([1,[2,[3,{"z":[],"a":{}}]]])",
      R"({"z":1,"a":2,"m":{"y":"x","b":[true,null]}})",
  };
  for (const char* text : texts) {
    auto value = sj::parse(text);
    ASSERT_TRUE(value.ok()) << text;
    std::string out;
    sj::append_json(out, value.value());
    // The output is not compared with the input, which may be spelled differently: \/ is read as a
    // plain slash. What counts is that the direct writer and the way through to_json and dump_json
    // agree.
    EXPECT_EQ(out, tollbrook::utils::dump_json(value.value().to_json())) << text;
  }
}

TEST(StrictJsonParse, LargeInputIsLinear) {
  std::string text = "[";
  // A newline follows each comma between objects, so object number i sits on line i + 1; the first
  // shares its line with the opening bracket.
  for (int i = 0; i < 200000; ++i)
    text += (i ? ",\n{\"k\":" : "{\"k\":") + std::to_string(i) + "}";
  text += "]";
  auto parsed = sj::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().display();
  EXPECT_EQ(parsed.value().items().size(), 200000u);
  EXPECT_EQ(parsed.value().items().back().position(), (sj::Position{200000, 1}));
  EXPECT_EQ(parsed.value().items().back().find("k")->position(), (sj::Position{200000, 6}));
}

}  // namespace
