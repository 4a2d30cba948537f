/*
 * Runs the project commands against a real database and real folders in temporary directories.
 * Scanning reads configuration files and fills in the identity of folders already stored; adding
 * writes a row, which later lookups, recent lists and repeated adds find again by its normalised
 * path. The remaining tests cover stored extra arguments, raw configuration text and the exact
 * error texts. The commands take the database lock themselves, so a test that locks it directly
 * must let go before calling one.
 */
#include "commands/projects.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <regex>

namespace tollbrook::commands::projects {
namespace {

using testing::minimal_toml;
using testing::TempDir;
using testing::write_file;

// The database lives in data_ and the project trees in work_, so a scan of work_ does not meet the
// database file.
class ProjectsTest : public ::testing::Test {
 protected:
  // The ASSERT macros return from the function on failure, which needs a void function and so
  // cannot be done in a constructor.
  void SetUp() override {
    auto opened = database::AppDatabase::open_at(data_ / "app.db");
    ASSERT_TRUE(opened.ok());
    db_ = make_shared_state<database::AppDatabase>(std::move(opened).value());
  }
  std::vector<std::string> scanned_paths(const std::string& directory) {
    auto found = scan_projects(directory, db_);
    EXPECT_TRUE(found.ok());
    std::vector<std::string> paths;
    for (const ProjectInfo& p : found.value())
      paths.push_back(p.path);
    // Sorted so that the tests do not depend on the order in which the scan visits folders.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TempDir data_;
  TempDir work_;
  Db db_;
};

TEST_F(ProjectsTest, ScanDepthPruningAndLinks) {
  // The configuration in a/b/c/d, four levels down, is found and the one in e, a level deeper, is
  // not. Hidden folders, node_modules and folders whose configuration does not parse are left out
  // without failing the scan.
  const auto root = work_.path();
  write_file(root / "a/b/c/d/wrangler.toml", minimal_toml("depth4"));
  write_file(root / "a/b/c/d/e/wrangler.toml", minimal_toml("depth5"));
  write_file(root / ".hidden/wrangler.toml", minimal_toml("hidden"));
  write_file(root / "node_modules/pkg/wrangler.toml", minimal_toml("dep"));
  write_file(root / "broken/wrangler.toml", "name = \n");
  write_file(root / "target/wrangler.toml", minimal_toml("target"));
  std::filesystem::create_directory(root / "linked");
  // A linked configuration file does not make its folder a project, and a linked folder met on the
  // way is not entered. Otherwise target would be listed again under other paths.
  std::filesystem::create_symlink(root / "target/wrangler.toml", root / "linked/wrangler.toml");
  std::filesystem::create_directory_symlink(root / "target", root / "dirlink");

  EXPECT_EQ(scanned_paths(root.string()),
            (std::vector<std::string>{(root / "a/b/c/d").string(), (root / "target").string()}));
  // A linked starting folder is walked; a hidden starting folder is not.
  EXPECT_EQ(scanned_paths((root / "dirlink").string()),
            (std::vector<std::string>{(root / "dirlink").string()}));
  EXPECT_TRUE(scanned_paths((root / ".hidden").string()).empty());

  auto missing = scan_projects((root / "nope").string(), db_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Path does not exist: " + (root / "nope").string());
}

TEST_F(ProjectsTest, ScanGivesStoredIdentityWithoutWriting) {
  write_file(work_ / "app/wrangler.toml", minimal_toml("first"));
  auto added = add_project((work_ / "app").string(), db_);
  ASSERT_TRUE(added.ok());
  // Changes the name on disk after the row was stored, to tell apart what comes from the row and
  // what from the file: id and last_opened are the stored ones, the name is the new one.
  write_file(work_ / "app/wrangler.toml", minimal_toml("renamed"));
  write_file(work_ / "new/wrangler.toml", minimal_toml("new"));
  auto found = scan_projects(work_.path().string(), db_);
  ASSERT_TRUE(found.ok());
  for (const ProjectInfo& p : *found) {
    if (p.path == added->path) {
      EXPECT_EQ(p.id, added->id);
      EXPECT_EQ(p.last_opened, added->last_opened);
      EXPECT_EQ(p.name, "renamed");
    }
  }
  // The scan also saw the folder new, but only the added project has a row.
  EXPECT_EQ(get_recent_projects(db_)->size(), 1u);
}

TEST_F(ProjectsTest, AddKeepsIdForKnownPath) {
  write_file(work_ / "app/wrangler.toml",
             minimal_toml("app") +
                 "\n[[d1_databases]]\nbinding = \"DB\"\ndatabase_name = "
                 "\"main\"\ndatabase_id = \"abc\"\n");
  const std::string path = (work_ / "app").string();
  auto first = add_project(path, db_);
  ASSERT_TRUE(first.ok()) << first.error().display();
  // The form of a version 4 UUID: the third group begins with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      first->id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // UTC in whole seconds at a fixed width, so that sorting the text also sorts by time.
  EXPECT_TRUE(
      std::regex_match(first->last_opened, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  ASSERT_EQ(first->bindings.d1_databases.size(), 1u);
  EXPECT_EQ(first->bindings.d1_databases[0].binding, "DB");

  auto second = add_project(path, db_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->id, first->id);
  auto fetched = get_project(first->id, db_);
  // Two layers: the call can fail, and a call that succeeds can still hold no project.
  ASSERT_TRUE(fetched.ok() && fetched->has_value());
  EXPECT_EQ((*fetched)->path, path);

  write_file(work_ / "other/wrangler.toml", minimal_toml("other"));
  EXPECT_NE(add_project((work_ / "other").string(), db_)->id, first->id);
}

TEST_F(ProjectsTest, IdentityIsTheNormalFolderPath) {
  // Repeated slashes, also at the start, become one, a trailing slash goes, and x/.. cancels out.
  // The root alone keeps its slash.
  for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/home/me/my-worker/", "/home/me/my-worker"},
           {"/home/me//my-worker", "/home/me/my-worker"},
           {"//home/me/./x/../my-worker///", "/home/me/my-worker"},
           {"/", "/"},
       }) {
    EXPECT_EQ(project_identity(given), expected) << given;
  }
  // A relative path is taken from the working directory.
  EXPECT_EQ(project_identity("rel/dir/"), (std::filesystem::current_path() / "rel/dir").string());
}

TEST_F(ProjectsTest, EverySpellingOfAFolderIsOneProject) {
  write_file(work_ / "my-worker/wrangler.toml", minimal_toml("my-worker"));
  const std::string path = (work_ / "my-worker").string();
  // A row from before paths were normalised is the same project too.
  ASSERT_TRUE((*db_->lock())
                  ->add_project({"old-id", "my-worker", path + "/", "2020-01-01T00:00:00Z"})
                  .ok());
  const std::string parent = work_.path().string();
  // The third spelling goes into the folder, back out and in again, and still comes to
  // parent/my-worker. Each add must find the old row, whose path has a trailing slash, rather than
  // make a second one.
  for (const std::string& spelling :
       {path + "/", parent + "//my-worker", parent + "/./my-worker/../my-worker", path}) {
    auto added = add_project(spelling, db_);
    ASSERT_TRUE(added.ok()) << spelling;
    EXPECT_EQ(added->id, "old-id") << spelling;
    EXPECT_EQ(added->path, path) << spelling;
  }
  auto recent = get_recent_projects(db_);
  ASSERT_EQ(recent->size(), 1u);
  // The path comes back without the slash that the old row was stored with.
  EXPECT_EQ(recent->front().path, path);

  // The doubled slash on the starting folder must not reach the paths found, or the lookup of
  // old-id would miss.
  auto scanned = scan_projects(parent + "//", db_);
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_EQ(scanned->front().path, path);
  EXPECT_EQ(scanned->front().id, "old-id");
}

TEST_F(ProjectsTest, AddFailures) {
  std::filesystem::create_directory(work_ / "empty");
  auto none = add_project((work_ / "empty").string(), db_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(),
            "Configuration file not found: expected wrangler.toml or wrangler.json in " +
                (work_ / "empty").string());
  write_file(work_ / "bad/wrangler.toml", "name = [\n");
  auto bad = add_project((work_ / "bad").string(), db_);
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 tests for a prefix, which leaves the parser's own detail after it open.
  EXPECT_EQ(bad.error().display().rfind("Failed to parse wrangler.toml: ", 0), 0u);
}

// A wrangler.jsonc is not read: the folder counts as without configuration,
// and each command that looks for one says that it saw the file.
TEST_F(ProjectsTest, AJsoncOnlyFolderIsNotFoundAndTheTextSaysTheJsoncWasSeen) {
  const std::filesystem::path folder = work_ / "jsonc";
  write_file(folder / "wrangler.jsonc",
             "{\n  // comments are why it is jsonc\n  \"name\": \"w\"\n}\n");
  const std::string text =
      "Configuration file not found: expected wrangler.toml or wrangler.json in " +
      folder.string() + " (found wrangler.jsonc, which is not read)";
  auto added = add_project(folder.string(), db_);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().display(), text);
  auto content = get_wrangler_config_content(folder.string());
  ASSERT_FALSE(content.ok());
  EXPECT_EQ(content.error().display(), text);
}

// A header of 50,000 parts once crashed the program from inside the TOML parser.
TEST_F(ProjectsTest, HugeHeaderFailsTheProjectNotTheProgram) {
  // Builds a.a.a and so on, a dotted header in which every part is one more level of nesting.
  std::string header;
  for (int i = 0; i < 50000; ++i)
    header += i ? ".a" : "a";
  write_file(work_ / "evil/wrangler.toml",
             "name=\"evil\"\nmain=\"src/index.js\"\n[" + header + "]\n");
  auto added = add_project((work_ / "evil").string(), db_);
  ASSERT_FALSE(added.ok());
  EXPECT_NE(added.error().display().find("nesting deeper than 128 levels"), std::string::npos);
  // The same file lies in the scanned tree, and the scan as a whole must still succeed.
  auto scanned = scan_projects(work_.path().string(), db_);
  EXPECT_TRUE(scanned.ok());
}

TEST_F(ProjectsTest, StoredProjectWithDeletedFolderIsMarkedMissing) {
  write_file(work_ / "app/wrangler.toml", minimal_toml("app"));
  auto added = add_project((work_ / "app").string(), db_);
  // The row outlives its folder, so the name still comes from the database, while the bindings are
  // empty because there is no configuration to read them from.
  std::filesystem::remove_all(work_ / "app");
  auto fetched = get_project(added->id, db_);
  ASSERT_TRUE(fetched.ok() && fetched->has_value());
  EXPECT_TRUE((*fetched)->config_missing);
  EXPECT_EQ((*fetched)->name, "app");
  EXPECT_TRUE((*fetched)->bindings.d1_databases.empty());
  // An unknown id is a successful answer with no project in it, not an error.
  EXPECT_FALSE(get_project("no-such-id", db_)->has_value());
}

TEST_F(ProjectsTest, RecentIsNewestFirstAtMostTen) {
  auto guard = db_->lock();
  // The dates run from 2025-01-01 for id0 to 2025-01-12 for id11, padded to two digits so that
  // text order is time order. The ten newest are therefore id11 down to id2, and id1 and id0 fall
  // off.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE((*guard)
                    ->add_project({"id" + std::to_string(i), "p", "/p/" + std::to_string(i),
                                   "2025-01-" + fmt::format("{:02}", i + 1) + "T00:00:00Z"})
                    .ok());
  }
  // get_recent_projects needs this same lock, so it must be released before the call.
  guard.reset();
  auto recent = get_recent_projects(db_);
  ASSERT_TRUE(recent.ok());
  ASSERT_EQ(recent->size(), 10u);
  EXPECT_EQ(recent->front().id, "id11");
  EXPECT_EQ(recent->back().id, "id2");
  EXPECT_TRUE(recent->front().config_missing);
}

TEST_F(ProjectsTest, RemoveAndExtraArgs) {
  // Removing an id that has no row counts as success.
  EXPECT_TRUE(remove_project("never-existed", db_).ok());
  const std::string path = "/some/project";
  EXPECT_EQ(*get_project_extra_args(path, db_), "");
  ASSERT_TRUE(set_project_extra_args(path, "--persist-to ./data", db_).ok());
  EXPECT_EQ(*get_project_extra_args(path, db_), "--persist-to ./data");
  EXPECT_EQ(*get_project_extra_args(path + "/", db_), "");  // keys are the text as given
  // A single blank is a value and is kept as it is, whereas the empty text below deletes the
  // setting.
  ASSERT_TRUE(set_project_extra_args(path, " ", db_).ok());
  EXPECT_EQ(*get_project_extra_args(path, db_), " ");
  ASSERT_TRUE(set_project_extra_args(path, "", db_).ok());
  // Asks the database itself, since get_project_extra_args gives "" both for a missing row and for
  // an empty one.
  auto guard = db_->lock();
  EXPECT_FALSE((*guard)->get_setting(database::extra_args_key(path))->has_value());
}

TEST_F(ProjectsTest, PoisonedDatabaseLock) {
  // With the lock poisoned the command must answer with an error instead of going on to read.
  db_->poison_for_test();
  auto outcome = get_recent_projects(db_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(), "Failed to acquire database lock");
}

TEST_F(ProjectsTest, ConfigContent) {
  // With both files present the TOML one wins; the JSON one is read where there is no TOML.
  write_file(work_ / "both/wrangler.toml", "name = \"t\"\n");
  write_file(work_ / "both/wrangler.json", "{}");
  EXPECT_EQ(*get_wrangler_config_content((work_ / "both").string()), "name = \"t\"\n");
  write_file(work_ / "json/wrangler.json", "{\"name\":\"j\"}");
  EXPECT_EQ(*get_wrangler_config_content((work_ / "json").string()), "{\"name\":\"j\"}");
  // A folder takes the name of the TOML file. It still counts as present, so the read error is
  // reported and the valid JSON file beside it is not used instead. Error 21 is EISDIR on Linux.
  std::filesystem::create_directories(work_ / "dir/wrangler.toml");
  write_file(work_ / "dir/wrangler.json", "{}");
  auto unreadable = get_wrangler_config_content((work_ / "dir").string());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().display(),
            "Failed to read configuration: " + (work_ / "dir/wrangler.toml").string() +
                ": Is a directory (os error 21)");
  EXPECT_FALSE(get_wrangler_config_content((work_ / "none").string()).ok());
}

}  // namespace
}  // namespace tollbrook::commands::projects
