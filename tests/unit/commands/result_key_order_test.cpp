// Result records reach the page with their keys in declaration order: the
// reply text the dispatcher hands the bridge is what is checked here.

#include "commands/command_table.hpp"
#include "commands/d1.hpp"
#include "commands/dispatcher.hpp"
#include "commands/r2.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace tollbrook::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TempDir;
using testing::write_file;
using Keys = std::vector<std::string>;

// Iterating an ordered_json gives the members in the order they were inserted, and parsing inserts
// them as they stand in the text, so the result is the key order of the reply itself. A plain json
// object would hand back sorted keys and hide a wrong order.
Keys keys_of(const ordered_json& object) {
  Keys keys;
  for (const auto& item : object.items())
    keys.push_back(item.key());
  return keys;
}

// The values do not matter to the test, which looks at the member names of the single element.
Result<std::vector<d1::TableSchema>> one_column() {
  return std::vector<d1::TableSchema>{{"id", "INTEGER", true, true}};
}
Result<r2::R2FileContent> one_preview() {
  return r2::R2FileContent{"hi", "text/plain", 2, false};
}

// Records whose commands need a running dev server come from stand-ins.
const std::vector<CommandSpec>& stand_in_table() {
  // Static because the function returns a reference, so the table has to outlive the call.
  static const std::vector<CommandSpec> table = {
      command<&one_column>("d1_get_schema", Mode::Sync, "t", {}),
      command<&one_preview>("r2_get_content", Mode::Sync, "t", {}),
  };
  return table;
}

class ResultKeyOrderTest : public ::testing::Test {
 protected:
  // An in-memory database is new and empty for each fixture, so a project added by one test cannot
  // show up in the list another test reads.
  static database::AppDatabase open_memory_db() {
    return std::move(database::AppDatabase::open_at(":memory:")).value();
  }

  // The reply text as the bridge sends it, read back keeping member order.
  static ordered_json wire(Dispatcher& dispatcher, const std::string& name, const json& args) {
    // The callback holds `answer` by reference. That works because `future.get()` blocks this
    // function until the reply has been set, whichever thread runs the command.
    std::promise<CommandReply> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatcher.dispatch_command(
        {name, CallArgs{args, false}, [&answer](CommandReply reply) { answer.set_value(reply); }}));
    const CommandReply reply = future.get();
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    // Parsed as ordered_json for the same reason keys_of takes one: the order of the text has to
    // survive the parse.
    return ordered_json::parse(reply.body);
  }

  // The dispatchers take `state_` and `pool_` in their constructors, so both are declared before
  // them; destruction runs the other way and removes the dispatchers first.
  ManagedState state_{make_shared_state<database::AppDatabase>(open_memory_db()),
                      wrangler::create_process_manager(), tunnel::create_tunnel_manager(),
                      make_shared_state<wrangler::ConfigWatcher>()};
  utils::WorkerPool pool_{2};
  Dispatcher dispatcher_{state_, pool_};
  // Shares state and pool with `dispatcher_` and differs in the table it looks commands up in.
  Dispatcher stand_ins_{state_, pool_, stand_in_table()};
  TempDir project_;
};

TEST_F(ResultKeyOrderTest, ProjectInfoAndItsBindings) {
  // One D1 database and one queue consumer give the `[0]` lookups below a record to read.
  write_file(project_ / "wrangler.toml",
             "name = \"app\"\n"
             "[[d1_databases]]\nbinding = \"DB\"\ndatabase_name = \"n\"\ndatabase_id = \"i\"\n"
             "[[queues.consumers]]\nqueue = \"q\"\n"
             "[ai]\nbinding = \"AI\"\n");
  const ordered_json info = wire(dispatcher_, "add_project", {{"path", project_.path().string()}});
  EXPECT_EQ(keys_of(info),
            (Keys{"id", "name", "path", "last_opened", "bindings", "config_missing"}));
  const ordered_json& bindings = info["bindings"];
  // The file sets three of these thirteen members; the rest are expected as well, so bindings that
  // are absent are still written.
  EXPECT_EQ(keys_of(bindings),
            (Keys{"d1Databases", "kvNamespaces", "r2Buckets", "queues", "queueProducers",
                  "queueConsumers", "durableObjects", "cronTriggers", "envVars", "services",
                  "hyperdrive", "workflows", "ai"}));
  EXPECT_EQ(keys_of(bindings["d1Databases"][0]), (Keys{"binding", "database_name", "database_id"}));
  // The consumer names just its queue, yet the four settings left out must appear in the reply
  // too.
  EXPECT_EQ(
      keys_of(bindings["queueConsumers"][0]),
      (Keys{"queueName", "maxBatchSize", "maxBatchTimeout", "maxRetries", "deadLetterQueue"}));

  // The project added above was stored, so the list holds one row, and its record must have the
  // same layout as the reply to the add.
  const ordered_json listed = wire(dispatcher_, "get_recent_projects", json::object());
  // An assertion that stops the test, because indexing a const JSON array past its end is
  // undefined.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(keys_of(listed[0]), keys_of(info));
}

TEST_F(ResultKeyOrderTest, EnvRecords) {
  // The reply is the whole variable list after the change, not the added record alone. Arguments
  // are spelled `isSecret`, the record `is_secret`.
  const ordered_json config = wire(dispatcher_, "add_env_variable",
                                   {{"projectPath", project_.path().string()},
                                    {"key", "API_TOKEN"},
                                    {"value", "v"},
                                    {"isSecret", true}});
  EXPECT_EQ(keys_of(config), (Keys{"variables", "file_exists"}));
  ASSERT_EQ(config["variables"].size(), 1u);
  EXPECT_EQ(keys_of(config["variables"][0]), (Keys{"key", "value", "is_secret"}));

  // Written after the first command, which has to work in a project folder that has no
  // wrangler.toml.
  write_file(project_ / "wrangler.toml", "name = \"app\"\n[vars]\nMODE = \"dev\"\n");
  const ordered_json vars =
      wire(dispatcher_, "get_toml_vars", {{"projectPath", project_.path().string()}});
  EXPECT_EQ(keys_of(vars), (Keys{"variables", "config_file"}));
  ASSERT_EQ(vars["variables"].size(), 1u);
  // Variables from the configuration have no `is_secret` member, unlike those checked above.
  EXPECT_EQ(keys_of(vars["variables"][0]), (Keys{"key", "value"}));
}

TEST_F(ResultKeyOrderTest, StorageRecords) {
  const ordered_json columns = wire(stand_ins_, "d1_get_schema", json::object());
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(keys_of(columns[0]), (Keys{"name", "type", "notnull", "pk"}));

  const ordered_json preview = wire(stand_ins_, "r2_get_content", json::object());
  EXPECT_EQ(keys_of(preview), (Keys{"content", "contentType", "size", "isBinary"}));
}

}  // namespace
}  // namespace tollbrook::commands
