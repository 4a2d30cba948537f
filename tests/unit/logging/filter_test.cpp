/*
 * Checks which level and target pairs a parsed filter lets through, what the environment variables
 * change, and which date a log file name carries. The environment belongs to the whole process, so
 * each test that sets a variable unsets it at its end.
 */
#include "logging/filter.hpp"
#include "logging/file_writer.hpp"
#include "logging/pipeline.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tollbrook::logging {
namespace {

struct FilterCase {
  Level level;
  std::string target;
  bool enabled;
};

TEST(Filter, DefaultLetsOwnInfoAndOthersWarn) {
  const Filter filter = *Filter::parse(Filter::kDefault);
  const FilterCase cases[] = {
      {Level::Info, "tollbrook_lib::services::context", true},
      {Level::Debug, "tollbrook_lib::services::context", false},
      {Level::Info, "tollbrook_lib", true},
      {Level::Error, "tollbrook_lib::commands::kv", true},
      {Level::Info, "hyper::client", false},
      {Level::Warn, "hyper::client", true},
      {Level::Error, "webkit", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled) << c.target;
}

TEST(Filter, LongestTargetWinsAndOffSilences) {
  // Both "tollbrook" and "tollbrook_lib::commands" match the kv target; the longer one decides, so
  // debug passes there but not for the database target. The bare "error" covers targets that no
  // entry names.
  const Filter filter =
      *Filter::parse("tollbrook=info, tollbrook_lib::commands=debug,noisy=off,error");
  EXPECT_TRUE(filter.enabled(Level::Debug, "tollbrook_lib::commands::kv"));
  EXPECT_FALSE(filter.enabled(Level::Debug, "tollbrook_lib::database"));
  EXPECT_FALSE(filter.enabled(Level::Error, "noisy::thing"));
  EXPECT_TRUE(filter.enabled(Level::Error, "other"));
  EXPECT_FALSE(filter.enabled(Level::Warn, "other"));
}

TEST(Filter, GarbageFallsBackToDefaultSilently) {
  for (const char* garbage :
       {"tollbrook=loud", "=info", "a b=info", ",,,", "tollbrook=info=debug"}) {
    // One bad entry rejects the whole text; from_env then uses the default, which passes info for
    // the program's own targets but not for hyper.
    EXPECT_FALSE(Filter::parse(garbage).has_value()) << garbage;
    ::setenv("TOLLBROOK_LOG", garbage, 1);
    const Filter filter = Filter::from_env();
    EXPECT_TRUE(filter.enabled(Level::Info, "tollbrook_lib::x")) << garbage;
    EXPECT_FALSE(filter.enabled(Level::Info, "hyper")) << garbage;
  }
  ::setenv("TOLLBROOK_LOG", "debug", 1);
  // A valid value replaces the default altogether, so even a library's debug lines pass.
  EXPECT_TRUE(Filter::from_env().enabled(Level::Debug, "hyper"));
  ::unsetenv("TOLLBROOK_LOG");
}

TEST(Colors, OnlyANonEmptyNoColorTurnsThemOff) {
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(colors_from_env());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(colors_from_env());
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(colors_from_env());
  ::unsetenv("NO_COLOR");
}

TEST(LogFileName, UsesTheUtcDate) {
  using namespace std::chrono;
  // 2025-03-01T23:30:00Z: local time zones east of UTC would already say March 2.
  const auto at = sys_days{year{2025} / March / 1} + hours(23) + minutes(30);
  ::setenv("TZ", "Asia/Tokyo", 1);
  // Tokyo is nine hours ahead, so its clock already reads 08:30 on March 2. An hour later it is
  // 00:30 UTC on March 2, and the name changes.
  EXPECT_EQ(log_file_name(at), "tollbrook.log.2025-03-01");
  EXPECT_EQ(log_file_name(at + hours(1)), "tollbrook.log.2025-03-02");
  ::unsetenv("TZ");
}

}  // namespace
}  // namespace tollbrook::logging
