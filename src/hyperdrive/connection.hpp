#pragma once

// One PostgreSQL connection for one command call, driven through libpq's
// non-blocking calls so that every step (connecting, sending, receiving) ends
// by its deadline: a host that never answers cannot hold a pool thread.
// No TLS: a string that demands it is refused, any other gets sslmode=disable.
// Every error text is scrubbed of the connection string and its password.

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::hyperdrive {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point at;
  static Deadline after(std::chrono::milliseconds span) { return {Clock::now() + span}; }
  // Milliseconds left for poll(), at least 0.
  int remaining_ms() const;
  bool passed() const { return Clock::now() >= at; }
};

struct PgError {
  enum class Kind { Failed, TimedOut };
  Kind kind = Kind::Failed;
  std::string text;  // scrubbed; empty for a time-out
  // Set when the connection itself broke (not a statement refused by the server).
  bool connection_lost = false;
};

template <class T>
struct PgOutcome {
  std::optional<T> value;
  PgError error;
  bool ok() const { return value.has_value(); }
};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

enum class Protocol { Simple, Extended };

class PgConnection {
 public:
  static PgOutcome<PgConnection> open(std::string_view connection_string, Deadline deadline);

  PgConnection(PgConnection&&) noexcept = default;
  PgConnection& operator=(PgConnection&&) noexcept = default;

  // Runs one statement and returns its last result. Extended: parameters are
  // sent as text, results come back binary. Simple: text results.
  PgOutcome<PgResult> exec(std::string_view sql, const std::vector<std::string>& params,
                           Protocol protocol, Deadline deadline);

 private:
  struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  PgConnection(std::unique_ptr<PGconn, ConnDeleter> conn, std::string connection_string)
      : conn_(std::move(conn)), connection_string_(std::move(connection_string)) {}
  PgError failure(std::string_view raw, bool lost) const;

  std::unique_ptr<PGconn, ConnDeleter> conn_;
  std::string connection_string_;  // only for scrubbing error texts
};

// Refuses a string whose sslmode asks for TLS; the error names the mode.
std::optional<std::string> tls_refusal(std::string_view connection_string);

}  // namespace tollbrook::hyperdrive
