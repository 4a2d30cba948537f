// The workflow-state reader on SQLite files laid out and encoded as the local
// runtime writes them (the byte forms were taken from a real `wrangler dev`
// run; the end-to-end suite reads files a real run produced).

#include "wrangler/workflow_state.hpp"
#include "database/sqlite.hpp"
#include "support/temp_dir.hpp"
#include "support/workflow_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>

namespace tollbrook::workflow_state_test {
namespace {

namespace fs = std::filesystem;
namespace ws = wrangler::workflow_state;
using testing::engine_status;
using testing::Instance;
using testing::write_instance;

// The text is 36 characters long, 8+4+4+4+12 digits and four hyphens, so 37 bytes leave room for
// the terminator. uuid(4) ends in 000000000004.
std::string uuid(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// A larger minute means a newer instance, which lets tests choose the listing order. The minute
// must stay within 0 to 59 to be a valid time.
std::string iso(int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-01-01T10:%02d:00.000Z", minute);
  return text;
}

class WorkflowState : public ::testing::Test {
 protected:
  fs::path project() const { return temp_.path() / "project"; }
  fs::path persist() const { return project() / ".wrangler" / "state"; }
  // Creates the folder as well as naming it, so instance files can be written there right away.
  fs::path folder(const std::string& name) const {
    const auto dir = persist() / "v3" / "workflows" / ("miniflare-workflows-" + name);
    fs::create_directories(dir);
    return dir;
  }
  // A failure is recorded without stopping the test, and an empty result is returned in its place.
  // Tests that expect an error must call list_instances directly.
  ws::WorkflowInstancesResult list(std::optional<std::string> binding,
                                   std::optional<std::uint64_t> limit = std::nullopt,
                                   std::optional<std::uint64_t> offset = std::nullopt) {
    auto result = ws::list_instances(project(), persist(), binding, limit, offset);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().display());
    return result.ok() ? std::move(result).value() : ws::WorkflowInstancesResult{};
  }
  static std::vector<std::string> ids(const ws::WorkflowInstancesResult& result) {
    std::vector<std::string> out;
    for (const auto& instance : result.instances)
      out.push_back(instance.id);
    return out;
  }

  testing::TempDir temp_;
};

// Codes 0 to 7 have names. The neighbours 8 and -1, empty input and malformed bytes must all give
// "unknown" rather than an error. Explicit lengths fix how many bytes each raw case holds.
TEST(WorkflowStatusName, DecodesTheRuntimesCodes) {
  const std::pair<std::string, const char*> cases[] = {
      {engine_status(0), "queued"},
      {engine_status(1), "running"},
      {engine_status(2), "paused"},
      {engine_status(3), "errored"},
      {engine_status(4), "terminated"},
      {engine_status(5), "complete"},
      {engine_status(6), "waitingForPause"},
      {engine_status(7), "waiting"},
      {engine_status(8), "unknown"},
      {engine_status(-1), "unknown"},
      {"", "unknown"},
      {std::string("\xFF\x0F", 2), "unknown"},
      {std::string("\xFF\x0F\x22\x01x", 5), "unknown"},  // a string, not a code
      {"\x0A", "unknown"},  // a bare last byte is not a serialized value
  };
  for (const auto& [bytes, name] : cases)
    EXPECT_EQ(ws::status_name(bytes), name) << ::testing::PrintToString(bytes);
}

// Instance i is created at minute i, so newest first runs from uuid(24) down to uuid(0).
TEST_F(WorkflowState, PagesNewestFirstByCreationTimeAndCountsEveryReadableInstance) {
  const auto dir = folder("project-flow");
  for (int i = 0; i < 25; ++i)
    ASSERT_TRUE(write_instance(dir / (std::to_string(i) + ".sqlite"), {uuid(i), iso(i)}));
  // Files the listing passes over without counting them.
  std::ofstream(dir / "broken.sqlite") << "not a database";
  std::ofstream(dir / "x.sqlite-wal") << "";
  std::ofstream(dir / "notes.txt") << "";
  {
    // A valid database that has no instance data, unlike broken.sqlite, which cannot be read as
    // one. The inner scope closes the connection before the listing opens the file.
    auto opened = database::Connection::open((dir / "metadata.sqlite").string(),
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_FALSE(
        std::get<database::Connection>(opened).execute_batch("CREATE TABLE _cf_ALARM (key TEXT)"));
  }

  const auto first = list(std::nullopt);
  // With no limit given, a page holds 10 instances.
  EXPECT_EQ(first.instances.size(), 10u);
  EXPECT_EQ(first.instances.front().id, uuid(24));
  // The total is taken before paging and leaves out the passed-over files.
  EXPECT_EQ(first.total, 25u);
  EXPECT_TRUE(first.has_more);

  // With 25 instances, limit 10 at offset 20 leaves the five from uuid(4) to uuid(0). Limit 0 at
  // offset 3 returns nothing yet has more, as 3 is below 25. The maximum values guard against
  // wrapping: 24 plus the largest 64-bit number wraps to 23, and 5 plus it wraps to 4, both of
  // which would look like more to come.
  struct Case {
    std::optional<std::uint64_t> limit, offset;
    std::size_t count;
    std::optional<std::string> first_id;
    bool has_more;
  } cases[] = {
      {10, 20, 5, uuid(4), false},
      {10, 25, 0, std::nullopt, false},
      {10, 40, 0, std::nullopt, false},
      {0, 3, 0, std::nullopt, true},
      {std::numeric_limits<std::uint64_t>::max(), 24, 1, uuid(0), false},
      {5, std::numeric_limits<std::uint64_t>::max(), 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto page = list(std::nullopt, c.limit, c.offset);
    EXPECT_EQ(page.instances.size(), c.count) << *c.limit << " " << *c.offset;
    EXPECT_EQ(page.total, 25u);
    EXPECT_EQ(page.has_more, c.has_more) << *c.limit << " " << *c.offset;
    // Cases that expect an empty page give no first id, because front() on an empty vector is
    // undefined.
    if (c.first_id)
      EXPECT_EQ(page.instances.front().id, *c.first_id);
  }
}

TEST_F(WorkflowState, ResolvesBindingsThroughTheConfigurationAndFilters) {
  // The folder has to exist first, because ofstream does not create directories.
  fs::create_directories(project());
  std::ofstream(project() / "wrangler.toml")
      << "name = \"p\"\nmain = \"w.ts\"\n[[workflows]]\nname = \"project-flow\"\n"
         "binding = \"FLOW\"\nclass_name = \"ProjectFlow\"\n";
  ASSERT_TRUE(write_instance(folder("project-flow") / "a.sqlite", {uuid(1), iso(1)}));
  ASSERT_TRUE(write_instance(folder("other-flow") / "b.sqlite", {uuid(2), iso(2)}));

  const auto all = list(std::nullopt);
  ASSERT_EQ(all.instances.size(), 2u);
  // This workflow is not in the configuration, so its binding is derived from its name: upper
  // case, with the hyphen turned into an underscore. It comes first because it is one minute
  // newer.
  EXPECT_EQ(all.instances[0].binding, "OTHER_FLOW");
  EXPECT_EQ(all.instances[0].workflow_name, "other-flow");
  EXPECT_EQ(all.instances[1].binding, "FLOW");

  EXPECT_EQ(ids(list("FLOW")), std::vector<std::string>{uuid(1)});
  // An unknown binding is an empty success, not an error, and the total counts only what passes
  // the filter.
  const auto none = list("NOPE");
  EXPECT_TRUE(none.instances.empty());
  EXPECT_EQ(none.total, 0u);
  EXPECT_FALSE(none.has_more);
}

// Creation times run from 10:00 to 10:03 in the order done, failed, odd, paused, so the
// newest-first result reverses them. The old instance, dated by its file time in 2023, comes last.
TEST_F(WorkflowState, ReadsCreationTimeStatusOutputAndError) {
  const auto dir = folder("f");
  ASSERT_TRUE(write_instance(dir / "done.sqlite", {uuid(1), "2026-01-01T10:00:00.000Z", 5,
                                                   R"({"result":{"b":1,"a":[2]}})", ""}));
  ASSERT_TRUE(
      write_instance(dir / "failed.sqlite",
                     {uuid(2), iso(1), 3, "", R"({"error":{"message":"boom","name":"Error"}})"}));
  ASSERT_TRUE(write_instance(dir / "odd.sqlite", {uuid(3), iso(2), 3, "", R"({"error":"plain"})"}));
  ASSERT_TRUE(write_instance(dir / "paused.sqlite", {uuid(4), iso(3), 2, "", ""}));
  // Without a creation time in its metadata, the file's time stands in.
  ASSERT_TRUE(write_instance(dir / "old.sqlite", {uuid(5), "", 4, "", ""}));
  const auto old_time = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  // Set after the file is written, since writing would move its time forward again. file_clock may
  // count from a different epoch than the system clock, hence the conversion.
  fs::last_write_time(dir / "old.sqlite", old_time);

  const auto result = list("F");
  ASSERT_EQ(result.instances.size(), 5u);
  const auto& paused = result.instances[0];
  EXPECT_EQ(paused.status, "paused");
  EXPECT_FALSE(paused.output);
  EXPECT_FALSE(paused.error);
  const auto& odd = result.instances[1];
  // An error that is not an object is kept as JSON text, quotes included, while an object gives
  // only its message, as "boom" below shows.
  EXPECT_EQ(odd.error, "\"plain\"");
  const auto& failed = result.instances[2];
  EXPECT_EQ(failed.status, "errored");
  EXPECT_EQ(failed.error, "boom");
  const auto& done = result.instances[3];
  EXPECT_EQ(done.status, "complete");
  // 2026-01-01T10:00:00Z in whole seconds since 1970.
  EXPECT_EQ(done.created_at, 1767261600u);
  ASSERT_TRUE(done.output);
  // The value is taken out of its "result" wrapper, and its keys stay in stored order, b before a.
  EXPECT_EQ(done.output->to_json().dump(), R"({"b":1,"a":[2]})");
  const auto& old = result.instances[4];
  EXPECT_EQ(old.status, "terminated");
  EXPECT_EQ(old.created_at, 1'700'000'000u);

  // Fixes the serialized form: field order is kept, and an absent error is written as null rather
  // than left out. Index 3 is the done instance.
  nlohmann::ordered_json written = result;
  EXPECT_EQ(written["instances"][3].dump(),
            R"({"id":")" + uuid(1) +
                R"(","workflow_name":"f","binding":"F","created_at":1767261600,)"
                R"("status":"complete","output":{"b":1,"a":[2]},"error":null})");
  EXPECT_EQ(written["has_more"], false);
}

// Nothing has been created under the temporary folder yet, so the first listing meets a missing
// folder and succeeds with no instances.
TEST_F(WorkflowState, MissingFolderIsEmptyAndAnUnlistableOneFails) {
  const auto empty = list(std::nullopt);
  EXPECT_TRUE(empty.instances.empty());
  EXPECT_EQ(empty.total, 0u);

  fs::create_directories(persist() / "v3");
  // A regular file at the folder's path exists but cannot be listed, which has to be an error and
  // not an empty result.
  std::ofstream(persist() / "v3" / "workflows") << "a file where the folder belongs";
  auto failed = ws::list_instances(project(), persist(), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(),
            "Failed to execute command: read workflows directory: Not a directory");
}

}  // namespace
}  // namespace tollbrook::workflow_state_test
