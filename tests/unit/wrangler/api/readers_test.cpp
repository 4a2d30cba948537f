/*
 * Feeds literal reply bodies through read_envelope<T> and checks the D1, KV and R2 records that
 * come out, then checks the JSON text those records are written back as. Accepted bodies are taken
 * apart through the typed value; refused ones go through failure<T>, which turns the outcome into
 * one string. A refusal with a known text is compared for equality, while other refusals just have
 * to differ from "<read>". The tests share no state, so they can run in any order.
 */
#include "wrangler/api/readers.hpp"

#include <gtest/gtest.h>

namespace tollbrook::wrangler::api {
namespace {

// Folds a read into one string: the error message when the body is refused, the marker "<read>"
// when it is accepted. Comparing for inequality with the marker therefore means "refused, whatever
// the reason". T has to be named at the call, because it cannot be deduced from the body.
template <class T>
std::string failure(std::string_view body) {
  auto read = read_envelope<T>(body);
  return read.ok() ? "<read>" : read.error().message;
}

// The reader reports which members were there and leaves it to the caller to judge whether they
// fit together. A reply may say success and still carry an error, or say failure without data, and
// it is read all the same.
TEST(Envelope, ReadsPresenceWithoutTestingAgreement) {
  auto only_success = read_envelope<KvListResult>(R"({"success":true})");
  ASSERT_TRUE(only_success.ok());
  EXPECT_TRUE(only_success.value().success);
  EXPECT_FALSE(only_success.value().data);
  EXPECT_FALSE(only_success.value().error);

  // The unknown key "extra" is skipped with its nested values, and an error next to success:true
  // is kept, not treated as a conflict.
  auto both = read_envelope<std::vector<std::string>>(
      R"({"success":true,"error":"x","data":["a"],"extra":{"n":[1,{"m":2}]}})");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(*both.value().error, "x");
  EXPECT_EQ(*both.value().data, std::vector<std::string>{"a"});

  // A null data member reads as no data, so the columns and rows that D1QueryResult otherwise
  // demands are not asked for here.
  auto null_data = read_envelope<D1QueryResult>(R"({"success":false,"error":"e","data":null})");
  ASSERT_TRUE(null_data.ok());
  EXPECT_FALSE(null_data.value().data);
}

TEST(Envelope, RefusesMalformedReplies) {
  struct Case {
    std::string body;
    std::string message;  // empty: any failure
  };
  // Keys are matched with their case, flags are not coerced from "true" or 1, and text after the
  // closing brace is refused. The second duplicate case shows that a null still counts as the
  // first occurrence of its key.
  const Case cases[] = {
      {"", ""},
      {"not json", ""},
      {R"({"success":true} x)", ""},
      {R"({"data":null})", "missing field `success`"},
      {R"({"Success":true})", "missing field `success`"},
      {R"({"success":"true"})", ""},
      {R"({"success":1})", ""},
      {R"({"success":null})", ""},
      {R"({"success":true,"error":5})", ""},
      {R"({"success":true,"error":{}})", ""},
      {R"({"success":true,"success":true})", "duplicate field `success`"},
      {R"({"success":true,"data":null,"data":["a"]})", "duplicate field `data`"},
      {R"({"success":true,"data":[null]})", ""},
  };
  for (const auto& c : cases) {
    // With a list of strings as payload, "data":["a"] would be valid, so the duplicate case fails
    // for the repeated key and the [null] case for its element.
    const std::string message = failure<std::vector<std::string>>(c.body);
    // Checked before the message so that cases without an expected text still assert something.
    EXPECT_NE(message, "<read>") << c.body;
    if (!c.message.empty())
      EXPECT_EQ(message, c.message) << c.body;
  }
}

TEST(D1Reader, ColumnsRowsAndMeta) {
  auto read = read_envelope<D1QueryResult>(
      R"({"success":true,"data":{"columns":["a","b","c"],"rows":[[1,"x",null]],)"
      R"("meta":{"duration":0.5,"changes":2,"last_row_id":-3,"rows_read":4,"rows_written":5}}})");
  ASSERT_TRUE(read.ok()) << read.error().display();
  const D1QueryResult& d = *read.value().data;
  // These two sizes are asserted, not merely expected, because the indexing below would run out of
  // range on a shorter result.
  ASSERT_EQ(d.rows.size(), 1u);
  ASSERT_EQ(d.rows[0].size(), 3u);
  // A null cell stays in the row as a JSON null. Dropping it would shift later cells away from
  // their columns; here index 2 belongs to "c".
  EXPECT_TRUE(d.rows[0][2].is_null());
  EXPECT_EQ(*d.meta->last_row_id, -3);
  EXPECT_EQ(*d.meta->duration, 0.5);

  // duration is a floating-point field and takes the integer 3 as 3.0. The reverse does not hold:
  // an integer field such as changes refuses 12.0 further down.
  auto integral_duration =
      read_envelope<D1QueryResult>(R"({"success":true,"data":{"columns":[],"rows":[],)"
                                   R"("meta":{"duration":3,"changes":null}}})");
  ASSERT_TRUE(integral_duration.ok());
  EXPECT_EQ(*integral_duration.value().data->meta->duration, 3.0);
  EXPECT_FALSE(integral_duration.value().data->meta->changes);

  // Both required members are absent from {}, and columns is the one named; rows is named once
  // columns is there.
  EXPECT_EQ(failure<D1QueryResult>(R"({"success":true,"data":{}})"), "missing field `columns`");
  EXPECT_EQ(failure<D1QueryResult>(R"({"success":true,"data":{"columns":[]}})"),
            "missing field `rows`");
  EXPECT_NE(failure<D1QueryResult>(R"({"success":true,"data":{"columns":[],"rows":[{"a":1}]}})"),
            "<read>");
  EXPECT_NE(failure<D1QueryResult>(
                R"({"success":true,"data":{"columns":[],"rows":[],"meta":{"changes":12.0}}})"),
            "<read>");
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold, so the count is
  // refused instead of wrapping to a negative number.
  EXPECT_NE(
      failure<D1QueryResult>(
          R"({"success":true,"data":{"columns":[],"rows":[],"meta":{"rows_read":9223372036854775808}}})"),
      "<read>");
  EXPECT_EQ(
      failure<D1QueryResult>(
          R"({"success":true,"data":{"columns":[],"rows":[],"meta":{"changes":1,"changes":2}}})"),
      "duplicate field `changes`");
}

TEST(KvReader, KeysValuesAndRequiredFields) {
  // The two keys differ in their optional members: the first has an expiration and object
  // metadata, the second has null metadata, which reads as absent.
  auto list = read_envelope<KvListResult>(
      R"({"success":true,"data":{"keys":[{"name":"a","expiration":12,"metadata":{"x":[1]}},)"
      R"({"name":"b","metadata":null}],"list_complete":false,"cursor":"c1"}})");
  ASSERT_TRUE(list.ok()) << list.error().display();
  const KvListResult& page = *list.value().data;
  ASSERT_EQ(page.keys.size(), 2u);
  EXPECT_EQ(*page.keys[0].expiration, 12);
  EXPECT_TRUE(page.keys[0].metadata->is_object());
  EXPECT_FALSE(page.keys[1].metadata);
  EXPECT_EQ(*page.cursor, "c1");

  EXPECT_EQ(failure<KvListResult>(R"({"success":true,"data":{}})"), "missing field `keys`");
  EXPECT_EQ(failure<KvListResult>(R"({"success":true,"data":{"keys":[]}})"),
            "missing field `list_complete`");
  // list_complete is present here, so the missing field reported comes from the empty key entry
  // inside the list.
  EXPECT_EQ(failure<KvListResult>(R"({"success":true,"data":{"keys":[{}],"list_complete":true}})"),
            "missing field `name`");
  EXPECT_NE(
      failure<KvListResult>(
          R"({"success":true,"data":{"keys":[{"name":"a","expiration":12.0}],"list_complete":true}})"),
      "<read>");

  // A stored value may be of different JSON kinds. Each string is spliced into the body as raw
  // JSON, which is why the text "t" brings its own quotes.
  for (const char* value : {"null", "\"t\"", "5", "[1]", "{\"a\":1}"}) {
    auto get = read_envelope<KvGetResult>(std::string(R"({"success":true,"data":{"value":)") +
                                          value + "}}");
    ASSERT_TRUE(get.ok()) << value;
  }
  // value is required yet may be null: a null is kept as a JSON null, while leaving the key out is
  // an error.
  EXPECT_TRUE(read_envelope<KvGetResult>(R"({"success":true,"data":{"value":null}})")
                  .value()
                  .data->value.is_null());
  EXPECT_EQ(failure<KvGetResult>(R"({"success":true,"data":{}})"), "missing field `value`");
}

// uploaded, lastModified and last_modified all fill the one field last_modified, so at most one of
// them may appear in an object.
TEST(R2Reader, ObjectsPrefixesAndTheThreeTimeKeys) {
  auto list = read_envelope<R2ListResult>(
      R"({"success":true,"data":{"objects":[{"key":"k","size":3,"uploaded":"2024",)"
      R"("etag":"e","httpMetadata":{"contentType":"text/plain"}},{"key":"m","size":0,)"
      R"("httpMetadata":{"ContentType":"x"}}],"truncated":false}})");
  ASSERT_TRUE(list.ok()) << list.error().display();
  const R2ListResult& page = *list.value().data;
  EXPECT_TRUE(page.delimited_prefixes.empty());
  EXPECT_FALSE(page.cursor);
  EXPECT_EQ(*page.objects[0].last_modified, "2024");
  EXPECT_EQ(*page.objects[0].http_metadata->content_type, "text/plain");
  // "ContentType" does not match contentType, so the metadata record exists but its content type
  // stays unset.
  EXPECT_FALSE(page.objects[1].http_metadata->content_type);

  for (const char* key : {"lastModified", "last_modified"}) {
    auto one = read_envelope<R2Object>(
        std::string(R"({"success":true,"data":{"key":"k","size":1,")") + key + R"(":"t"}})");
    ASSERT_TRUE(one.ok()) << key;
    EXPECT_EQ(*one.value().data->last_modified, "t");
  }

  // Mixed spellings collide as a repeat of the same field, and the message says last_modified
  // whichever spellings were used. In the second body the null already claims the field.
  const char* two_times[] = {
      R"({"success":true,"data":{"key":"k","size":1,"uploaded":"a","lastModified":"b"}})",
      R"({"success":true,"data":{"key":"k","size":1,"last_modified":null,"uploaded":"b"}})",
  };
  for (const char* body : two_times)
    EXPECT_EQ(failure<R2Object>(body), "duplicate field `last_modified`") << body;

  EXPECT_EQ(failure<R2ListResult>(R"({"success":true,"data":{}})"), "missing field `objects`");
  EXPECT_EQ(failure<R2ListResult>(R"({"success":true,"data":{"objects":[]}})"),
            "missing field `truncated`");
  // Leaving delimitedPrefixes out gives an empty list, as checked above, but an explicit null is
  // refused.
  EXPECT_NE(
      failure<R2ListResult>(
          R"({"success":true,"data":{"objects":[],"truncated":true,"delimitedPrefixes":null}})"),
      "<read>");
  EXPECT_EQ(failure<R2Object>(R"({"success":true,"data":{"key":"k"}})"), "missing field `size`");
  EXPECT_NE(failure<R2Object>(R"({"success":true,"data":{"key":"k","size":1.5}})"), "<read>");
}

// Unset optionals are written as null and not left out, so a consumer finds the same keys in each
// record. ordered_json keeps insertion order, which makes these comparisons pin the key order too.
TEST(Writing, EveryOptionalFieldIsWrittenAsNull) {
  R2ListResult page;
  page.objects.push_back(R2Object{"k", 1, std::nullopt, std::nullopt, std::nullopt});
  nlohmann::ordered_json j = page;
  EXPECT_EQ(
      j.dump(),
      R"({"objects":[{"key":"k","size":1,"lastModified":null,"etag":null,"httpMetadata":null}],)"
      R"("truncated":false,"cursor":null,"delimitedPrefixes":[]})");

  KvListResult kv;
  kv.keys.push_back(KvKeyInfo{"a", std::nullopt, std::nullopt});
  EXPECT_EQ(
      nlohmann::ordered_json(kv).dump(),
      R"({"keys":[{"name":"a","expiration":null,"metadata":null}],"cursor":null,"list_complete":false})");

  // An engaged but empty meta is written as an object of five nulls, not as a single null.
  D1QueryResult d;
  d.meta = D1Meta{};
  EXPECT_EQ(nlohmann::ordered_json(d).dump(),
            R"({"columns":[],"rows":[],"meta":{"duration":null,"changes":null,"last_row_id":null,)"
            R"("rows_read":null,"rows_written":null}})");
}

}  // namespace
}  // namespace tollbrook::wrangler::api
