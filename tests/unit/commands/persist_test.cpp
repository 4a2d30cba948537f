// get_persist_path and list_workflow_instances through the command table,
// over a real application database holding the stored extra arguments.

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/stored_args.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tollbrook::persist_test {
namespace {

// Each test gets its own database file in a temporary folder. The folder is declared before the
// state, so it is destroyed after the state that uses the file.
class PersistCommands : public ::testing::Test {
 protected:
  PersistCommands() {
    state_.db = make_shared_state<database::AppDatabase>(
        database::AppDatabase::open_at(temp_.path() / "app.db").value());
  }
  // The guard ends with this method, so the lock is free again before a command runs.
  void store(const std::string& project, const std::string& text) {
    auto guard = state_.db->lock();
    ASSERT_TRUE(commands::stored_args::save(**guard, project, text).ok());
  }
  // The name has to be in the command table, as the lookup result is dereferenced at once.
  commands::CommandReply call(const char* name, nlohmann::json args) {
    return commands::run_command(*commands::find_command(name), {std::move(args), false}, state_);
  }

  testing::TempDir temp_;
  commands::ManagedState state_;
};

TEST_F(PersistCommands, PersistPathFollowsTheStoredArguments) {
  // A relative folder is joined to the project and tidied, so ./state-dir becomes /p/state-dir.
  // The first of two options wins, and an option without a value counts as not given.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/p/.wrangler/state"},
      {"   \t ", "/p/.wrangler/state"},
      {"--port 9000 --persist-to ./state-dir", "/p/state-dir"},
      {"--persist-to /tmp/st", "/tmp/st"},
      {"--persist-to", "/p/.wrangler/state"},
      {"--persist-to a --persist-to b", "/p/a"},
      // wrangler reads the joined form too, and keeps its state there.
      {"--persist-to=/x", "/x"},
  };
  for (const auto& [stored, expected] : cases) {
    store("/p", stored);
    const auto reply = call("get_persist_path", {{"projectPath", "/p"}});
    EXPECT_TRUE(reply.ok);
    // The body is JSON text, so the expected path is dumped to gain its quotes.
    EXPECT_EQ(reply.body, nlohmann::json(expected).dump()) << stored;
  }
}

TEST_F(PersistCommands, WorkflowListingAnswersWithoutAServer) {
  const std::string project = (temp_.path() / "proj").string();
  const auto reply = call("list_workflow_instances", {{"projectPath", project}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, R"({"instances":[],"total":0,"has_more":false})");

  const auto refused = call("list_workflow_instances", {{"projectPath", project}, {"limit", -1}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.body.find("limit"), std::string::npos) << refused.body;

  // The listing looks under the stored persist folder.
  store(project, "--persist-to " + (temp_.path() / "elsewhere").string());
  std::filesystem::create_directories(temp_.path() / "elsewhere" / "v3");
  // A plain file where a folder is expected makes the read fail. The default folder would have
  // given an empty listing again, so the error shows that the stored folder was used.
  std::ofstream(temp_.path() / "elsewhere" / "v3" / "workflows") << "";
  const auto failed = call("list_workflow_instances", {{"projectPath", project}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body,
            R"("Failed to execute command: read workflows directory: Not a directory")");
}

}  // namespace
}  // namespace tollbrook::persist_test
