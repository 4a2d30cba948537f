/*
 * Opens application databases in temporary folders or in memory and checks the schema, the project
 * rows, the settings and the errors. Tests that must look behind AppDatabase or spoil its data use
 * a raw SQLite handle on the same file, and the first handle is closed before the other opens.
 * Lookups return a Result around an optional, hence the double dereference: a row that is not
 * there is a success with an empty optional, while a failure is an error in the Result.
 */
#include "database/app_database.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace tollbrook::database {
namespace {

using testing::TempDir;

// Lists the schema as `type:name`, sorted, so indexes come before tables. Names starting with
// `sqlite_` are SQLite's own, such as the automatic indexes behind primary keys, and are left out.
std::vector<std::string> schema_objects(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                     "ORDER BY type, name",
                     -1, &stmt, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Copied at once, because the text pointer is valid only until the next step.
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return names;
}

TEST(AppDatabase, InMemoryDatabaseLeavesNoFile) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  // If `:memory:` were taken for a file name, the file would appear in the current folder, so that
  // folder is made an empty one for the test.
  std::filesystem::current_path(dir.path());
  {
    auto db = AppDatabase::open_at(":memory:");
    EXPECT_TRUE(db.ok());
  }
  // The current folder belongs to the whole process; it is put back before the temporary one is
  // removed.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(AppDatabase, FreshFileGetsSchemaAndIsPrivate) {
  TempDir dir;
  // Neither of the two folders exists yet, so open_at has to create them.
  const auto file = dir / "nested/tollbrook/tollbrook.db";
  {
    auto db = AppDatabase::open_at(file);
    ASSERT_TRUE(db.ok()) << db.error().display();
    ASSERT_TRUE(db->add_project({"1", "app", "/a/app", "2025-01-01T00:00:00Z"}).ok());
  }
  EXPECT_EQ(schema_objects(file),
            (std::vector<std::string>{"index:idx_projects_path", "index:idx_query_history_project",
                                      "table:projects", "table:query_history", "table:settings"}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // A second open keeps the rows.
  auto again = AppDatabase::open_at(file);
  ASSERT_TRUE(again.ok());
  auto project = again->get_project("1");
  ASSERT_TRUE(project.ok());
  ASSERT_TRUE(project->has_value());
  EXPECT_EQ((*project)->path, "/a/app");
}

TEST(AppDatabase, OlderFileGetsMissingTablesAndKeepsOthers) {
  TempDir dir;
  const auto file = dir / "tollbrook.db";
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  // A settings table of another shape and no other table. Opening must leave this one and its row
  // alone and add what is missing, which the query for projects at the end shows.
  sqlite3_exec(raw, "CREATE TABLE settings (key TEXT, value TEXT, extra INTEGER);", nullptr,
               nullptr, nullptr);
  sqlite3_exec(raw, "INSERT INTO settings VALUES ('k', 'v', 1);", nullptr, nullptr, nullptr);
  sqlite3_close(raw);

  auto db = AppDatabase::open_at(file);
  ASSERT_TRUE(db.ok()) << db.error().display();
  auto value = db->get_setting("k");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(**value, "v");
  EXPECT_TRUE(db->get_recent_projects(10).ok());
}

TEST(AppDatabase, SamePathReplacesTheOlderRow) {
  TempDir dir;
  auto db = AppDatabase::open_at(dir / "tollbrook.db");
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->add_project({"1", "app", "/a/app", "2025-01-01T00:00:00Z"}).ok());
  // A path belongs to one project: the new id takes it over, and the row with id 1 is gone.
  ASSERT_TRUE(db->add_project({"2", "app", "/a/app", "2025-01-02T00:00:00Z"}).ok());
  EXPECT_FALSE(db->get_project("1")->has_value());
  EXPECT_EQ((*db->get_project_by_path("/a/app"))->id, "2");
  // Same id, new values: replaced in place.
  ASSERT_TRUE(db->add_project({"2", "renamed", "/a/app", "2025-01-03T00:00:00Z"}).ok());
  EXPECT_EQ((*db->get_project("2"))->name, "renamed");
  EXPECT_FALSE(db->get_project("missing")->has_value());
}

TEST(AppDatabase, RecentProjectsNewestFirstAndLimited) {
  TempDir dir;
  auto db = AppDatabase::open_at(dir / "tollbrook.db");
  ASSERT_TRUE(db.ok());
  for (int i = 0; i < 25; ++i) {
    // Inserted out of order so the query, not insertion, decides.
    const int day = (i * 7) % 25 + 1;
    // 7 and 25 share no factor, so the 25 steps reach each day from 1 to 25 once, in the order 1,
    // 8, 15, 22, 4 and so on.
    ASSERT_TRUE(db->add_project({fmt::format("id{}", day), "p", fmt::format("/p/{}", day),
                                 fmt::format("2025-01-{:02d}T00:00:00Z", day)})
                    .ok());
  }
  auto recent = db->get_recent_projects(10);
  ASSERT_TRUE(recent.ok());
  ASSERT_EQ(recent->size(), 10u);
  // Newest first means day 25 down to day 16, so entry 0 is id25 and entry 9 is id16.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ((*recent)[i].id, fmt::format("id{}", 25 - i));
}

TEST(AppDatabase, NonTextColumnFailsTheWholeList) {
  TempDir dir;
  const auto file = dir / "tollbrook.db";
  {
    auto db = AppDatabase::open_at(file);
    ASSERT_TRUE(db->add_project({"1", "p", "/p/1", "2025-01-01T00:00:00Z"}).ok());
  }
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  // A blob where text belongs cannot be read back as a project.
  sqlite3_exec(raw, "INSERT INTO projects VALUES ('2', x'07', '/p/2', '2025-02-01T00:00:00Z');",
               nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  auto db = AppDatabase::open_at(file);
  auto recent = db->get_recent_projects(10);
  // Row 1 is still readable, but the list is refused as a whole and not returned with the bad row
  // left out.
  ASSERT_FALSE(recent.ok());
  EXPECT_EQ(recent.error().kind(), TollError::Kind::Database);
}

TEST(AppDatabase, SettingsKeyHasNoSeparatorAndEmptyDeletes) {
  // The path follows the prefix unchanged, without a further slash or escape.
  EXPECT_EQ(extra_args_key("/Users/a/app"), "extra_args:/Users/a/app");
  TempDir dir;
  auto db = AppDatabase::open_at(dir / "tollbrook.db");
  const auto key = extra_args_key("/a/app");
  ASSERT_TRUE(db->set_setting(key, "--port 9000").ok());
  EXPECT_EQ(**db->get_setting(key), "--port 9000");
  ASSERT_TRUE(db->delete_setting(key).ok());
  // Reading a deleted setting succeeds with an empty optional, which sets it apart from a stored
  // empty string.
  EXPECT_FALSE(db->get_setting(key)->has_value());
}

TEST(AppDatabase, UnusableLocationFailsToOpen) {
  TempDir dir;
  std::filesystem::create_directories(dir / "blocked");
  ::chmod((dir / "blocked").c_str(), 0500);
  // Root ignores permissions; a file standing where a folder must be stops everyone.
  {
    std::FILE* f = std::fopen((dir / "file").c_str(), "w");
    std::fclose(f);
  }
  auto db = AppDatabase::open_at(dir / "file" / "tollbrook.db");
  // The regular file named `file` is used as a folder here, which no user's rights can make work.
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), TollError::Kind::Database);
}

}  // namespace
}  // namespace tollbrook::database
