// The snapshot commands through the dispatcher over real folders and SQLite
// files: names, the store's rules, restore by swap, links and special files.

#include "commands/stored_args.hpp"
#include "database/sqlite.hpp"
#include "snapshots/restore_leftovers.hpp"
#include "snapshots/store.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tollbrook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class SnapshotCommands : public ::testing::Test {
 protected:
  // Calling state() here also fills db_, so this relies on the order in which the members are
  // declared.
  SnapshotCommands() : runner_(state()) {}

  commands::ManagedState state() {
    commands::ManagedState s;
    s.process_manager = wrangler::create_process_manager();
    s.db = make_shared_state<database::AppDatabase>(
        database::AppDatabase::open_at(temp_ / "app.db").value());
    // The fixture keeps a share of the database the commands use, so a test can store settings
    // that the commands then see.
    db_ = s.db;
    return s;
  }
  fs::path project() const { return temp_ / "project"; }
  fs::path state_dir() const { return project() / ".wrangler" / "state"; }
  fs::path store() const { return project() / ".wrangler" / "snapshots"; }

  // Adds the project path to the arguments, so tests pass only what is particular to the command.
  testing::Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    args["projectPath"] = project().string();
    return runner_.call(name, std::move(args));
  }

  // The order matters: runner_ is built from state(), which opens a file under temp_ and assigns
  // db_. Declared after runner_, db_ would be assigned before its own construction.
  testing::TempDir temp_;
  SharedPtr<database::AppDatabase> db_;
  testing::CommandRunner runner_;
};

TEST(SnapshotNames, OneCharacterForEach) {
  EXPECT_EQ(snapshots::sanitize_snapshot_name("pre migration/1"), "pre_migration_1");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
  // of "code" is one. The two-byte letters must come through unchanged.
  EXPECT_EQ(snapshots::sanitize_snapshot_name("\xC3\x9Cn\xC3\xAF"
                                              "code-2"),
            "\xC3\x9Cn\xC3\xAF"
            "code-2");
  // Two dots and a slash become three underscores, so the result holds no path separator and no
  // parent reference.
  EXPECT_EQ(snapshots::sanitize_snapshot_name("../state"), "___state");
  EXPECT_EQ(snapshots::sanitize_snapshot_name(" a "), "_a_");
  EXPECT_EQ(snapshots::sanitize_snapshot_name(""), "");
}

TEST_F(SnapshotCommands, NoStateFolder) {
  // Only create treats a missing state folder as an error; size, list and delete_all answer with
  // zero or an empty list.
  EXPECT_EQ(call("snapshot_create", {{"name", "x"}}).text(),
            "Path does not exist: " + state_dir().string());
  EXPECT_EQ(call("snapshot_get_state_size").value, 0);
  EXPECT_EQ(call("snapshot_list").value, nlohmann::json::array());
  EXPECT_EQ(call("snapshot_delete_all").value, 0);
}

TEST_F(SnapshotCommands, CreateListRestoreDelete) {
  write_file(state_dir() / "v3" / "kv" / "blob", "first");
  const auto created = call("snapshot_create", {{"name", "pre migration/1"}});
  ASSERT_TRUE(created.ok) << created.text();
  EXPECT_EQ(created.value["name"], "pre_migration_1");
  EXPECT_EQ(created.value["sizeBytes"], 5);
  EXPECT_EQ(created.value["path"], (store() / "pre_migration_1").string());
  // The clash is found on the sanitized name, which is also the name the message gives.
  EXPECT_EQ(call("snapshot_create", {{"name", "pre migration/1"}}).text(),
            "Invalid value for name: Snapshot 'pre_migration_1' already exists");
  EXPECT_EQ(call("snapshot_create", {{"name", ""}}).text(),
            "Invalid value for name: Snapshot name cannot be empty");

  write_file(state_dir() / "v3" / "kv" / "blob", "second, longer");
  write_file(state_dir() / "v3" / "kv" / "added", "x");
  // "second, longer" is 14 bytes and "x" is 1, which makes 15. The snapshot taken above lies
  // beside the state folder and is not counted.
  EXPECT_EQ(call("snapshot_get_state_size").value, 15);
  ASSERT_TRUE(call("snapshot_restore", {{"name", "pre_migration_1"}}).ok);
  EXPECT_EQ(read_file(state_dir() / "v3" / "kv" / "blob"), "first");
  // A restore replaces the whole folder rather than merging into it, so a file added after the
  // snapshot must be gone.
  EXPECT_FALSE(fs::exists(state_dir() / "v3" / "kv" / "added"));
  // Nothing of the swap is left beside the state folder.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(state_dir().parent_path()))
    beside.push_back(e.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"snapshots", "state"}));

  const auto list = call("snapshot_list");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["name"], "pre_migration_1");
  EXPECT_EQ(list.value[0]["createdAt"].get<std::string>().size(), 20u);

  // Taken literally, this name would lead from the store to the live state folder. Sanitized, it
  // is a plain name inside the store that does not exist.
  EXPECT_EQ(call("snapshot_restore", {{"name", "../state"}}).text(),
            "Path does not exist: " + (store() / "___state").string());
  EXPECT_TRUE(call("snapshot_delete", {{"name", "pre_migration_1"}}).ok);
  EXPECT_EQ(call("snapshot_list").value, nlohmann::json::array());
}

TEST_F(SnapshotCommands, DeleteAllLeavesPlainFiles) {
  write_file(state_dir() / "a", "a");
  for (const char* name : {"one", "two", "three"})
    ASSERT_TRUE(call("snapshot_create", {{"name", name}}).ok);
  // Only folders count as snapshots: this file is neither listed, nor counted in the 3, nor
  // deleted.
  write_file(store() / "note.txt", "keep");
  EXPECT_EQ(call("snapshot_list").value.size(), 3u);
  EXPECT_EQ(call("snapshot_delete_all").value, 3);
  EXPECT_TRUE(fs::exists(store() / "note.txt"));
  EXPECT_EQ(call("snapshot_list").value, nlohmann::json::array());
}

TEST_F(SnapshotCommands, LinksAndSpecialFiles) {
  write_file(temp_ / "outside.txt", "linked content");
  write_file(state_dir() / "d" / "file", "f");
  fs::create_symlink(temp_ / "outside.txt", state_dir() / "d" / "link");
  // This link points back at a folder above it, so a walk that followed it each time would never
  // end.
  fs::create_directory_symlink(state_dir(), state_dir() / "d" / "loop");
  // Opening a fifo for reading normally blocks until a writer appears, so a copy that tried to
  // read this one would hang.
  ASSERT_EQ(::mkfifo((state_dir() / "fifo").c_str(), 0600), 0);

  // The loop is walked once: the file, the link's own size, nothing for the fifo.
  const auto link_size =
      fs::symlink_status(state_dir() / "d" / "link").type() == fs::file_type::symlink
          ? (temp_ / "outside.txt").string().size()
          : 0;
  // The 1 is the single byte "f" in the file. A symlink's own size is the length of its target
  // path, not the size of what it points to.
  EXPECT_EQ(call("snapshot_get_state_size").value, 1 + link_size);
  ASSERT_TRUE(call("snapshot_create", {{"name", "s"}}).ok);
  const fs::path copy = store() / "s";
  // The copy holds the content as a regular file, so the snapshot no longer depends on a file
  // outside the state folder.
  EXPECT_EQ(read_file(copy / "d" / "link"), "linked content");
  EXPECT_FALSE(fs::is_symlink(copy / "d" / "link"));
  EXPECT_FALSE(fs::exists(copy / "d" / "loop"));
  EXPECT_FALSE(fs::exists(copy / "fifo"));

  fs::remove(state_dir() / "d" / "link");
  // Copying follows links to their content, so a link with no target makes the whole create fail
  // instead of being skipped.
  fs::create_symlink(temp_ / "missing", state_dir() / "d" / "dangling");
  const auto failed = call("snapshot_create", {{"name", "t"}});
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(failed.text().rfind("Invalid value for copy: read ", 0), 0u) << failed.text();
  // A failed create leaves neither the claim nor its half-made copy.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(store()))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"s"});
}

// A database copied while another connection keeps writing to it: the copy
// opens and holds a whole number of committed transactions.
TEST_F(SnapshotCommands, DatabasesAreCopiedConsistentlyWhileWritten) {
  fs::create_directories(state_dir() / "v3" / "d1");
  const fs::path file = state_dir() / "v3" / "d1" / "db.sqlite";
  auto opened = database::Connection::open(
      file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
  auto writer_db = std::move(std::get<database::Connection>(opened));
  // execute_batch returns something truthy on error, hence ASSERT_FALSE. In WAL mode new commits
  // go to a -wal file first, so copying the main file alone could miss them.
  ASSERT_FALSE(writer_db.execute_batch(
      "PRAGMA journal_mode=WAL; CREATE TABLE t (batch INTEGER, n INTEGER);"));
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    // Every batch is one transaction of 100 rows, so any committed state has a row count divisible
    // by 100. A copy holding 250 rows would leave 50 and reveal a torn transaction.
    for (int batch = 0; !stop; ++batch) {
      std::string sql = "BEGIN;";
      for (int n = 0; n < 100; ++n)
        sql += "INSERT INTO t VALUES (" + std::to_string(batch) + ", " + std::to_string(n) + ");";
      (void)writer_db.execute_batch(sql + "COMMIT;");
    }
  });
  // Gives the writer time to commit some batches, since the check below needs more than zero rows.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto created = call("snapshot_create", {{"name", "live"}});
  // The writer is stopped and joined before the first ASSERT that follows, because a failed ASSERT
  // returns at once and destroying a joinable thread ends the program.
  stop = true;
  writer.join();
  ASSERT_TRUE(created.ok) << created.text();
  const fs::path copy = store() / "live" / "v3" / "d1" / "db.sqlite";
  // The copy must be complete in its one file, with no log beside it that still has to be applied.
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  auto copied = database::Connection::open(copy.string(), SQLITE_OPEN_READONLY);
  auto& db = std::get<database::Connection>(copied);
  auto check = std::get<database::Statement>(
      db.prepare("SELECT COUNT(*), COUNT(*) % 100, (SELECT integrity_check FROM "
                 "pragma_integrity_check) FROM t"));
  ASSERT_TRUE(std::get<bool>(check.step()));
  EXPECT_GT(check.column_int64(0), 0);
  EXPECT_EQ(check.column_int64(1), 0);
  EXPECT_EQ(std::get<std::string>(check.column_text(2)), "ok");
}

// A restore killed while it copies leaves the live state as it was; the next
// restore clears what the killed one left.
TEST_F(SnapshotCommands, KilledRestoreLeavesTheOldState) {
  // Thousands of files make the copy last long enough to be caught and killed midway.
  for (int i = 0; i < 3000; ++i)
    write_file(state_dir() / "v3" / "kv" / std::to_string(i), std::string(4096, 'n'));
  ASSERT_TRUE(call("snapshot_create", {{"name", "big"}}).ok);
  // The live state now shares no file with the snapshot, so what is on disk later shows which of
  // the two is in place.
  fs::remove_all(state_dir());
  write_file(state_dir() / "v3" / "kv" / "live", "old state");

  // The child uses the store directly rather than the dispatcher: after a fork only the calling
  // thread exists, and a lock held by another would never be released.
  const snapshots::Store direct{state_dir(), store()};
  const pid_t child = ::fork();
  // The child must leave through _exit. Returning would let it carry on with the test run and
  // clean up the temporary folder its parent still uses.
  if (child == 0) {
    (void)direct.restore("big");
    ::_exit(0);
  }
  // Kill it once its copy has begun.
  const auto parent = state_dir().parent_path();
  // The folder appearing is not enough; v3/kv inside it shows that copying has really started.
  auto copying = [&] {
    for (const auto& e : fs::directory_iterator(parent)) {
      if (e.path().filename().string().starts_with(".state.restore-") &&
          fs::exists(e.path() / "v3" / "kv"))
        return true;
    }
    return false;
  };
  // If the copy never shows within 20 seconds the loop ends anyway, and the wait status below
  // decides the outcome.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!copying() && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that finished would have exited normally, and the checks below would then say nothing
  // about an interrupted restore.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the restore finished before it could be killed";
  EXPECT_EQ(read_file(state_dir() / "v3" / "kv" / "live"), "old state");
  // File "0" exists only in the snapshot, so finding it here would mean part of the copy had
  // reached the live folder.
  EXPECT_FALSE(fs::exists(state_dir() / "v3" / "kv" / "0"));

  ASSERT_TRUE(call("snapshot_restore", {{"name", "big"}}).ok);
  EXPECT_FALSE(fs::exists(state_dir() / "v3" / "kv" / "live"));
  // The last of files 0 to 2999, read in full, shows that this restore did not stop partway.
  EXPECT_EQ(read_file(state_dir() / "v3" / "kv" / "2999"), std::string(4096, 'n'));
  for (const auto& e : fs::directory_iterator(parent))
    EXPECT_FALSE(e.path().filename().string().starts_with(".state.restore-")) << e.path();
}

// A start clears what a killed restore left, but never the copy of a
// restore that is still running.
TEST_F(SnapshotCommands, LeftoversAreSweptOnlyWhenNoRestoreRuns) {
  const fs::path leftover = state_dir().parent_path() / ".state.restore-Q1w2E3";
  write_file(leftover / "v3" / "kv" / "0", "copy");
  {
    // The lock lives only in this block. Leaving the block releases it, and that alone lets the
    // second sweep remove what the first had to leave.
    const snapshots::RestoreLock running(state_dir(), snapshots::RestoreLock::Wait::Yes);
    ASSERT_TRUE(running.held());
    snapshots::remove_restore_leftovers(state_dir());
    EXPECT_TRUE(fs::exists(leftover / "v3" / "kv" / "0"));
  }
  snapshots::remove_restore_leftovers(state_dir());
  EXPECT_FALSE(fs::exists(leftover));
}

// A leftover is the prefix followed by exactly six letters or digits, or by "old". The refused
// names have nothing, five, seven or a dot after the prefix, "older", no leading dot, or another
// folder's name. The sweep deletes what matches, so a looser rule could remove unrelated folders.
TEST(RestoreLeftovers, OnlyTheNamesARestoreGives) {
  // The prefix comes from the last part of the path alone: "state" gives ".state.restore-".
  const std::string prefix = snapshots::restore_prefix("/p/.wrangler/state");
  EXPECT_EQ(prefix, ".state.restore-");
  for (const char* name : {".state.restore-aB3xZ9", ".state.restore-000000", ".state.restore-old"})
    EXPECT_TRUE(snapshots::is_restore_leftover(name, prefix)) << name;
  for (const char* name : {".state.restore-", ".state.restore-aB3xZ", ".state.restore-aB3xZ99",
                           ".state.restore-aB3.Z9", ".state.restore-older", "state.restore-aB3xZ9",
                           ".other.restore-aB3xZ9", ".state"})
    EXPECT_FALSE(snapshots::is_restore_leftover(name, prefix)) << name;
}

TEST_F(SnapshotCommands, FollowsPersistTo) {
  {
    // The guard is confined to this block because the commands called below use the same shared
    // database.
    auto guard = db_->lock();
    ASSERT_TRUE(commands::stored_args::save(**guard, project().string(),
                                            "--persist-to=" + (temp_ / "elsewhere").string())
                    .ok());
  }
  write_file(temp_ / "elsewhere" / "v3" / "x", "abc");
  // The 3 bytes of "abc" can only come from the stored folder, since the default state folder was
  // never created here.
  EXPECT_EQ(call("snapshot_get_state_size").value, 3);
  ASSERT_TRUE(call("snapshot_create", {{"name", "p"}}).ok);
  write_file(temp_ / "elsewhere" / "v3" / "x", "changed");
  // The restore must also write to the stored folder, not to the default one under the project.
  ASSERT_TRUE(call("snapshot_restore", {{"name", "p"}}).ok);
  EXPECT_EQ(read_file(temp_ / "elsewhere" / "v3" / "x"), "abc");
}

}  // namespace
}  // namespace tollbrook
