// The Durable Object commands through the dispatcher, over real SQLite files
// laid out as the local runtime lays them out.

#include "commands/stored_args.hpp"
#include "database/sqlite.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tollbrook {
namespace {

namespace fs = std::filesystem;

// Instance ids must be 64 hexadecimal digits, which a repeated `a` or `b` satisfies.
const std::string kId(64, 'a');
const std::string kOtherId(64, 'b');

class DurableObjectCommands : public ::testing::Test {
 protected:
  // state() already runs here, while the members are being initialised; see the order at the end
  // of the class.
  DurableObjectCommands() : runner_(state()) {}

  commands::ManagedState state() {
    commands::ManagedState s;
    s.process_manager = wrangler::create_process_manager();
    auto db = database::AppDatabase::open_at(temp_ / "app.db");
    s.db = make_shared_state<database::AppDatabase>(std::move(db).value());
    // The same shared handle the commands get, so a test can store settings that they will read.
    db_ = s.db;
    return s;
  }

  fs::path project() const { return temp_ / "project"; }
  fs::path do_dir(const fs::path& state) const { return state / "v3" / "do"; }
  // The default folder stands for a wrapped worker `shop-api` with the class `Cart`; the commands
  // are given just the class name and have to find the folder.
  fs::path class_dir(const std::string& folder = "tollbrook-wrapped-shop-api-Cart") const {
    return do_dir(project() / ".wrangler" / "state") / folder;
  }

  // An instance file with the runtime's two tables.
  fs::path make_instance(const fs::path& folder, const std::string& id, bool tables = true) {
    // With `tables` false the file is a database without the runtime's tables, for the cases where
    // a write must fail.
    fs::create_directories(folder);
    const fs::path file = folder / (id + ".sqlite");
    auto opened = database::Connection::open(
        file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
    auto& db = std::get<database::Connection>(opened);
    if (tables) {
      // execute_batch returns something that tests true on failure, hence the check for false.
      EXPECT_FALSE(
          db.execute_batch("CREATE TABLE _cf_KV (key TEXT PRIMARY KEY, value BLOB);"
                           "CREATE TABLE _cf_METADATA (key INTEGER PRIMARY KEY, value BLOB);"));
    }
    return file;
  }

  void sql(const fs::path& file, const std::string& text) {
    // Opened without the create flag, so a mistyped path throws at std::get and leaves no new file
    // behind.
    auto opened = database::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
    ASSERT_FALSE(std::get<database::Connection>(opened).execute_batch(text)) << text;
  }
  // Joins the first column of the rows with `;`, so rows `hi` and `there` give `hi;there`. The
  // value must come back as a string, which is why counts are cast to TEXT in the SQL. The
  // connection closes on return and holds no lock when the next command runs.
  std::string query(const fs::path& file, const std::string& text) {
    auto opened = database::Connection::open(file.string(), SQLITE_OPEN_READONLY);
    auto prepared = std::get<database::Connection>(opened).prepare(text);
    auto& statement = std::get<database::Statement>(prepared);
    std::string out;
    // step() gives true for a row and false at the end; an error is another alternative of the
    // variant and makes std::get throw.
    while (std::get<bool>(statement.step())) {
      if (!out.empty())
        out += ";";
      out += std::get<std::string>(statement.column_text(0));
    }
    return out;
  }

  testing::Answer call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project().string();
    return runner_.call(name, std::move(args));
  }
  testing::Answer instance_call(const std::string& name,
                                nlohmann::json args = nlohmann::json::object(),
                                const std::string& id = kId) {
    // A caller that passes `{}` hands over JSON null, which the first assignment by key turns into
    // an object.
    args["className"] = "Cart";
    args["instanceId"] = id;
    return call(name, std::move(args));
  }

  // The order matters: runner_ is built from state(), which opens a file in `temp_` and assigns
  // `db_`. Both must be constructed by then, and the folder must outlive the database in it.
  testing::TempDir temp_;
  SharedPtr<database::AppDatabase> db_;
  testing::CommandRunner runner_;
};

TEST_F(DurableObjectCommands, NoStateFolder) {
  // A project that has not run yet simply has no instances, so the list is empty and succeeds,
  // while reading one instance is an error.
  const auto list = call("do_list_instances", nlohmann::json::object());
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.value, nlohmann::json::array());
  EXPECT_EQ(instance_call("do_get_storage").text(),
            "Durable Object state directory not found for project");
}

TEST_F(DurableObjectCommands, ListsOnlyInstancesOfTheWrapperWorker) {
  const fs::path file = make_instance(class_dir(), kId);
  // One blob and one text value: the key count below takes in both, although reading the storage
  // leaves text values out.
  sql(file, "INSERT INTO _cf_KV VALUES ('a', x'01'), ('b', 'text value')");
  make_instance(class_dir(), "metadata");  // the runtime's own file
  // Fourteen bytes that SQLite cannot read. The file is still listed, by its name, with its size
  // and a key count of 0.
  testing::write_file(class_dir() / (kOtherId + ".sqlite"), "not a database");
  testing::write_file(class_dir() / (kId + ".sqlite-wal"), "");
  // Holds a valid instance, but its folder lacks the wrapper's prefix. If it were listed, there
  // would be three entries and not two.
  make_instance(class_dir("other-worker-Cart"), kOtherId);

  const auto list = call("do_list_instances", nlohmann::json::object());
  ASSERT_TRUE(list.ok) << list.text();
  ASSERT_EQ(list.value.size(), 2u) << list.value.dump();
  // Keyed by id so that the test does not depend on the order of the list.
  std::map<std::string, nlohmann::json> by_id;
  for (const auto& instance : list.value)
    by_id[instance["id"]] = instance;
  EXPECT_EQ(by_id[kId]["class_name"], "Cart");
  EXPECT_EQ(by_id[kId]["key_count"], 2);
  EXPECT_EQ(by_id[kId]["file_path"], file.string());
  EXPECT_EQ(by_id[kOtherId]["key_count"], 0);
  EXPECT_EQ(by_id[kOtherId]["size_bytes"], 14);
}

TEST_F(DurableObjectCommands, ReadsEntriesSkippingTextValues) {
  const fs::path file = make_instance(class_dir(), kId);
  // Inserted out of order on purpose: the answer is sorted by key. `t` is missing from it because
  // its value is text, while the empty blob `e` is kept with size 0.
  sql(file,
      "INSERT INTO _cf_KV VALUES ('b', x'ff0f22026162'), ('a', x'ff0f4954'), ('t', 'text'),"
      "('e', x'')");
  const auto entries = instance_call("do_get_storage");
  ASSERT_TRUE(entries.ok) << entries.text();
  EXPECT_EQ(entries.value, nlohmann::json::parse(R"j([
    {"key":"a","value_preview":"42","value_hex":"ff0f4954","value_size":4},
    {"key":"b","value_preview":"\"ab\"","value_hex":"ff0f22026162","value_size":6},
    {"key":"e","value_preview":"(empty)","value_hex":"","value_size":0}])j"));
  // An unknown instance is an error, so it cannot be mistaken for one with empty storage.
  EXPECT_EQ(instance_call("do_get_storage", {}, kOtherId).text(),
            "Resource not found: DO instance '" + kOtherId + "' in class 'Cart'");
}

TEST_F(DurableObjectCommands, SqlTablesAreNamedWithTheirRowsAndTheRuntimesOwnAreLeftOut) {
  const fs::path file = make_instance(class_dir(), kId);
  // As the local runtime lays out an object that writes through the SQL API.
  sql(file,
      "CREATE TABLE __miniflare_do_name (id INTEGER PRIMARY KEY, name TEXT);"
      "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT);"
      "INSERT INTO messages (body) VALUES ('hi'), ('there');"
      "CREATE TABLE \"odd \"\"name\"\" ; DROP TABLE messages\" (x);"
      "CREATE VIEW recent AS SELECT * FROM messages;"
      "INSERT INTO _cf_KV VALUES ('k', x'01')");
  // Two of the names in the file are expected. Besides the runtime's tables and the view, SQLite's
  // own `sqlite_sequence`, which AUTOINCREMENT creates, has to be left out.
  const auto tables = instance_call("do_get_sql_tables");
  ASSERT_TRUE(tables.ok) << tables.text();
  EXPECT_EQ(tables.value, nlohmann::json::parse(R"j([
    {"name":"messages","row_count":2},
    {"name":"odd \"name\" ; DROP TABLE messages","row_count":0}])j"));
  // Counting rows puts table names into SQL. Were the odd name not quoted with its inner quotes
  // doubled, its DROP TABLE could run; the messages still being there shows that it did not.
  EXPECT_EQ(query(file, "SELECT body FROM messages ORDER BY id"), "hi;there");

  // An instance without SQL tables gives an empty list, and once its file is removed the same call
  // gives an error.
  const fs::path kv_only = make_instance(class_dir(), kOtherId);
  EXPECT_EQ(instance_call("do_get_sql_tables", {}, kOtherId).value, nlohmann::json::array());
  fs::remove(kv_only);
  EXPECT_EQ(instance_call("do_get_sql_tables", {}, kOtherId).text(),
            "Resource not found: DO instance '" + kOtherId + "' in class 'Cart'");
}

TEST_F(DurableObjectCommands, RefusesPathsOutsideTheStateFolder) {
  make_instance(class_dir(), kId);
  // A real instance with a valid id, so that its place outside the state folder is the one reason
  // left to refuse it. The link gives it a folder name that looks like that of class `Evil`.
  const fs::path outside = temp_ / "outside";
  make_instance(outside, kOtherId);
  fs::create_directory_symlink(outside, class_dir("tollbrook-wrapped-x-Evil"));
  // The cases fail at different points: the class name and id as path components, the empty id,
  // the form of the id, and last the place the path leads to once links are resolved.
  const struct {
    std::string class_name, id, text;
  } cases[] = {
      {"../Cart", kId, "Invalid value for className: must be a single path component"},
      {"..", kId, "Invalid value for className: must be a single path component"},
      {"Cart", "../" + kId, "Invalid value for instanceId: must be a single path component"},
      {"Cart", "", "Invalid value for instanceId: must not be empty"},
      {"Cart", "metadata", "Invalid value for instanceId: must be 64 hexadecimal digits"},
      {"Evil", kOtherId, "Invalid value for instanceId: resolves outside the state folder"},
  };
  for (const auto& c : cases) {
    const auto answer = call("do_get_storage", {{"className", c.class_name}, {"instanceId", c.id}});
    EXPECT_EQ(answer.text(), c.text) << c.class_name << "/" << c.id;
  }
}

TEST_F(DurableObjectCommands, AlarmInMilliseconds) {
  const fs::path file = make_instance(class_dir(), kId);
  // Without a row in the metadata table no alarm is set, and the time is null.
  EXPECT_EQ(instance_call("do_get_alarm").value,
            nlohmann::json::parse(R"({"scheduled_time":null})"));
  // Stored in nanoseconds, answered in milliseconds: divided by 1,000,000 the value gives
  // 1700000000123, and the remaining 456789 nanoseconds are dropped.
  sql(file, "INSERT INTO _cf_METADATA VALUES (1, 1700000000123456789)");
  EXPECT_EQ(instance_call("do_get_alarm").value["scheduled_time"], 1700000000123);
  sql(file, "UPDATE _cf_METADATA SET value = -1500000 WHERE key = 1");
  // -1.5 milliseconds becomes -1, so the division cuts towards zero and does not round down to -2.
  EXPECT_EQ(instance_call("do_get_alarm").value["scheduled_time"], -1);
  sql(file, "UPDATE _cf_METADATA SET value = NULL WHERE key = 1");
  // A row whose value is NULL counts as no alarm, just like a missing row.
  EXPECT_TRUE(instance_call("do_get_alarm").value["scheduled_time"].is_null());
}

TEST_F(DurableObjectCommands, DeleteAndClearLeaveTheAlarm) {
  const fs::path file = make_instance(class_dir(), kId);
  sql(file,
      "INSERT INTO _cf_KV VALUES ('a', x'01'), ('b', x'02');"
      "INSERT INTO _cf_METADATA VALUES (1, 5000000)");
  EXPECT_TRUE(instance_call("do_delete_key", {{"key", "a"}}).ok);
  // Deleting a key that is not there succeeds and changes nothing.
  EXPECT_TRUE(instance_call("do_delete_key", {{"key", "missing"}}).ok);
  EXPECT_EQ(query(file, "SELECT key FROM _cf_KV"), "b");
  EXPECT_TRUE(instance_call("do_clear_storage").ok);
  EXPECT_EQ(query(file, "SELECT CAST(COUNT(*) AS TEXT) FROM _cf_KV"), "0");
  // 5,000,000 nanoseconds are 5 milliseconds: the alarm lives in the other table and survives both
  // commands.
  EXPECT_EQ(instance_call("do_get_alarm").value["scheduled_time"], 5);

  // Without the table the clear must report the SQL error and not pass for a success on empty
  // storage.
  make_instance(class_dir(), kOtherId, false);
  EXPECT_EQ(instance_call("do_clear_storage", {}, kOtherId).text(),
            "Failed to delete record: no such table: _cf_KV");
}

TEST_F(DurableObjectCommands, ExportThenImportIntoAnotherInstance) {
  const fs::path source = make_instance(class_dir(), kId);
  sql(source, "INSERT INTO _cf_KV VALUES ('a', x'ff0f4954'), ('e', x'')");
  const fs::path target = make_instance(class_dir(), kOtherId);
  // Gives the target a key that the import must remove and an alarm that it must keep.
  sql(target,
      "INSERT INTO _cf_KV VALUES ('old', x'01'); INSERT INTO _cf_METADATA VALUES (1, 7000000)");

  const auto exported = instance_call("do_export_state");
  ASSERT_TRUE(exported.ok) << exported.text();
  // The reply is a JSON string that contains the document, so it can be handed back as `jsonData`
  // unchanged.
  const std::string document = exported.value.get<std::string>();
  // These 20 characters fix the two-space indentation and `instance_id` as the first member.
  EXPECT_EQ(document.substr(0, 20), "{\n  \"instance_id\": \"");
  EXPECT_NE(document.find("\"alarm\": {\n    \"scheduled_time\": null\n  }"), std::string::npos);

  // The document carries the id of the source; the arguments decide which instance is written.
  ASSERT_TRUE(instance_call("do_import_state", {{"jsonData", document}}, kOtherId).ok);
  // `typeof` is part of the check because an empty value stored as text would have the same empty
  // hex as an empty blob.
  EXPECT_EQ(
      query(target,
            "SELECT key || ':' || hex(value) || ':' || typeof(value) FROM _cf_KV ORDER BY key"),
      "a:FF0F4954:blob;e::blob");
  // The document says that no alarm is set, yet the target's 7,000,000 nanoseconds remain: an
  // import replaces the entries and leaves the alarm.
  EXPECT_EQ(instance_call("do_get_alarm", {}, kOtherId).value["scheduled_time"], 7);
}

TEST_F(DurableObjectCommands, ImportIsAllOrNothing) {
  const fs::path file = make_instance(class_dir(), kId);
  sql(file, "INSERT INTO _cf_KV VALUES ('keep', x'01')");
  // The id and class in the document match no instance here, and the import further down still
  // succeeds with them.
  auto doc = [](const std::string& entries) {
    return R"({"instance_id":"x","class_name":"y","entries":[)" + entries + "]}";
  };
  // The size is 0 whatever the hex holds: the field has to be present, but the stored bytes come
  // from `value_hex`.
  auto entry = [](const std::string& key, const std::string& hex) {
    return R"({"key":")" + key + R"(","value_preview":"","value_hex":")" + hex +
           R"(","value_size":0})";
  };
  // In the first case a good entry comes before the bad one, whose three digits make no whole
  // bytes. Had the import written entries as it read them, `a` would be left in the file.
  const struct {
    std::string json, text;
  } failures[] = {
      {doc(entry("a", "0A0b") + "," + entry("b", "abc")),
       "Invalid hex value: Odd number of digits"},
      {doc(entry("a", "zz")), "Invalid hex value: Invalid character 'z' at position 0"},
      {R"({"instance_id":"x","class_name":"y","entries":[{"key":"a","value_preview":"","value_hex":""}]})",
       "Invalid JSON: missing field `value_size`"},
      {"{", "Invalid JSON: "},
  };
  for (const auto& f : failures) {
    const auto answer = instance_call("do_import_state", {{"jsonData", f.json}});
    EXPECT_FALSE(answer.ok);
    // Compares the beginning only, as the last case leaves the parser's own wording open.
    EXPECT_EQ(answer.text().rfind(f.text, 0), 0u) << answer.text();
    // The old entry must still be there alone, so neither the delete nor an insert has taken
    // effect.
    EXPECT_EQ(query(file, "SELECT key FROM _cf_KV"), "keep");
  }
  // The key occurs twice and the later value wins: `01` gives way to `0A0b`, read without regard
  // to case. `keep` is gone, as a successful import replaces what was stored.
  ASSERT_TRUE(instance_call("do_import_state",
                            {{"jsonData", doc(entry("a", "01") + "," + entry("a", "0A0b"))}})
                  .ok);
  EXPECT_EQ(query(file, "SELECT key || hex(value) FROM _cf_KV"), "a0A0B");
  // No table to write: the delete fails and the transaction leaves the file as it was.
  make_instance(class_dir(), kOtherId, false);
  // Even a document without entries deletes the old ones first, so the missing table is noticed.
  EXPECT_EQ(instance_call("do_import_state", {{"jsonData", doc("")}}, kOtherId).text(),
            "Failed to delete record: no such table: _cf_KV");
}

TEST_F(DurableObjectCommands, ReadsNeverCreateFiles) {
  // The class folder exists and the instance file does not, so opening the path with the create
  // flag would leave an empty database behind.
  fs::create_directories(class_dir());
  const fs::path ghost = class_dir() / (kId + ".sqlite");
  EXPECT_FALSE(instance_call("do_get_alarm").ok);  // not found by the lookup
  EXPECT_FALSE(fs::exists(ghost));
}

TEST_F(DurableObjectCommands, FollowsPersistTo) {
  {
    // The block releases the database before the commands run, since they look up the stored
    // arguments in it.
    auto guard = db_->lock();
    ASSERT_TRUE(commands::stored_args::save(**guard, project().string(),
                                            "--port 9000 --persist-to ./elsewhere")
                    .ok());
  }
  // The relative path counts from the project folder and takes the place of `.wrangler/state`;
  // `v3/do` follows below it as usual. The port argument in front shows that the option is found
  // among others.
  make_instance(do_dir(project() / "elsewhere") / "tollbrook-wrapped-shop-Cart", kId);
  const auto list = call("do_list_instances", nlohmann::json::object());
  ASSERT_EQ(list.value.size(), 1u) << list.text();
  EXPECT_TRUE(instance_call("do_get_storage").ok);
}

}  // namespace
}  // namespace tollbrook
