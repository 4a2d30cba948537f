// hyperdrive_query of 10,000 rows x 10 columns beside `psql -c` of the same
// statement, against a PostgreSQL server started here. Both print the whole
// result: psql as text to /dev/null, the command as its JSON answer.

#include "hyperdrive/explorer.hpp"
#include "support/postgres_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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
constexpr int kRounds = 21;

// The median time of `kRounds` runs of `step`, in ms; -1 when a run failed.
template <class Step>
double median_of(Step&& step) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!step())
      return -1.0;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  using tollbrook::testing::PostgresServer;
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
  const double psql = median_of([&] {
    return PostgresServer::run(server->psql_argv(kQuery), server->psql_env(), "/dev/null") == 0;
  });
  std::size_t bytes = 0;
  const double command = median_of([&] {
    auto result = tollbrook::hyperdrive::query(server->url(), kQuery);
    if (!result.ok() || result->row_count != 10000)
      return false;
    nlohmann::ordered_json j = *result;
    bytes = j.dump().size();
    return true;
  });
  std::printf("10,000 rows x 10 columns, median of %d runs\n", kRounds);
  std::printf("psql -c:          %8.1f ms\n", psql);
  std::printf("hyperdrive_query: %8.1f ms (%zu bytes of JSON)\n", command, bytes);
  if (psql > 0 && command > 0)
    std::printf("ratio:            %8.2fx (target: within 2x)\n", command / psql);
  return psql < 0 || command < 0 ? 1 : 0;
}
