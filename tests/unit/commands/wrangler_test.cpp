#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "unit/wrangler/harness.hpp"
#include "wrangler/executor.hpp"

namespace tollbrook::supervisor_test {
namespace {

TEST(WranglerCommands, EveryCommandIsInTheTable) {
  const char* names[] = {"start_wrangler",
                         "start_wrangler_on_port",
                         "kill_and_start_wrangler",
                         "restart_wrangler",
                         "stop_wrangler",
                         "stop_all_wrangler",
                         "get_wrangler_status",
                         "check_port_conflict",
                         "kill_port_process",
                         "watch_project_config",
                         "get_wrangler_version",
                         "get_wrangler_console_logs",
                         "clear_wrangler_console_logs"};
  for (const char* name : names) {
    const auto* spec = commands::find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->mode, commands::Mode::Async) << name;
    EXPECT_EQ(spec->target, "tollbrook_lib::commands::wrangler") << name;
  }
}

class WranglerDispatch : public SupervisorTest {
 protected:
  commands::CommandReply call(const char* name, nlohmann::json args) {
    commands::ManagedState state;
    state.process_manager = manager_;
    state.config_watcher = watcher_;
    state.db = make_shared_state<database::AppDatabase>(
        database::AppDatabase::open_at(home_ / "test.db").value());
    return commands::run_command(*commands::find_command(name), {std::move(args), false}, state);
  }
};

TEST_F(WranglerDispatch, AnswersAsTheInterfaceExpects) {
  struct Case {
    const char* name;
    nlohmann::json args;
    bool ok;
    std::string body;
  } cases[] = {
      {"get_wrangler_status",
       {{"projectPath", "/nowhere"}},
       true,
       // The nine keys in their declared order, every one written.
       R"({"running":false,"port":null,"pid":null,"ready":false,"external":false,)"
       R"("mode":"managed","error":null,"ip":null,"local_protocol":null})"},
      {"stop_wrangler", {{"projectPath", "/nowhere"}}, true, "null"},
      {"kill_port_process", nlohmann::json::parse(R"({"pid":1})"), false,
       R"("Invalid value for pid: refusing to signal pid 1")"},
      {"kill_port_process", nlohmann::json::parse(R"({"pid":-1})"), false, ""},
      {"get_wrangler_console_logs",
       nlohmann::json::parse(R"({"projectPath":"/nowhere","limit":0})"), true,
       R"({"logs":[],"total":0})"},
      {"clear_wrangler_console_logs", {{"projectPath", "/nowhere"}}, true, "null"},
      {"watch_project_config", {{"projectPath", "/nowhere"}}, true, "null"},
      {"start_wrangler_on_port", nlohmann::json::parse(R"({"projectPath":"/x","port":65536})"),
       false, ""},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.name, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.name << " " << reply.body;
    if (!c.body.empty())
      EXPECT_EQ(reply.body, c.body) << c.name;
  }
}

TEST_F(WranglerDispatch, CheckPortConflictIsNullWhenFree) {
  const auto project = make_project("app", free_port());
  const auto reply = call("check_port_conflict", {{"projectPath", project.string()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "null");
}

TEST(WranglerVersion, LastWordOfTheOutput) {
  EXPECT_EQ(wrangler::version_from_output(" ⛅️ wrangler 4.20.0\n"), "4.20.0");
  EXPECT_EQ(wrangler::version_from_output("4.1.0"), "4.1.0");
  EXPECT_EQ(wrangler::version_from_output(""), "");
}

}  // namespace
}  // namespace tollbrook::supervisor_test
