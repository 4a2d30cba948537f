// hyperdrive_query of 10,000 rows x 10 columns beside `psql -c` of the same
// statement, against a PostgreSQL server started here, in interleaved
// rounds. Both print the whole result: psql as text to /dev/null, the
// command as its JSON answer.
// Usage: bench_hyperdrive_query [--rounds=N]   (default 21)

#include "hyperdrive/explorer.hpp"
#include "interleaved.hpp"
#include "support/postgres_server.hpp"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kSeed = R"(
  CREATE TABLE wide AS SELECT
    g AS id, g::int8 * 1000 AS big, (g % 7)::int2 AS small, g / 3.0::float8 AS ratio,
    (g % 2 = 0) AS even, 'row ' || g AS label, md5(g::text) AS hash,
    DATE '2024-01-01' + (g % 365) AS day, TIMESTAMPTZ '2024-01-01 00:00:00+00' + g * INTERVAL '1 s' AS at,
    jsonb_build_object('n', g, 'tag', 'x') AS doc
  FROM generate_series(1, 10000) AS g;
)";
constexpr const char* kQuery = "SELECT * FROM wide";

}  // namespace

int main(int argc, char** argv) {
  using tollbrook::testing::PostgresServer;
  const int rounds = tollbrook::bench::rounds_from(argc, argv, 21);
  std::string why;
  auto server = PostgresServer::start(why);
  if (!server) {
    std::printf("bench_hyperdrive_query: no PostgreSQL server: %s\n", why.c_str());
    return 1;
  }
  if (server->psql(kSeed) != 0) {
    std::printf("seeding failed: %s\n", server->psql_log().c_str());
    return 1;
  }
  std::size_t bytes = 0;
  const tollbrook::bench::Side psql{[&] {
    return PostgresServer::run(server->psql_argv(kQuery), server->psql_env(), "/dev/null") == 0;
  }};
  const tollbrook::bench::Side command{[&] {
    auto result = tollbrook::hyperdrive::query(server->url(), kQuery);
    if (!result.ok() || result->row_count != 10000)
      return false;
    nlohmann::ordered_json j = *result;
    bytes = j.dump().size();
    return true;
  }};
  const auto medians = tollbrook::bench::interleaved_medians({psql, command}, rounds);
  if (!medians) {
    std::puts("bench_hyperdrive_query: a run failed");
    return 1;
  }
  const double psql_ms = (*medians)[0];
  const double command_ms = (*medians)[1];
  std::printf("10,000 rows x 10 columns, medians of %d interleaved rounds\n", rounds);
  std::printf("psql -c:          %8.1f ms\n", psql_ms);
  std::printf("hyperdrive_query: %8.1f ms (%zu bytes of JSON)\n", command_ms, bytes);
  std::printf("ratio:            %8.2fx (target: within 2x)\n", command_ms / psql_ms);
  return 0;
}
