/*
 * Checks how errors print, compare and travel. One table turns errors of several types into
 * TollError and compares their display and JSON texts; other tests cover conversion and the debug
 * form. The last test drives TB_TRY through three small helpers, where parse_digit is the step
 * that can fail and sum_digits and check_digit pass its error on.
 */
#include "utils/errors.hpp"
#include "utils/error.hpp"

#include <gtest/gtest.h>

namespace tollbrook {
namespace {

struct DisplayCase {
  // Held as TollError, so a row built from LockError, ApiError or another specific type is
  // converted before it is checked.
  TollError error;
  std::string text;
};

TEST(ErrorDisplay, EveryKindRendersItsFixedText) {
  const DisplayCase cases[] = {
      {TollError::wrangler_not_running(), "Wrangler not running"},
      {TollError::custom(""), ""},
      {TollError::io("No such file or directory (os error 2)"),
       "IO error: No such file or directory (os error 2)"},
      {TollError::http("connection refused"), "HTTP error: connection refused"},
      {LockError::other_lock("Failed to acquire tunnel manager lock"),
       "Failed to acquire lock: Failed to acquire tunnel manager lock"},
      {ConfigError::binding_exists("KV", "cache"), "Binding already exists: KV 'cache'"},
      {ProcessError::kill_failed(8787, "denied"), "Failed to kill process on port 8787: denied"},
      {HyperdriveError::connection_timeout(10), "Connection timed out after 10 seconds"},
      {NotFoundError::instance_not_found("Counter", "abc"),
       "Durable Object instance not found: Counter/abc"},
      {NotFoundError::config_not_found("/a/app"),
       "Configuration file not found: expected wrangler.toml or wrangler.json in /a/app"},
      {ApiError::kv_failed("get", "boom"), "KV operation failed: get: boom"},
      {ApiError::no_data(), "No data in response"},
      {ServiceError::health_check_failed("timeout"),
       "Wrangler started but health check failed: timeout"},
      {SerializationError("bad"), "Failed to serialize: bad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.text);
    // The JSON form is a bare string equal to the display text, not an object.
    EXPECT_EQ(c.error.to_json(), nlohmann::json(c.text));
  }
}

TEST(ErrorDisplay, ConversionKeepsOnlyTheText) {
  const TollError a = DatabaseError::sqlite_query_failed("x");
  const TollError b = HyperdriveError::query_failed("x");
  // A database and a Hyperdrive error built from the same "x" are equal once converted, so the
  // source type can't be told from the result.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.kind(), TollError::Kind::Custom);
}

TEST(ErrorDebug, CustomTextIsQuotedAndEscaped) {
  EXPECT_EQ(TollError::custom("say \"hi\"\n").debug(), R"(Custom("say \"hi\"\n"))");
  EXPECT_EQ(TollError::wrangler_not_running().debug(), "WranglerNotRunning");
  EXPECT_EQ(TollError::io("gone").debug(), R"(Io("gone"))");
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9')
    return TollError::custom(std::string("not a digit: ") + c);
  return c - '0';
}

// The first failing step decides the error; later steps never run.
Result<int> sum_digits(const std::string& text, int* steps_run) {
  int sum = 0;
  for (char c : text) {
    // Counted before the step runs, so the failing one is included: "1x2" stops at 2 and the last
    // character is never read.
    ++*steps_run;
    sum += TB_TRY(parse_digit(c));
  }
  return sum;
}

Status check_digit(char c) {
  // The digit is dropped here; the macro still returns the error, though this function yields a
  // Status and not a Result<int>.
  TB_TRY(parse_digit(c));
  return ok_status();
}

TEST(ErrorTry, YieldsTheValueOrReturnsTheFirstError) {
  int steps = 0;
  auto all = sum_digits("123", &steps);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, 6);

  steps = 0;
  auto bad = sum_digits("1x2", &steps);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "not a digit: x");
  EXPECT_EQ(steps, 2);

  EXPECT_TRUE(check_digit('7').ok());
  EXPECT_EQ(check_digit('-').error().display(), "not a digit: -");
}

}  // namespace
}  // namespace tollbrook
