// The Hyperdrive explorer against a real PostgreSQL server started here (see
// support/postgres_server.hpp), through the real dispatcher. Every log line of
// the run goes to a file that the last test searches for the password.

#include "hyperdrive/explorer.hpp"
#include "logging/pipeline.hpp"
#include "support/command_runner.hpp"
#include "support/postgres_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

namespace tollbrook::hyperdrive {
namespace {

using testing::PostgresServer;
using Json = nlohmann::json;

class HyperdriveExplorerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    logs_ = new testing::TempDir();
    std::string error;
    logging::PipelineConfig config{*logging::Filter::parse("tollbrook=trace,trace"), false, false,
                                   logs_->path()};
    ASSERT_NE(logging::install(config, error), logging::InstallOutcome::FileOpenFailed) << error;
    std::string why;
    server_ = PostgresServer::start(why).release();
    ASSERT_NE(server_, nullptr) << why;
    ASSERT_EQ(server_->psql(kSeed), 0) << server_->psql_log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr); }

  static testing::Answer call(const std::string& name, Json args) {
    static testing::CommandRunner runner;
    auto answer = runner.call(name, std::move(args));
    answers_ += answer.value.dump() + "\n";
    return answer;
  }
  static Json run_sql(const std::string& sql) {
    auto answer = call("hyperdrive_query", {{"connectionString", server_->url()}, {"sql", sql}});
    EXPECT_TRUE(answer.ok) << sql << ": " << answer.text();
    return answer.value;
  }

  static constexpr const char* kSeed = R"(
    CREATE SCHEMA sales;
    CREATE TABLE public.orders (id serial PRIMARY KEY, note text DEFAULT 'none', total int8);
    CREATE TABLE sales.orders (region varchar(8) NOT NULL, code int4, PRIMARY KEY (region, code));
    CREATE TABLE sales."MixedCase" (x int);
    CREATE VIEW public.big_orders AS SELECT * FROM public.orders WHERE total > 100;
    CREATE TYPE mood AS ENUM ('happy', 'sad');
  )";

  static PostgresServer* server_;
  static testing::TempDir* logs_;
  static std::string answers_;
};

PostgresServer* HyperdriveExplorerTest::server_ = nullptr;
testing::TempDir* HyperdriveExplorerTest::logs_ = nullptr;
std::string HyperdriveExplorerTest::answers_;

TEST_F(HyperdriveExplorerTest, TestConnectionReportsPartsAndOutcome) {
  auto good = call("hyperdrive_test_connection", {{"connectionString", server_->url()}});
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(good.value, Json::parse(R"({"binding":"","id":"","host":"127.0.0.1","port":)" +
                                    std::to_string(server_->port()) +
                                    R"(,"database":"postgres","user":"tollbrook",)"
                                    R"("isConnected":true,"error":null})"));

  // The keyword form connects too, but has no parts to show.
  auto keywords =
      call("hyperdrive_test_connection", {{"connectionString", server_->keyword_string()}});
  EXPECT_TRUE(keywords.value["isConnected"]) << keywords.text();
  EXPECT_TRUE(keywords.value["host"].is_null());
  EXPECT_TRUE(keywords.value["user"].is_null());

  const std::string wrong =
      "postgres://tollbrook:Wr0ngPassw0rd@127.0.0.1:" + std::to_string(server_->port()) +
      "/postgres";
  auto refused = call("hyperdrive_test_connection", {{"connectionString", wrong}});
  ASSERT_TRUE(refused.ok);
  EXPECT_FALSE(refused.value["isConnected"]);
  EXPECT_NE(refused.value["error"].get<std::string>().find("password authentication failed"),
            std::string::npos)
      << refused.text();
  EXPECT_EQ(refused.text().find("Wr0ngPassw0rd"), std::string::npos);
}

TEST_F(HyperdriveExplorerTest, DeadlinesEndEveryStep) {
  // A listener that never accepts: the handshake completes, nothing answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string silent =
      "postgres://u:p@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/db";
  const Limits quick{std::chrono::seconds(1), std::chrono::seconds(1)};

  const auto began = std::chrono::steady_clock::now();
  auto info = test_connection(silent, quick);
  EXPECT_FALSE(info.is_connected);
  EXPECT_EQ(info.error, "Connection timed out after 1 seconds");
  auto failed = query(silent, "SELECT 1", quick);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().detail(), "Connection timed out after 1 seconds");
  auto tables = get_tables(silent, quick);
  ASSERT_FALSE(tables.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  ::close(fd);

  auto slow = query(server_->url(), "SELECT pg_sleep(5)", quick);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().detail(), "Query timed out after 1 seconds");
}

TEST_F(HyperdriveExplorerTest, TlsDemandsAreRefusedClearly) {
  for (const std::string suffix : {"?sslmode=require", "?sslmode=verify-full"}) {
    auto info = call("hyperdrive_test_connection", {{"connectionString", server_->url() + suffix}});
    EXPECT_FALSE(info.value["isConnected"]);
    EXPECT_NE(info.text().find("sslmode="), std::string::npos) << info.text();
    EXPECT_NE(info.text().find("sslmode=disable"), std::string::npos) << info.text();
  }
  // "prefer" would try TLS first; it connects in plain text here.
  auto prefer = call("hyperdrive_test_connection",
                     {{"connectionString", server_->url() + "?sslmode=prefer"}});
  EXPECT_TRUE(prefer.value["isConnected"]) << prefer.text();
}

TEST_F(HyperdriveExplorerTest, TablesOfEverySchemaInOrder) {
  auto tables = call("hyperdrive_get_tables", {{"connectionString", server_->url()}});
  ASSERT_TRUE(tables.ok) << tables.text();
  const Json expected =
      Json::parse(R"([{"name":"big_orders","schema":"public","tableType":"VIEW"},)"
                  R"({"name":"orders","schema":"public","tableType":"BASE TABLE"},)"
                  R"({"name":"MixedCase","schema":"sales","tableType":"BASE TABLE"},)"
                  R"({"name":"orders","schema":"sales","tableType":"BASE TABLE"}])");
  EXPECT_EQ(tables.value, expected);
}

TEST_F(HyperdriveExplorerTest, SchemaOfOneTableInOneSchema) {
  auto pub = call("hyperdrive_get_schema",
                  {{"connectionString", server_->url()}, {"tableName", "orders"}});
  ASSERT_TRUE(pub.ok) << pub.text();
  ASSERT_EQ(pub.value.size(), 3u);
  const Json id =
      Json::parse(R"({"name":"id","dataType":"integer","isNullable":false,)"
                  R"j("columnDefault":"nextval('orders_id_seq'::regclass)","isPrimaryKey":true})j");
  const Json note = Json::parse(R"({"name":"note","dataType":"text","isNullable":true,)"
                                R"("columnDefault":"'none'::text","isPrimaryKey":false})");
  EXPECT_EQ(pub.value[0], id);
  EXPECT_EQ(pub.value[1], note);
  EXPECT_EQ(pub.value[2]["dataType"], "bigint");

  auto sales = call(
      "hyperdrive_get_schema",
      {{"connectionString", server_->url()}, {"tableName", "orders"}, {"schemaName", "sales"}});
  ASSERT_EQ(sales.value.size(), 2u);
  EXPECT_EQ(sales.value[0]["name"], "region");
  EXPECT_EQ(sales.value[0]["dataType"], "character varying");
  EXPECT_TRUE(sales.value[0]["isPrimaryKey"]);
  EXPECT_TRUE(sales.value[1]["isPrimaryKey"]);

  // Names are compared as stored; missing tables are no failure.
  for (const char* name : {"mixedcase", "nope"}) {
    auto none =
        call("hyperdrive_get_schema",
             {{"connectionString", server_->url()}, {"tableName", name}, {"schemaName", "sales"}});
    EXPECT_EQ(none.value, Json::array()) << name;
  }
  auto mixed = call(
      "hyperdrive_get_schema",
      {{"connectionString", server_->url()}, {"tableName", "MixedCase"}, {"schemaName", "sales"}});
  EXPECT_EQ(mixed.value.size(), 1u);
}

TEST_F(HyperdriveExplorerTest, EveryListedTypeConvertsAsShown) {
  struct Case {
    const char* expression;
    const char* expected;  // JSON
  };
  const Case cases[] = {
      {"true", "true"},
      {"NULL::int4", "null"},
      {"32767::int2", "32767"},
      {"(-2147483648)::int4", "-2147483648"},
      {"9223372036854775807::int8", "9223372036854775807"},
      {"0.1::float4", "0.10000000149011612"},
      {"0.1::float8", "0.1"},
      {"'NaN'::float8", "null"},
      {"'-Infinity'::float4", "null"},
      {"'{\"a\":[1,2]}'::json", R"({"a":[1,2]})"},
      {"'\"text\"'::jsonb", R"("text")"},
      {"'null'::jsonb", "null"},
      {"'héllo'::text", R"("héllo")"},
      {"'ab'::char(5)", R"("ab   ")"},
      {"'v'::varchar", R"("v")"},
      {"'pg_class'::name", R"("pg_class")"},
      {"'2024-02-29'::date", R"("2024-02-29")"},
      {"'0044-03-15 BC'::date", R"("-0043-03-15")"},
      {"'infinity'::date", "null"},
      {"'12:34:56.789'::time", R"("12:34:56")"},
      {"'2024-01-02 03:04:05.5'::timestamp", R"("2024-01-02 03:04:05")"},
      {"'1969-12-31 23:59:59.9'::timestamp", R"("1969-12-31 23:59:59")"},
      {"'infinity'::timestamp", "null"},
      {"'2024-01-02 03:04:05+00'::timestamptz", R"("2024-01-02T03:04:05+00:00")"},
      {"'2024-01-02 03:04:05.5+00'::timestamptz", R"("2024-01-02T03:04:05.500+00:00")"},
      {"'2024-01-02 05:04:05.000123+02'::timestamptz", R"("2024-01-02T03:04:05.000123+00:00")"},
      {"'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", R"("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")"},
      {"1.50::numeric", R"("<numeric>")"},
      {"NULL::numeric", R"("<numeric>")"},
      {"'\\x00ff'::bytea", R"("<bytea>")"},
      {"ARRAY[1,2]::int4[]", R"("<_int4>")"},
      {"'happy'::mood", R"("<mood>")"},
      {"'1 day'::interval", R"("<interval>")"},
      {"'unknown literal'", R"("unknown literal")"},
  };
  for (const Case& c : cases) {
    const Json result = run_sql(std::string("SELECT ") + c.expression + " AS v");
    ASSERT_EQ(result["rowCount"], 1) << c.expression;
    EXPECT_EQ(result["rows"][0][0], Json::parse(c.expected)) << c.expression;
  }
}

TEST_F(HyperdriveExplorerTest, QueryShapesAndFailures) {
  EXPECT_EQ(
      run_sql("SELECT 1 AS a, 2 AS a"),
      Json::parse(R"({"columns":["a","a"],"rows":[[1,2]],"rowCount":1,"origins":[null,null]})"));
  // Without rows the columns' origins are still told: the result is the table's own.
  EXPECT_EQ(run_sql("SELECT * FROM orders WHERE false"),
            Json::parse(R"({"columns":[],"rows":[],"rowCount":0,"origins":[)"
                        R"({"schema":"public","table":"orders","column":"id"},)"
                        R"({"schema":"public","table":"orders","column":"note"},)"
                        R"({"schema":"public","table":"orders","column":"total"}]})"));
  EXPECT_EQ(run_sql("CREATE TEMP TABLE t (x int)")["rowCount"], 0);

  struct Failure {
    const char* sql;
    const char* text;
  };
  const Failure failures[] = {
      {"SELEC 1", "Query execution failed: ERROR:  syntax error"},
      {"SELECT 1; SELECT 2", "Query execution failed: ERROR:  cannot insert multiple commands"},
      {"SELECT $1", "Query execution failed: ERROR:  bind message supplies 0 parameters"},
      {"SELECT * FROM missing", "Query execution failed: ERROR:  relation \"missing\""},
      {"SELECT pg_terminate_backend(pg_backend_pid())", "Query execution failed: "},
  };
  for (const Failure& f : failures) {
    auto answer = call("hyperdrive_query", {{"connectionString", server_->url()}, {"sql", f.sql}});
    EXPECT_FALSE(answer.ok) << f.sql;
    EXPECT_EQ(answer.text().rfind(f.text, 0), 0u) << f.sql << ": " << answer.text();
  }
  auto broken =
      call("hyperdrive_get_tables", {{"connectionString", "postgres://u:p@127.0.0.1:1/db"}});
  EXPECT_EQ(broken.text().rfind("Connection failed: ", 0), 0u) << broken.text();
}

// The server names the stored column behind each result column: bare names
// as the search path resolves them, nothing for values computed in the
// statement however its text reads, nothing for a table with inheritance
// children (a row may be stored in any of them).
TEST_F(HyperdriveExplorerTest, OriginsAreTheServersStoredColumns) {
  ASSERT_EQ(server_->psql(R"(
    CREATE SCHEMA tollbrook;
    CREATE TABLE public.items (id int PRIMARY KEY, name text);
    INSERT INTO public.items VALUES (1, 'a'), (2, 'b');
    CREATE TABLE tollbrook.items (id int PRIMARY KEY, name text);
    INSERT INTO tollbrook.items VALUES (1, 'acme');
    CREATE TABLE public.parent (id int PRIMARY KEY, name text);
    CREATE TABLE public.parent_child () INHERITS (public.parent);
    INSERT INTO public.parent VALUES (1, 'p');
    INSERT INTO public.parent_child VALUES (1, 'c');
    CREATE TABLE public.measures (id int PRIMARY KEY, v int) PARTITION BY RANGE (id);
    CREATE TABLE public.measures_low PARTITION OF public.measures FOR VALUES FROM (0) TO (100);
    INSERT INTO public.measures VALUES (1, 10);
  )"),
            0)
      << server_->psql_log();
  const std::string items = R"({"schema":"public","table":"items","column":"id"})";
  const std::string names = R"({"schema":"public","table":"items","column":"name"})";
  struct Case {
    const char* sql;
    std::string origins;  // JSON
  };
  const Case cases[] = {
      {"SELECT * FROM public.items", "[" + items + "," + names + "]"},
      {"SELECT * FROM items", R"([{"schema":"tollbrook","table":"items","column":"id"},)"
                              R"({"schema":"tollbrook","table":"items","column":"name"}])"},
      {"SELECT id FROM ITEMS", R"([{"schema":"tollbrook","table":"items","column":"id"}])"},
      {"SELECT name AS id, id AS name FROM public.items", "[" + names + "," + items + "]"},
      {"SELECT id + 1 AS id, name FROM public.items", "[null," + names + "]"},
      {"SELECT E'\\'' AS q, id + 1 AS id, ' AS q, id, name FROM public.items WHERE ' AS name "
       "FROM public.items --'",
       "[null,null,null]"},
      {"SELECT (ARRAY[id, id + 1])[2] AS id FROM public.items", "[null]"},
      {"WITH x AS (SELECT id + 1 AS id FROM public.items) SELECT id FROM x", "[null]"},
      {"SELECT id FROM (SELECT id FROM public.items) s", "[" + items + "]"},
      {"SELECT count(*) AS id FROM public.items", "[null]"},
      {"SELECT id FROM public.items UNION ALL SELECT id + 100 FROM public.items", "[null]"},
      {"SELECT id FROM public.items EXCEPT SELECT 7", "[null]"},
      {"SELECT * FROM (SELECT id FROM public.items UNION ALL SELECT id + 1 FROM public.items) u",
       "[null]"},
      {"SELECT i.id FROM public.items i JOIN public.items j ON j.id = i.id + 1", "[" + items + "]"},
      {"SELECT id FROM public.items JOIN public.items j USING (id)", "[" + items + "]"},
      {"SELECT id FROM public.items FULL JOIN public.items j USING (id)", "[null]"},
      {"UPDATE public.items SET name = name RETURNING id", "[" + items + "]"},
      {"SELECT tableoid::regclass::text AS t, id FROM public.parent", "[null,null]"},
      {"SELECT id FROM public.parent_child",
       R"([{"schema":"public","table":"parent_child","column":"id"}])"},
      {"SELECT id FROM public.measures",
       R"([{"schema":"public","table":"measures","column":"id"}])"},
  };
  for (const Case& c : cases) {
    const Json result = run_sql(c.sql);
    ASSERT_GT(result["rowCount"], 0) << c.sql;
    EXPECT_EQ(result["origins"], Json::parse(c.origins)) << c.sql;
  }
  ASSERT_EQ(server_->psql("DROP SCHEMA tollbrook CASCADE; DROP TABLE public.items, "
                          "public.parent_child, public.parent, public.measures;"),
            0)
      << server_->psql_log();
}

// Runs last (by name order within the suite is not guaranteed, so it makes
// its own failing calls first): no answer and no log line holds the password.
TEST_F(HyperdriveExplorerTest, ZzPasswordNeverShown) {
  const std::string port = std::to_string(server_->port());
  const std::string pw = PostgresServer::kPassword;
  const std::string encoded = PostgresServer::kPasswordEncoded;
  // Strings that libpq misreads or refuses, each carrying the password.
  const std::vector<std::string> strings = {
      server_->url(),
      server_->keyword_string(),
      "postgres://tollbrook:" + pw + "@127.0.0.1:" + port + "/postgres",  // not encoded
      "postgres://tollbrook:" + encoded + "@127.0.0.1:" + port + "/postgres?sslmode=require",
      "postgres://tollbrook:" + encoded + "@127.0.0.1:1/postgres",
      "postgres://tollbrook:" + encoded + "@127.0.0.1:" + port + "/postgres?bogus=1",
      "host=127.0.0.1 port=" + port + " password=" + pw + " dbname=postgres oops",
      "postgres://127.0.0.1:" + port + "/postgres?user=tollbrook&password=" + encoded +
          "&sslmode=verify-ca",
      // libpq reads the query's password as it stands, "@" and all.
      "postgresql://tollbrook@127.0.0.1:" + port + "/postgres?password=" + pw,
  };
  for (const auto& s : strings) {
    call("hyperdrive_test_connection", {{"connectionString", s}});
    call("hyperdrive_query", {{"connectionString", s}, {"sql", "SELECT 1"}});
    call("hyperdrive_get_tables", {{"connectionString", s}});
    call("hyperdrive_get_schema", {{"connectionString", s}, {"tableName", "orders"}});
  }
  logging::flush();
  std::string logs;
  for (const auto& entry : std::filesystem::directory_iterator(logs_->path())) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    logs += text.str();
  }
  ASSERT_NE(logs.find("Testing Hyperdrive connection"), std::string::npos);
  ASSERT_NE(logs.find("tollbrook:****@127.0.0.1"), std::string::npos);
  // The password, its encoded form, and every piece of three or more characters.
  std::vector<std::string> needles = {pw,     encoded, "Zq7", "%3Aw", "%40x",
                                      "%2Fy", "%23Pw", "x/y", "#Pw"};
  for (const auto& needle : needles) {
    EXPECT_EQ(answers_.find(needle), std::string::npos) << needle << " in\n" << answers_;
    EXPECT_EQ(logs.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace tollbrook::hyperdrive
