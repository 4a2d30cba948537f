// Discovery, both readers with their messages,
// the records and the binding summary.

#include "wrangler/config/config.hpp"
#include "utils/error.hpp"
#include "wrangler/config/schema.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using tollbrook::TollError;
using namespace tollbrook::wrangler::config;

namespace {

// The source directory comes in as a macro from the build, so the fixtures are found whatever
// directory the tests are started in.
const fs::path kFixtures = fs::path(TOLLBROOK_SOURCE_DIR) / "tests" / "fixtures";
const fs::path kConfigs = kFixtures / "configs";

// Reads a golden file and trims newlines and spaces at its end, because dump() adds no final
// newline. A file that cannot be opened gives an empty string, which then fails the comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Gives "ok" or the complete error text, so a table row needs just one expected string. No file
// name appears in these messages; from_file() is what puts one in front.
std::string json_outcome(std::string_view text) {
  auto r = WranglerConfig::from_json_text(text);
  return r.ok() ? std::string("ok") : r.error().display();
}

std::string toml_outcome(std::string_view text) {
  auto r = WranglerConfig::from_toml_text(text);
  return r.ok() ? std::string("ok") : r.error().display();
}

// For inputs that must be valid. A refusal is recorded as a test failure and an empty
// configuration returned, so the caller's later checks still run. error() is asked for only after
// a failed read.
WranglerConfig json_ok(std::string_view text) {
  auto r = WranglerConfig::from_json_text(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  return r.ok() ? r.value() : WranglerConfig{};
}

WranglerConfig toml_ok(std::string_view text) {
  auto r = WranglerConfig::from_toml_text(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  return r.ok() ? r.value() : WranglerConfig{};
}

struct Case {
  std::string text;
  std::string expected;  // "ok" or the reader's error text
};

// Supplies the one required field so that a case can concentrate on the rest. The prefix is 12
// characters long, so the first character of rest sits in column 13; changing the prefix shifts
// the columns expected in the JSON table.
std::string with_name(std::string_view rest) {
  return "{\"name\":\"w\"," + std::string(rest) + "}";
}

// The array form of WranglerConfig with its first `n` positions, each given
// the empty value of its kind (a 32nd position gets null).
std::string array_of(std::size_t n) {
  // The order follows the positions of WranglerConfig, so a field added or moved there needs the
  // same change here. Lists and maps need [] and {} because they refuse null, which is accepted
  // for optional fields.
  static const char* const kinds[31] = {
      "\"w\"", "null", "[]", "null", "null", "null", "null", "{}", "null", "null", "null",
      "null",  "[]",   "[]", "[]",   "[]",   "null", "null", "[]", "[]",   "[]",   "null",
      "[]",    "[]",   "[]", "null", "[]",   "[]",   "[]",   "[]", "null"};
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0)
      s += ",";
    s += i < 31 ? kinds[i] : "null";
  }
  return s + "]";
}

// ---- the record descriptions ---------------------------------------------------

TEST(ConfigSchema, TextsOfTheTableOfPart2101) {
  using tollbrook::utils::schema::shape_of;
  // One line of expectations: the number of required fields, and the text used when an array is
  // too short. A null length means that text is not compared.
  struct Row {
    const tollbrook::utils::schema::RecordShape& shape;
    std::size_t required;
    const char* length;
  };
  // The rows without a length text are exactly those with no required field. For such a record
  // even an empty array can be enough, as "dev":[] shows further down. The singular "1 element"
  // for AiBinding and BrowserBinding is part of the message and is checked with it.
  const Row rows[] = {
      {shape_of<WranglerConfig>(), 1, "struct WranglerConfig with 31 elements"},
      {shape_of<DevConfig>(), 0, nullptr},
      {shape_of<BuildConfig>(), 0, nullptr},
      {shape_of<SiteConfig>(), 0, nullptr},
      {shape_of<AssetsConfig>(), 0, nullptr},
      {shape_of<RuleConfig>(), 1, "struct RuleConfig with 3 elements"},
      {shape_of<TriggersConfig>(), 0, nullptr},
      {shape_of<D1DatabaseBinding>(), 3, "struct D1DatabaseBinding with 3 elements"},
      {shape_of<KvNamespaceBinding>(), 2, "struct KvNamespaceBinding with 2 elements"},
      {shape_of<R2BucketBinding>(), 2, "struct R2BucketBinding with 2 elements"},
      {shape_of<HyperdriveBinding>(), 2, "struct HyperdriveBinding with 3 elements"},
      {shape_of<VectorizeBinding>(), 2, "struct VectorizeBinding with 2 elements"},
      {shape_of<AnalyticsEngineBinding>(), 1, "struct AnalyticsEngineBinding with 2 elements"},
      {shape_of<DurableObjectsConfig>(), 0, nullptr},
      {shape_of<DurableObjectBinding>(), 2, "struct DurableObjectBinding with 3 elements"},
      {shape_of<Migration>(), 1, "struct Migration with 5 elements"},
      {shape_of<RenamedClass>(), 2, "struct RenamedClass with 2 elements"},
      {shape_of<WorkflowBinding>(), 3, "struct WorkflowBinding with 3 elements"},
      {shape_of<ServiceBinding>(), 2, "struct ServiceBinding with 3 elements"},
      {shape_of<AiBinding>(), 1, "struct AiBinding with 1 element"},
      {shape_of<BrowserBinding>(), 1, "struct BrowserBinding with 1 element"},
      {shape_of<MtlsCertificateBinding>(), 2, "struct MtlsCertificateBinding with 2 elements"},
      {shape_of<SendEmailBinding>(), 1, "struct SendEmailBinding with 3 elements"},
      {shape_of<TailConsumerBinding>(), 1, "struct TailConsumerBinding with 2 elements"},
      {shape_of<DispatchNamespaceBinding>(), 2, "struct DispatchNamespaceBinding with 3 elements"},
      {shape_of<DispatchOutbound>(), 1, "struct DispatchOutbound with 3 elements"},
      {shape_of<QueuesConfig>(), 0, nullptr},
      {shape_of<QueueProducerBinding>(), 2, "struct QueueProducerBinding with 2 elements"},
      {shape_of<QueueConsumerBinding>(), 1, "struct QueueConsumerBinding with 5 elements"},
  };
  // Keeps a row from being dropped unnoticed; adding a record to the table means raising this
  // number.
  EXPECT_EQ(std::size(rows), 29u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.shape.expected, "struct " + row.shape.name);
    EXPECT_EQ(row.shape.required_count, row.required) << row.shape.name;
    if (row.length != nullptr) {
      EXPECT_EQ(row.shape.length_text, row.length) << row.shape.name;
    }
  }
}

// ---- JSON ------------------------------------------------------------------------

TEST(ConfigJson, CasesWithTheirMessages) {
  // Columns count from 1 and point at the last character read when the fault was noticed. In the
  // 70000 case the name prefix fills columns 1 to 12 and "dev":{"port": fills 13 to 26, so the
  // number ends in column 31. A missing field is noticed at the closing brace and a repeated one
  // at the end of the second key. Surplus array elements are reported at their first character:
  // column 124 is where the 32nd value begins, after 122 characters and a comma.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{}", "missing field `name` at line 1 column 2"},
      {"{\"name\": \"\"}", "ok"},
      {"{\"name\": 5}", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"{\"name\":\"a\",\"name\":\"b\"}", "duplicate field `name` at line 1 column 18"},
      {"{\"Name\":\"a\"}", "missing field `name` at line 1 column 12"},
      {"{\"name\":\"a\",}", "trailing comma at line 1 column 13"},
      {"{\"name\":\"a\"} x", "trailing characters at line 1 column 14"},
      {"\xEF\xBB\xBF{\"name\":\"a\"}", "expected value at line 1 column 1"},
      {"{\"name\":\"a\" // comment\n}", "expected `,` or `}` at line 1 column 13"},
      {"[\"my-worker\"]", "ok"},
      {"[]",
       "invalid length 0, expected struct WranglerConfig with 31 elements at line 1 column 2"},
      {array_of(31), "ok"},
      {array_of(32), "trailing characters at line 1 column 124"},
      {"\"w\"", "invalid type: string \"w\", expected struct WranglerConfig at line 1 column 3"},
      // dev and its port
      {with_name("\"dev\":{\"port\":70000}"),
       "invalid value: integer `70000`, expected u16 at line 1 column 31"},
      {with_name("\"dev\":{\"port\":-1}"),
       "invalid value: integer `-1`, expected u16 at line 1 column 28"},
      {with_name("\"dev\":{\"port\":1.5}"),
       "invalid type: floating point `1.5`, expected u16 at line 1 column 29"},
      {with_name("\"dev\":{\"port\":\"8787\"}"),
       "invalid type: string \"8787\", expected u16 at line 1 column 32"},
      {with_name("\"dev\":{\"port\":null}"), "ok"},
      {with_name("\"dev\":{\"port\":0}"), "ok"},
      {with_name("\"dev\":{\"port\":65535}"), "ok"},
      {with_name("\"dev\":{\"port\":65536}"),
       "invalid value: integer `65536`, expected u16 at line 1 column 31"},
      {with_name("\"dev\":[\"x\"]"),
       "invalid type: string \"x\", expected u16 at line 1 column 22"},
      {with_name("\"dev\":[8787,null,null,null]"), "trailing characters at line 1 column 35"},
      {with_name("\"dev\":\"x\""),
       "invalid type: string \"x\", expected struct DevConfig at line 1 column 21"},
      {with_name("\"dev\":null"), "ok"},
      // nulls and kinds
      {with_name("\"node_compat\":null"), "ok"},
      {with_name("\"node_compat\":\"true\""),
       "invalid type: string \"true\", expected a boolean at line 1 column 32"},
      {with_name("\"compatibility_flags\":null"),
       "invalid type: null, expected a sequence at line 1 column 38"},
      {with_name("\"compatibility_flags\":\"nodejs_compat\""),
       "invalid type: string \"nodejs_compat\", expected a sequence at line 1 column 49"},
      {with_name("\"d1_databases\":null"),
       "invalid type: null, expected a sequence at line 1 column 31"},
      {with_name("\"vars\":null"), "invalid type: null, expected a map at line 1 column 23"},
      {with_name("\"vars\":{\"A\":1}"),
       "invalid type: integer `1`, expected a string at line 1 column 25"},
      {with_name("\"vars\":{\"A\":true}"),
       "invalid type: boolean `true`, expected a string at line 1 column 28"},
      {with_name("\"ai\":null,\"queues\":null,\"browser\":null,\"durable_objects\":null"), "ok"},
      {with_name("\"ai\":{}"), "missing field `binding` at line 1 column 19"},
      {with_name("\"ai\":\"AI\""),
       "invalid type: string \"AI\", expected struct AiBinding at line 1 column 21"},
      {with_name("\"ai\":[]"),
       "invalid length 0, expected struct AiBinding with 1 element at line 1 column 19"},
      {with_name("\"ai\":[\"AI\",\"x\"]"), "trailing characters at line 1 column 24"},
      // D1
      {with_name("\"d1_databases\":[{\"binding\":\"DB\",\"database_name\":\"n\"}]"),
       "missing field `database_id` at line 1 column 64"},
      {with_name("\"d1_databases\":[{\"database_id\":\"i\"}]"),
       "missing field `binding` at line 1 column 47"},
      {with_name("\"d1_databases\":[[\"DB\",\"n\",\"i\"]]"), "ok"},
      {with_name("\"d1_databases\":[[\"DB\"]]"),
       "invalid length 1, expected struct D1DatabaseBinding with 3 elements at line 1 column 34"},
      {with_name("\"d1_databases\":[[\"DB\",\"n\",\"i\",\"x\"]]"),
       "trailing characters at line 1 column 43"},
      {with_name(
           "\"d1_databases\":[{\"binding\":\"DB\",\"database_name\":\"n\",\"database_id\":7}]"),
       "invalid type: integer `7`, expected a string at line 1 column 79"},
      {with_name("\"d1_databases\":[{\"binding\":\"DB\",\"binding\":\"DB\"}]"),
       "duplicate field `binding` at line 1 column 53"},
      // others
      {with_name("\"hyperdrive\":[[\"PG\"]]"),
       "invalid length 1, expected struct HyperdriveBinding with 3 elements at line 1 column 32"},
      {with_name("\"hyperdrive\":[{\"binding\":\"PG\",\"id\":null}]"),
       "invalid type: null, expected a string at line 1 column 51"},
      {with_name(
           "\"dispatch_namespaces\":[{\"binding\":\"D\",\"namespace\":\"n\",\"outbound\":null}]"),
       "ok"},
      {with_name(
           "\"dispatch_namespaces\":[{\"binding\":\"D\",\"namespace\":\"n\",\"outbound\":{}}]"),
       "missing field `service` at line 1 column 79"},
      {with_name("\"queues\":{\"consumers\":[{\"queue\":\"q\",\"max_retries\":4294967296}]}"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 72"},
      {with_name("\"queues\":{\"producers\":null}"),
       "invalid type: null, expected a sequence at line 1 column 38"},
      {with_name("\"queues\":[[],[],[]]"), "trailing characters at line 1 column 29"},
      {with_name("\"rules\":[[]]"),
       "invalid length 0, expected struct RuleConfig with 3 elements at line 1 column 23"},
      {with_name("\"rules\":[{\"type\":\"Text\",\"fallthrough\":\"true\"}]"),
       "invalid type: string \"true\", expected a boolean at line 1 column 56"},
      {with_name("\"site\":{\"include\":null}"),
       "invalid type: null, expected a sequence at line 1 column 34"},
      {with_name("\"send_email\":[{\"binding\":\"M\"}]"),
       "missing field `name` at line 1 column 41"},
      // unknown keys at any depth
      {with_name(
           "\"env\":{\"production\":{\"vars\":{\"A\":1},\"x\":[[[{\"y\":[true,null,1e5]}]]]}}"),
       "ok"},
      {with_name("\"env\":{\"production\":tru}"), "expected ident at line 1 column 36"},
      // the first fault in text order wins
      {"{\"name\":5,\"x\":[}", "invalid type: integer `5`, expected a string at line 1 column 9"},
  };
  // Rules to read out of the table: null stands for "absent" on optional fields but is refused for
  // lists, maps and plain strings. A record may be given as an array in field order; trailing
  // optional positions may be missing, required ones may not, and extra ones are refused. Unknown
  // keys are skipped at any depth, though their text must still be valid JSON. Reading stops at
  // the first fault, so a wrong type before a syntax error is the one reported.
  for (const auto& c : cases) {
    EXPECT_EQ(json_outcome(c.text), c.expected) << "input: " << c.text;
  }
}

TEST(ConfigJson, ValuesRead) {
  // Mixes object and array forms in one text to show that both fill the same fields. A short array
  // fills the leading fields and leaves the others unset.
  auto c =
      json_ok(with_name("\"vars\":{\"A\":\"1\",\"A\":\"2\"},\"dev\":[8787],\"assets\":[\"public\"],"
                        "\"hyperdrive\":[[\"PG\",\"id\"]],\"analytics_engine_datasets\":[[\"E\"]],"
                        "\"queues\":[],\"durable_objects\":[],\"triggers\":{}"));
  // Keys inside vars are data, so a repeated one overwrites the earlier value. A repeated field of
  // a record is an error instead, as the table above shows.
  EXPECT_EQ(c.vars.at("A"), "2");
  EXPECT_EQ(c.vars.size(), 1u);
  // Asserted because the lines below dereference it; an empty optional there would be undefined
  // behaviour.
  ASSERT_TRUE(c.dev);
  EXPECT_EQ(c.dev->port, 8787);
  EXPECT_FALSE(c.dev->ip);
  ASSERT_TRUE(c.assets);
  EXPECT_EQ(c.assets->directory, "public");
  EXPECT_FALSE(c.assets->binding);
  EXPECT_EQ(c.hyperdrive, (std::vector<HyperdriveBinding>{{"PG", "id", std::nullopt}}));
  EXPECT_EQ(c.analytics_engine_datasets,
            (std::vector<AnalyticsEngineBinding>{{"E", std::nullopt}}));
  // An empty array or object gives a record that is present with default contents. The comparison
  // fails for an absent one, since an empty optional never equals a value.
  EXPECT_EQ(c.queues, QueuesConfig{});
  EXPECT_EQ(c.durable_objects, DurableObjectsConfig{});
  EXPECT_EQ(c.triggers, TriggersConfig{});

  // The whole configuration may be an array as well; two elements fill the first two fields and
  // the remaining positions keep their defaults.
  auto two = json_ok("[\"w\", \"2024-01-01\"]");
  EXPECT_EQ(two.name, "w");
  EXPECT_EQ(two.compatibility_date, "2024-01-01");

  auto empty_dev = json_ok(with_name("\"dev\":[]"));
  EXPECT_EQ(empty_dev.dev, DevConfig{});
}

// Gives a balanced value that is valid in JSON and in TOML alike, so depth is the one thing that
// can be wrong with it.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ConfigJson, DeepNestingFailsWithoutCrash) {
  // "env" is an unknown key whose value is skipped, yet the depth limit applies while skipping.
  // Without it, 100000 levels could exhaust the stack of a recursive reader.
  const std::string inner = with_name("\"env\":" + nested_arrays(100000));
  // rfind with position 0 tests for a prefix; the column after it is left open.
  EXPECT_EQ(json_outcome(inner).rfind("recursion limit exceeded at line 1 column", 0), 0u)
      << json_outcome(inner);
  // These 127 arrays sit inside the outer object, which makes 128 levels, and that is still
  // accepted.
  EXPECT_EQ(json_outcome(with_name("\"env\":" + nested_arrays(127))), "ok");
}

// ---- TOML ------------------------------------------------------------------------

TEST(ConfigToml, CasesWithTheirMessages) {
  // A TOML error shows the position, the source line and a run of carets under the offending
  // value. Unlike in JSON the column is where the value starts: in "port = 70000" that is column
  // 8, with five carets for five digits. A field missing from a table is placed at the table's
  // header, and a missing name at the top level gets no position at all. The double-bracket form
  // of ai makes an array whose first element, a table, lands in the string field binding, hence
  // "map, expected a string".
  const Case cases[] = {
      {"", "missing field `name`"},
      {"Name = \"w\"", "missing field `name`"},
      {"name = \"\"", "ok"},
      {"name = 5",
       "TOML parse error at line 1, column 8\n  |\n1 | name = 5\n  |        ^\n"
       "invalid type: integer `5`, expected a string"},
      {"name = \"w\"\ncompatibility_date = 2024-01-01",
       "TOML parse error at line 2, column 22\n  |\n2 | compatibility_date = 2024-01-01\n"
       "  |                      ^^^^^^^^^^\ninvalid type: datetime `2024-01-01`, expected a "
       "string"},
      {"name = \"w\"\ncompatibility_flags = \"x\"",
       "TOML parse error at line 2, column 23\n  |\n2 | compatibility_flags = \"x\"\n"
       "  |                       ^^^\ninvalid type: string \"x\", expected a sequence"},
      {"name = \"w\"\n[dev]\nport = 70000",
       "TOML parse error at line 3, column 8\n  |\n3 | port = 70000\n  |        ^^^^^\n"
       "invalid value: integer `70000`, expected u16"},
      {"name = \"w\"\n[dev]\nport = -1",
       "TOML parse error at line 3, column 8\n  |\n3 | port = -1\n  |        ^^\n"
       "invalid value: integer `-1`, expected u16"},
      {"name = \"w\"\n[dev]\nport = 1.5",
       "TOML parse error at line 3, column 8\n  |\n3 | port = 1.5\n  |        ^^^\n"
       "invalid type: floating point `1.5`, expected u16"},
      {"name = \"w\"\n[dev]\nport = \"8787\"",
       "TOML parse error at line 3, column 8\n  |\n3 | port = \"8787\"\n  |        ^^^^^^\n"
       "invalid type: string \"8787\", expected u16"},
      {"name = \"w\"\ndev = \"x\"",
       "TOML parse error at line 2, column 7\n  |\n2 | dev = \"x\"\n  |       ^^^\n"
       "invalid type: string \"x\", expected struct DevConfig"},
      {"name = \"w\"\n[vars]\nA = 1",
       "TOML parse error at line 3, column 5\n  |\n3 | A = 1\n  |     ^\n"
       "invalid type: integer `1`, expected a string"},
      {"name = \"w\"\n[[ai]]\nbinding = \"AI\"",
       "TOML parse error at line 2, column 1\n  |\n2 | [[ai]]\n  | ^^^^^^\n"
       "invalid type: map, expected a string"},
      {"name = \"w\"\n[ai]\nbinding = \"AI\"", "ok"},
      {"name = \"w\"\n[ai]\n",
       "TOML parse error at line 2, column 1\n  |\n2 | [ai]\n  | ^^^^\nmissing field `binding`"},
      {"name = \"w\"\n[[d1_databases]]\nbinding = \"DB\"\ndatabase_id = \"x\"",
       "TOML parse error at line 2, column 1\n  |\n2 | [[d1_databases]]\n  | ^^^^^^^^^^^^^^^^\n"
       "missing field `database_name`"},
      {"name = \"w\"\nd1_databases = [[\"DB\", \"n\", \"i\", \"surplus\"]]", "ok"},
      {"name = \"w\"\nhyperdrive = [[\"PG\"]]",
       "TOML parse error at line 2, column 15\n  |\n2 | hyperdrive = [[\"PG\"]]\n  |               "
       "^^^^^^\n"
       "invalid length 1, expected struct HyperdriveBinding with 3 elements"},
      {"name = \"w\"\n[[rules]]\nglobs = [\"a\"]",
       "TOML parse error at line 2, column 1\n  |\n2 | [[rules]]\n  | ^^^^^^^^^\nmissing field "
       "`type`"},
      {"name = \"w\"\nrules = [{ type = \"Text\", fallthrough = \"true\" }]",
       "TOML parse error at line 2, column 41\n  |\n2 | rules = [{ type = \"Text\", fallthrough = "
       "\"true\" }]\n"
       "  |                                         ^^^^^^\ninvalid type: string \"true\", "
       "expected a boolean"},
      {"name = \"w\"\n[build]\nwatch_dir = [\"src\"]",
       "TOML parse error at line 3, column 13\n  |\n3 | watch_dir = [\"src\"]\n  |             "
       "^^^^^^^\n"
       "invalid type: sequence, expected a string"},
      {"name = \"w\"\n[[queues.consumers]]\nqueue = \"q\"\nmax_retries = 4294967296",
       "TOML parse error at line 4, column 15\n  |\n4 | max_retries = 4294967296\n  |              "
       " ^^^^^^^^^^\n"
       "invalid value: integer `4294967296`, expected u32"},
      {"name = \"w\"\n[[queues.consumers]]\nqueue = \"q\"\nmax_batch_timeout = 5.0",
       "TOML parse error at line 4, column 21\n  |\n4 | max_batch_timeout = 5.0\n  |               "
       "      ^^^\n"
       "invalid type: floating point `5.0`, expected u32"},
      {"name = \"w\"\n[env.production]\nvars = { A = 1 }\n[[env.production.d1_databases]]\nx = 1",
       "ok"},
      {"name = \"w\"\n[site]\nentry_point = \"x\"", "ok"},
  };
  // Two answers differ from JSON on purpose of the test: a fourth element in a D1 array is
  // accepted here, and a bare date is a type of its own that does not pass for a string.
  for (const auto& c : cases) {
    EXPECT_EQ(toml_outcome(c.text), c.expected) << "input:\n" << c.text;
  }
}

// The TOML text is parsed as a whole before any field is read, so a syntax error anywhere beats a
// wrong type. The JSON reader checks types as it goes and reports whichever fault comes first.
TEST(ConfigToml, SyntaxErrorsComeFirstAndArePlaced) {
  // A wrong type near the start and a syntax error near the end: the syntax error wins.
  const std::string text = "name = 5\nx = [\n";
  const std::string out = toml_outcome(text);
  EXPECT_EQ(out.rfind("TOML parse error at line 2", 0), 0u) << out;
  EXPECT_EQ(out.find("invalid type"), std::string::npos) << out;
  // The same two faults in JSON report the wrong type.
  EXPECT_EQ(json_outcome("{\"name\":5,\n\"x\":["),
            "invalid type: integer `5`, expected a string at line 1 column 9");
  // Repeated keys are refused while parsing.
  const std::string dup = toml_outcome("name = \"a\"\nname = \"b\"");
  EXPECT_EQ(dup.rfind("TOML parse error at line 2", 0), 0u) << dup;
}

TEST(ConfigToml, DeepNestingFailsWithoutCrash) {
  // 200 levels are well past the limit but small enough to be harmless; much larger inputs have
  // their own test below.
  const std::string deep = "name = \"w\"\nx = " + nested_arrays(200) + "\n";
  const std::string out = toml_outcome(deep);
  EXPECT_NE(out, "ok");
  EXPECT_NE(out.find("TOML parse error"), std::string::npos) << out;
  // Builds a header of 300 dotted parts, "[a.a.a...]". Each part opens one more table, so a short
  // line without any nested brackets can still be too deep.
  std::string headers = "name = \"w\"\n[";
  for (int i = 0; i < 300; ++i)
    headers += (i ? ".a" : "a");
  headers += "]\n";
  EXPECT_NE(toml_outcome(headers).find("nesting deeper than 128 levels"), std::string::npos)
      << toml_outcome(headers);
}

// Puts the separator between the parts but not after the last, so three times "a" with a dot gives
// "a.a.a". Zero times gives an empty string.
std::string repeated(std::string_view part, std::size_t times, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0)
      out += separator;
    out += part;
  }
  return out;
}

// Each of these once overflowed the parser's stack; now each is refused by
// the nesting rule before the parser sees it.
TEST(ConfigToml, HugeNestingIsRefusedBeforeTheParser) {
  // Valid on its own, so the nesting added after it is what each text is refused for.
  const std::string head = "name = \"evil\"\nmain = \"src/index.js\"\n";
  // One text for each way to go deeper: table headers, array-of-table headers, dotted keys, dotted
  // keys in an inline table, arrays, and inline tables. The last array is never closed and follows
  // brackets in a comment; it must still be reported as too deep, not as unfinished.
  const std::vector<std::string> texts = {
      head + "[" + repeated("a", 50000, ".") + "]\n",
      head + "[[" + repeated("a", 50000, ".") + "]]\n",
      head + "[vars]\n" + repeated("a", 50000, ".") + " = 1\n",
      head + "x = { " + repeated("a", 50000, ".") + " = 1 }\n",
      head + "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n",
      head + "x = " + repeated("{ a = ", 50000, "") + "1" + std::string(50000, '}') + "\n",
      head + "x = [\n  # a comment [[[[\n  " + std::string(50000, '[') + "\n",
  };
  for (const std::string& text : texts) {
    const std::string out = toml_outcome(text);
    // Failure output is cut to 200 characters because these inputs have lines of up to 200000
    // characters and a TOML error quotes the source line.
    EXPECT_EQ(out.rfind("TOML parse error at line", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("nesting deeper than 128 levels"), std::string::npos) << out.substr(0, 200);
  }
}

TEST(ConfigToml, NestingLimitCountsTablesNotText) {
  const std::string head = "name = \"w\"\n";
  // The root table is level 1: 127 header parts reach 128, one more is refused.
  EXPECT_EQ(toml_outcome(head + "[" + repeated("a", 127, ".") + "]\n"), "ok");
  // 128 header parts and the root table make 129 levels, one past the limit.
  EXPECT_NE(toml_outcome(head + "[" + repeated("a", 128, ".") + "]\n").find("nesting deeper"),
            std::string::npos);
  EXPECT_NE(toml_outcome(head + "[x]\n" + repeated("a", 128, ".") + " = 1\n").find("at line 3"),
            std::string::npos);
  // Brackets, dots and braces inside strings and comments are only text.
  const std::string many = std::string(5000, '[') + repeated("a", 5000, ".");
  // Covers basic and literal strings, a comment, and both multi-line string forms. Inside the
  // multi-line ones a line begins with a bracket, which looks like a header unless the scanner
  // remembers that a string is open. The keys are under [vars] because that table takes any name
  // with a string value.
  EXPECT_EQ(toml_outcome(head + "[vars]\nA = \"" + many + "\"\nB = '" + many + "'\n# " + many +
                         "\nC = \"\"\"\n" + many + "\n[" + many + "]\"\"\"\nD = '''\n[" + many +
                         "]\n'''\n"),
            "ok");
}

TEST(ConfigFile, LargerThanTheCapIsRefusedWithItsSize) {
  // The process id keeps two test runs at the same time from using one directory.
  const fs::path dir = fs::temp_directory_path() / ("tb-config-cap-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "wrangler.toml";
  {
    // The inner scope closes the stream, which flushes it; without that the file could still be
    // short when from_file() looks at it.
    std::ofstream out(file, std::ios::binary);
    // The filler is a TOML comment, so the text is valid and size is the only ground for refusing
    // it. With the 13 bytes of the name line and the final newline, the file is 14 bytes over the
    // cap.
    out << "name = \"big\"\n" << std::string(WranglerConfig::kMaxFileBytes, '#') << "\n";
  }
  auto read = WranglerConfig::from_file(file);
  // Removed before the assertions, because a failing ASSERT returns from the test and would leave
  // the directory behind.
  fs::remove_all(dir);
  ASSERT_FALSE(read.ok());
  // The number in the message is the limit, not the size of the file.
  EXPECT_EQ(read.error().display(), "IO error: file is larger than 4194304 bytes");
}

TEST(ConfigToml, ValuesRead) {
  // The hyphenated entry-point is quoted here and fills the field entry_point. Several tables are
  // left empty to show that naming one is enough to make its record present.
  auto c = toml_ok(
      "name = \"w\"\nnode_compat = false\n[dev]\nport = 8787\n[site]\n\"entry-point\" = \"ws\"\n"
      "[[rules]]\ntype = \"Text\"\n[triggers]\n[queues]\n[durable_objects]\n"
      "[[queues.consumers]]\nqueue = \"q\"\nmax_retries = 0\n");
  // An explicit false has to stay distinct from a setting that was never given; the comparison
  // holds only when a value is present.
  EXPECT_EQ(c.node_compat, false);
  // This asks whether minify was set, not whether it is false, since an optional converts to true
  // when it holds any value.
  EXPECT_FALSE(c.minify);
  EXPECT_EQ(c.dev, (DevConfig{8787, std::nullopt, std::nullopt}));
  EXPECT_EQ(c.site->entry_point, "ws");
  // A missing globs list becomes an empty list, while the missing fallthrough stays unset.
  EXPECT_EQ(c.rules, (std::vector<RuleConfig>{{"Text", {}, std::nullopt}}));
  EXPECT_EQ(c.triggers, TriggersConfig{});
  EXPECT_EQ(c.durable_objects, DurableObjectsConfig{});
  ASSERT_TRUE(c.queues);
  // max_retries = 0 is kept as a real zero in the fourth field, apart from its neighbours that
  // were not given.
  EXPECT_EQ(
      c.queues->consumers,
      (std::vector<QueueConsumerBinding>{{"q", std::nullopt, std::nullopt, 0, std::nullopt}}));
  // The surplus fourth element is dropped and the first three are kept; the same array in JSON is
  // refused.
  auto four = toml_ok("name = \"w\"\nd1_databases = [[\"DB\", \"n\", \"i\", \"x\"]]");
  EXPECT_EQ(four.d1_databases, (std::vector<D1DatabaseBinding>{{"DB", "n", "i"}}));
}

// ---- files -------------------------------------------------------------------------

class TempDir {
 public:
  // Each object gets a directory of its own under a random name, created at once, so blocks within
  // a test do not see each other's files.
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("tollbrook-config-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  // Runs on an early return from a failed ASSERT too. The error_code form of remove_all reports a
  // failed removal through ec instead of throwing, which would end the program from a destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The stream is a temporary that is destroyed at the end of its statement, so the file is
  // written and closed before the path is returned. Binary mode keeps the bytes exactly as given,
  // which the invalid UTF-8 case relies on.
  fs::path write(const std::string& name, std::string_view text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  fs::path path_;
};

// directory and binding have fields of their own; other keys of assets are collected in settings
// as pairs of key and JSON text, including keys the reader has no knowledge of.
TEST(ConfigAssets, EveryOtherKeyIsKeptAsWrittenInBothFormats) {
  using Settings = std::vector<std::pair<std::string, std::string>>;
  // The texts are compact JSON, so strings keep their quotes and the TOML table { depth = 2 }
  // becomes {"depth":2}. The vector makes order part of the comparison: settings must follow the
  // order of the source.
  const Settings expected{{"not_found_handling", R"("single-page-application")"},
                          {"run_worker_first", R"(["/api/*","!/api/docs"])"},
                          {"html_handling", R"("none")"},
                          {"future_key", R"({"depth":2})"}};
  // binding stands in the middle of the other keys on purpose of the order check: taking it out
  // must not disturb the sequence around it.
  const auto from_toml = toml_ok(
      "name = \"chat\"\n[assets]\ndirectory = \"public\"\n"
      "not_found_handling = \"single-page-application\"\n"
      "run_worker_first = [\"/api/*\", \"!/api/docs\"]\nbinding = \"ASSETS\"\n"
      "html_handling = \"none\"\nfuture_key = { depth = 2 }\n");
  const auto from_json = json_ok(with_name(
      R"("assets":{"directory":"public","not_found_handling":"single-page-application",)"
      R"("run_worker_first":["/api/*","!/api/docs"],"binding":"ASSETS","html_handling":"none",)"
      R"("future_key":{"depth":2}})"));
  for (const auto* config : {&from_toml, &from_json}) {
    ASSERT_TRUE(config->assets);
    EXPECT_EQ(config->assets->directory, "public");
    EXPECT_EQ(config->assets->binding, "ASSETS");
    EXPECT_EQ(config->assets->settings, expected);
  }
  // The array form has positions and no keys, so there is nothing to collect.
  EXPECT_TRUE(json_ok(with_name(R"("assets":["public"])")).assets->settings.empty());
}

TEST(ConfigFiles, Discovery) {
  {
    // TOML is preferred when both files exist, and the choice goes by name alone: the TOML text
    // here is broken and is still the one found.
    TempDir d;
    d.write("wrangler.toml", "broken = [");
    d.write("wrangler.json", "{\"name\":\"j\"}");
    EXPECT_EQ(WranglerConfig::find_in_directory(d.path()), d.path() / "wrangler.toml");
  }
  {
    TempDir d;
    d.write("wrangler.json", "{\"name\":\"j\"}");
    EXPECT_EQ(WranglerConfig::find_in_directory(d.path()), d.path() / "wrangler.json");
  }
  {
    // A wrangler.jsonc is not looked for, so a directory holding nothing else counts as having no
    // configuration.
    TempDir d;
    d.write("wrangler.jsonc", "{\"name\":\"j\"}");
    EXPECT_EQ(WranglerConfig::find_in_directory(d.path()), std::nullopt);
  }
  {
    TempDir d;
    // A directory of the right name is found like a file, and the mistake surfaces when it is
    // read, as an Io error with the system's text. The search does not fall through to another
    // name.
    fs::create_directory(d.path() / "wrangler.toml");
    auto found = WranglerConfig::find_in_directory(d.path());
    ASSERT_EQ(found, d.path() / "wrangler.toml");
    auto read = WranglerConfig::from_file(*found);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), TollError::Kind::Io);
    EXPECT_EQ(read.error().display(), "IO error: Is a directory (os error 21)");
  }
  {
    TempDir d;
    // A link whose target does not exist counts as absent, so the search moves on to the JSON
    // file.
    fs::create_symlink(d.path() / "missing", d.path() / "wrangler.toml");
    d.write("wrangler.json", "{\"name\":\"j\"}");
    EXPECT_EQ(WranglerConfig::find_in_directory(d.path()), d.path() / "wrangler.json");
  }
}

TEST(ConfigFiles, FromFileChoosesReaderAndPrefix) {
  TempDir d;
  // The text is the trailing-comma case of the JSON table, so the message is the same with the
  // prefix added in front.
  auto bad_json = d.write("wrangler.json", "{\"name\":\"a\",}");
  EXPECT_EQ(WranglerConfig::from_file(bad_json).error().display(),
            "Failed to parse wrangler.json: trailing comma at line 1 column 13");
  // The extension is compared with its case, so ".JSON" goes to the TOML reader, which cannot
  // parse the braces. Only the prefix is checked, because it alone tells which reader was chosen.
  auto caps = d.write("config.JSON", "{\"name\":\"a\"}");
  EXPECT_EQ(
      WranglerConfig::from_file(caps).error().display().rfind("Failed to parse wrangler.toml: ", 0),
      0u);
  // ".jsonc" is not taken for JSON either, even though this text would be valid JSON.
  auto jsonc = d.write("wrangler.jsonc", "{\"name\":\"a\"}");
  EXPECT_EQ(WranglerConfig::from_file(jsonc).error().display().rfind(
                "Failed to parse wrangler.toml: ", 0),
            0u);
  // The prefix names the format's usual file, not the file that was opened: empty.json is reported
  // as wrangler.json.
  auto empty_json = d.write("empty.json", "");
  EXPECT_EQ(WranglerConfig::from_file(empty_json).error().display(),
            "Failed to parse wrangler.json: EOF while parsing a value at line 1 column 0");
  auto empty_toml = d.write("wrangler.toml", "");
  EXPECT_EQ(WranglerConfig::from_file(empty_toml).error().display(),
            "Failed to parse wrangler.toml: missing field `name`");
  // std::filesystem treats a name that merely starts with a dot as having no extension, so ".json"
  // goes to the TOML reader, and the TOML text in it is read.
  auto dot_json = d.write(".json", "name = \"dot\"");
  EXPECT_EQ(WranglerConfig::from_file(dot_json).value().name, "dot");
  // The byte 0xFF cannot occur in UTF-8. The encoding is checked before parsing, so the result is
  // an IO error without the parse prefix.
  auto invalid = d.write("bad.toml", "name = \"\xFF\"");
  EXPECT_EQ(WranglerConfig::from_file(invalid).error().display(),
            "IO error: stream did not contain valid UTF-8");
  // Checks the kind as well as the text, so a caller can tell a missing file from a faulty one
  // without comparing messages.
  auto missing = WranglerConfig::from_file(d.path() / "nope.toml");
  EXPECT_EQ(missing.error().display(), "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().kind(), TollError::Kind::Io);
}

// ---- the summary ---------------------------------------------------------------------

TEST(ConfigSummary, NameOnlyGivesThirteenEmptyKeys) {
  auto c = WranglerConfig::from_file(kConfigs / "valid" / "name_only.toml");
  ASSERT_TRUE(c.ok());
  // Compares the text with an indent of two, so key order and layout are pinned along with the
  // values.
  EXPECT_EQ(ProjectBindings::from(*c).to_json().dump(2),
            slurp(kConfigs / "golden" / "name_only.bindings.json"));
  // Without any bindings the summary equals a default-constructed one; the project name alone
  // leaves no trace in it.
  EXPECT_EQ(ProjectBindings::from(*c), ProjectBindings{});
}

TEST(ConfigSummary, FullFixtureGolden) {
  auto toml = WranglerConfig::from_file(kConfigs / "valid" / "full.toml");
  ASSERT_TRUE(toml.ok()) << toml.error().display();
  auto json = WranglerConfig::from_file(kConfigs / "valid" / "full.json");
  ASSERT_TRUE(json.ok()) << json.error().display();
  // Once the two records are equal, checking the summary of the TOML one covers the JSON one too.
  EXPECT_TRUE(*toml == *json) << "the two formats must give the same record";
  const std::string golden = slurp(kConfigs / "golden" / "full.bindings.json");
  EXPECT_EQ(ProjectBindings::from(*toml).to_json().dump(2), golden);
  // The plain json type does not keep insertion order, so this second comparison is about content
  // alone. When it passes and the one above fails, the difference lies in order or layout.
  const nlohmann::json plain = ProjectBindings::from(*toml).to_json();
  EXPECT_EQ(plain, nlohmann::json::parse(golden));
}

// Walks the whole fixture tree, so a configuration added later is covered without touching this
// test.
TEST(ConfigCorpus, EveryFixtureConfigurationParses) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
    if (!entry.is_regular_file())
      continue;
    const auto& p = entry.path();
    // Files directly in configs/valid are read whatever their name; elsewhere only the two
    // standard names count. A deliberately faulty fixture must therefore avoid both that directory
    // and those names.
    const bool in_valid = p.parent_path() == kConfigs / "valid";
    const auto name = p.filename().string();
    if (!in_valid && name != "wrangler.toml" && name != "wrangler.json")
      continue;
    auto r = WranglerConfig::from_file(p);
    // Does not stop at the first refusal, so one run lists each fixture that fails, with its path
    // and error.
    EXPECT_TRUE(r.ok()) << p << ": " << (r.ok() ? "" : r.error().display());
    ++count;
  }
  // Guards against a walk that matches nothing, for instance after fixtures have moved; the loop
  // alone would then pass without checking a file.
  EXPECT_GE(count, 5u);
}

}  // namespace
