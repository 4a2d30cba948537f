// The records' own writers must give exactly the text the JSON library gives
// for their to_json(): the page sees no difference.

#include "utils/json_text.hpp"
#include "wrangler/api/observability_types.hpp"
#include "wrangler/api/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tollbrook::wrangler::api {
namespace {

// Builds the reference text the records' own writers are held to: to_json() fills a JSON value,
// which is then dumped.
template <class T>
std::string library_text(const T& record) {
  // The ordered type keeps members in the order to_json() adds them; the sorting json type would
  // give a different text for the same record.
  nlohmann::ordered_json value;
  to_json(value, record);
  return utils::dump_json(value);
}

// Wraps the payload in a success envelope, so test records are filled by the real reader. A
// refused body marks the test as failed and yields an empty T, letting the remaining cases run.
template <class T>
T read_data(const std::string& data) {
  auto read = read_envelope<T>(R"({"success":true,"data":)" + data + "}");
  EXPECT_TRUE(read.ok()) << data << ": " << (read.ok() ? "" : read.error().display());
  return read.ok() && read.value().data ? std::move(*read.value().data) : T{};
}

// Every kind of value a cell or metadata can hold, as a worker writes it.
const char* const kValues[] = {
    "null",
    "true",
    "false",
    "0",
    "-7",
    "9223372036854775807",
    "-9223372036854775808",
    "18446744073709551615",
    "0.1",
    "-0.0",
    "1.5e300",
    "2.5e-308",
    "100.0",
    "1e21",
    R"("")",
    R"("quote \" backslash \\ slash \/ tab\t nl\n cr\r bs\b ff\f nul\u0000 us\u001f del\u007f")",
    R"("caf\u00e9 \u2028 \ud83d\ude00 ü 日本")",
    "[]",
    "{}",
    R"([1,"a",[null,{"z":1,"a":[2.5,false]}]])",
    R"({"z":1,"a":{"y":[],"b":"x"},"m":null})",
};

TEST(RecordText, KvListPagesMatchTheLibrary) {
  std::string keys;
  // Each value serves as metadata, and the ones that are JSON strings serve as the key name too,
  // so escapes are tried in both places. Other kinds cannot be a name and use "k".
  for (const char* value : kValues) {
    if (!keys.empty())
      keys += ',';
    keys += R"({"name":)" + std::string(value[0] == '"' ? value : R"("k")") +
            R"(,"expiration":1700000000,"metadata":)" + value + "}";
  }
  const std::string pages[] = {
      R"({"keys":[],"list_complete":true})",
      R"({"keys":[{"name":"a"}],"cursor":"c\u00e9","list_complete":false})",
      R"({"keys":[)" + keys + R"(],"cursor":null,"list_complete":false})",
  };
  for (const std::string& page : pages) {
    const auto list = read_data<KvListResult>(page);
    EXPECT_EQ(json_text(list), library_text(list)) << page;
  }
}

TEST(RecordText, D1ResultsMatchTheLibrary) {
  // All sample values go into a single row under the one column "v"; the reader does not demand
  // that a row be as wide as the column list.
  std::string row;
  for (const char* value : kValues)
    row += (row.empty() ? "" : ",") + std::string(value);
  const std::string results[] = {
      R"({"columns":[],"rows":[]})",
      R"({"columns":["a","b \"c\""],"rows":[[1,"x"],[null,2.5]],"meta":{"duration":0.25,"changes":0,"last_row_id":9,"rows_read":2,"rows_written":0}})",
      R"({"columns":["v"],"rows":[[)" + row + R"(]],"meta":{}})",
  };
  for (const std::string& text : results) {
    const auto result = read_data<D1QueryResult>(text);
    EXPECT_EQ(json_text(result), library_text(result)) << text;
  }
  // JSON has no spelling for NaN or infinity, so this record is built in code instead of being
  // read.
  D1QueryResult odd;
  odd.meta = D1Meta{std::numeric_limits<double>::quiet_NaN(), 1, std::nullopt, 3, std::nullopt};
  EXPECT_EQ(json_text(odd), library_text(odd));
  odd.meta->duration = INFINITY;
  EXPECT_EQ(json_text(odd), library_text(odd));
}

TEST(RecordText, RequestLogsMatchTheLibrary) {
  // The texts carry quotes, a tab, a newline, a control character and a non-ASCII header name.
  // 18446744073709551615 is the largest unsigned 64-bit value and would come out wrong through a
  // signed type.
  RequestLog full{"id-1",
                  "req \"1\"",
                  -5,
                  "POST",
                  "http://h/p?q=1",
                  "/p?q=1",
                  503,
                  "Service Unavailable",
                  18446744073709551615u,
                  {{"content-type", "application/json"}, {"x-\u00e9", "tab\there"}},
                  {},
                  std::string("{\"a\":1}\n"),
                  std::nullopt,
                  std::string("boom \x01")};
  // The number beside the list is written as given, not derived from it: 1000 stands next to three
  // logs. Repeating the full record around an empty one tests the separators and that nothing
  // carries over between records.
  const LogsResult cases[] = {
      {},
      {{RequestLog{}}, 1},
      {{full, RequestLog{}, full}, 1000},
  };
  for (const LogsResult& logs : cases)
    EXPECT_EQ(json_text(logs), library_text(logs));
}

}  // namespace
}  // namespace tollbrook::wrangler::api
