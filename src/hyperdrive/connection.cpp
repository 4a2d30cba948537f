/*
 * Opens PostgreSQL connections and runs statements through libpq's non-blocking calls, so that
 * network waits are bounded by a deadline. Both opening and executing alternate between a libpq
 * step and wait_socket, which polls for the time still left. A connection string that demands TLS
 * is refused before any connection is attempted. Failures come back as values carrying scrubbed
 * text, while an expired deadline has its own kind and no text.
 */
#include "hyperdrive/connection.hpp"

#include "hyperdrive/connection_string.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tollbrook::hyperdrive {

namespace {

struct ConninfoDeleter {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

// Waits for the socket; false on expiry. EINTR is retried.
enum class Ready { Yes, TimedOut, Failed };
// The remaining time is computed anew for each poll, so interruptions do not extend the wait. Yes
// also covers a socket in an error state; the libpq call that follows reports it.
Ready wait_socket(int fd, short events, const Deadline& deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, deadline.remaining_ms());
    if (n > 0)
      return Ready::Yes;
    if (n == 0)
      return Ready::TimedOut;
    if (errno != EINTR)
      return Ready::Failed;
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

// A negative timeout would make poll wait forever, so a deadline in the past becomes 0. The upper
// bound, 86,400,000 ms, keeps the cast within int.
int Deadline::remaining_ms() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 24LL * 3600 * 1000));
}

// Returns the refusal text, or nothing when plaintext is acceptable. A string that does not parse
// leaves mode empty here.
std::optional<std::string> tls_refusal(std::string_view connection_string) {
  std::string mode;
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, ConninfoDeleter> options(
      PQconninfoParse(std::string(connection_string).c_str(), &error));
  if (error != nullptr)
    PQfreemem(error);
  if (options) {
    for (auto* o = options.get(); o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "sslmode") == 0 && o->val != nullptr)
        mode = o->val;
    }
  }
  // The environment counts only when the string sets no mode: sslmode=disable in the string wins
  // over PGSSLMODE=require.
  if (mode.empty()) {
    if (const char* env = std::getenv("PGSSLMODE"))
      mode = env;
  }
  if (mode == "require" || mode == "verify-ca" || mode == "verify-full") {
    return "sslmode=" + mode +
           " asks for TLS, which local Hyperdrive connections do not support; use "
           "sslmode=disable";
  }
  return std::nullopt;
}

// lost is true when the connection itself failed, false when only the statement did.
PgError PgConnection::failure(std::string_view raw, bool lost) const {
  return {PgError::Kind::Failed, scrub_error(trimmed(std::string(raw)), connection_string_), lost};
}

PgOutcome<PgConnection> PgConnection::open(std::string_view connection_string, Deadline deadline) {
  const std::string text(connection_string);
  auto fail = [&](std::string_view raw) {
    PgOutcome<PgConnection> out;
    out.error = {PgError::Kind::Failed, scrub_error(trimmed(std::string(raw)), text), false};
    return out;
  };
  // Must come before the connect below, which forces sslmode=disable and would otherwise silently
  // override a demand for TLS.
  if (auto refusal = tls_refusal(text))
    return fail(*refusal);
  // The string is expanded first; the keywords after it override what it says.
  const char* keywords[] = {"dbname", "sslmode", "gssencmode", "client_encoding", nullptr};
  const char* values[] = {text.c_str(), "disable", "disable", "UTF8", nullptr};
  std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectStartParams(keywords, values, 1));
  if (!conn)
    return fail("out of memory");
  if (PQstatus(conn.get()) == CONNECTION_BAD)
    return fail(PQerrorMessage(conn.get()));
  // libpq expects the first wait to be for writing, as if PQconnectPoll had just asked for it.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED)
      return fail(PQerrorMessage(conn.get()));
    const short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    // The socket is fetched again on each round because PQconnectPoll may replace it, for instance
    // when it moves on to another address.
    const Ready ready = wait_socket(PQsocket(conn.get()), events, deadline);
    if (ready == Ready::TimedOut) {
      PgOutcome<PgConnection> out;
      out.error.kind = PgError::Kind::TimedOut;
      return out;
    }
    if (ready == Ready::Failed)
      return fail(std::strerror(errno));
    state = PQconnectPoll(conn.get());
  }
  // From here on sends return instead of blocking, which exec relies on to keep its deadline.
  if (PQsetnonblocking(conn.get(), 1) != 0)
    return fail(PQerrorMessage(conn.get()));
  PgOutcome<PgConnection> out;
  out.value.emplace(PgConnection(std::move(conn), text));
  return out;
}

// Sends one statement, then reads results until libpq has no more. A timeout returns with the
// statement still in flight, so the connection is not ready for another one.
PgOutcome<PgResult> PgConnection::exec(std::string_view sql, const std::vector<std::string>& params,
                                       Protocol protocol, Deadline deadline) {
  PGconn* c = conn_.get();
  PgOutcome<PgResult> out;
  auto timed_out = [&] {
    out.error = {PgError::Kind::TimedOut, {}, false};
    return std::move(out);
  };
  auto lost = [&] {
    out.error = failure(PQerrorMessage(c), true);
    return std::move(out);
  };
  const std::string statement(sql);
  int sent = 0;
  // The simple protocol ignores params and returns text. The other one sends params as text with
  // types left to the server, and asks for binary results through the final 1.
  if (protocol == Protocol::Simple) {
    sent = PQsendQuery(c, statement.c_str());
  } else {
    std::vector<const char*> values;
    for (const auto& p : params)
      values.push_back(p.c_str());
    sent = PQsendQueryParams(c, statement.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 1);
  }
  if (sent == 0)
    return lost();
  // Send everything, reading meanwhile so that the server never blocks on us.
  while (true) {
    const int flushed = PQflush(c);
    if (flushed == 0)
      break;
    if (flushed < 0)
      return lost();
    const Ready ready = wait_socket(PQsocket(c), POLLIN | POLLOUT, deadline);
    if (ready == Ready::TimedOut)
      return timed_out();
    if (ready == Ready::Failed || PQconsumeInput(c) == 0)
      return lost();
  }
  PgResult last;
  std::string statement_error;
  while (true) {
    // PQgetResult would block while libpq is busy, so the waiting is done here, under the
    // deadline.
    while (PQisBusy(c) != 0) {
      const Ready ready = wait_socket(PQsocket(c), POLLIN, deadline);
      if (ready == Ready::TimedOut)
        return timed_out();
      if (ready == Ready::Failed || PQconsumeInput(c) == 0)
        return lost();
    }
    PgResult result(PQgetResult(c));
    if (!result)
      break;
    const ExecStatusType status = PQresultStatus(result.get());
    // An error does not end the loop: results must be read until null before the next statement
    // can be sent. The first error text is kept. Among good results the last one wins, so "SELECT
    // 1; SELECT 2" yields the second.
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
        status == PGRES_NONFATAL_ERROR) {
      if (statement_error.empty())
        statement_error = PQresultErrorMessage(result.get());
    } else {
      last = std::move(result);
    }
  }
  // Checked before the statement error because a server that ends the session can leave both, and
  // the caller must then see the connection as lost.
  if (PQstatus(c) == CONNECTION_BAD)
    return lost();
  if (!statement_error.empty()) {
    out.error = failure(statement_error, false);
    return out;
  }
  if (!last)
    return lost();
  out.value = std::move(last);
  return out;
}

}  // namespace tollbrook::hyperdrive
