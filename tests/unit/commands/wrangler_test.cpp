/*
 * Checks the wrangler commands from their rows in the command table down to the version probe.
 * WranglerDispatch builds a new ManagedState for each call around the fixture's process manager
 * and watcher, runs the command directly through run_command and compares the reply body as JSON
 * text. The version tests then go deeper: the parsing of the output, the cache with a counted
 * probe, and the command function against a script found through PATH. That last test changes HOME
 * and PATH of the whole process for a moment and skips itself if another wrangler was found
 * before.
 */
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "unit/wrangler/harness.hpp"
#include "wrangler/executor.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>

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
    // Has to stop the test, since the next lines dereference `spec`.
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->mode, commands::Mode::Async) << name;
    EXPECT_EQ(spec->target, "tollbrook_lib::commands::wrangler") << name;
  }
}

class WranglerDispatch : public SupervisorTest {
 protected:
  // `name` must be in the table, as the result of the lookup is dereferenced directly. The
  // database is the same file under `home_` at each call, so what one call stores is there for the
  // next call of the same test.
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
  // An empty `body` means that only `ok` is compared. The refused numbers lie just outside what is
  // allowed: port 65536 is one above the highest port, and pid 1 and pid -1 must not be signalled.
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
  // The project is configured for a port that nothing listens on. No conflict is a successful
  // reply holding JSON null, not an error.
  const auto project = make_project("app", free_port());
  const auto reply = call("check_port_conflict", {{"projectPath", project.string()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "null");
}

// The settings page shows the wrangler that a start of the project runs: the
// project's own, even where another one is installed for the whole machine.
TEST_F(WranglerDispatch, VersionOfAProjectIsThatOfItsOwnWrangler) {
  // The end-to-end tools must be installed, or parsing package.json throws. Reading the expected
  // version from there keeps this test valid when that package is updated.
  const fs::path pinned = fs::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/node_modules/wrangler";
  const auto package = nlohmann::json::parse(std::ifstream(pinned / "package.json"));
  const std::string real_version = package.at("version").get<std::string>();
  const fs::path script = home_ / "own-wrangler";
  // Prints a banner of the same shape as the real tool's, with a version no installed wrangler
  // would have by chance. It needs the execute permission set below to be run.
  std::ofstream(script) << "#!/bin/sh\necho ' ⛅️ wrangler 9.8.7-own'\n";
  fs::permissions(script, fs::perms::owner_all);
  const struct {
    const char* name;
    fs::path executable;
    std::string version;
  } cases[] = {
      {"the real wrangler of the end-to-end tools", pinned / "bin/wrangler.js", real_version},
      {"a wrangler of its own version", script, "9.8.7-own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, so the links do not collide; its name also puts spaces into the path the
    // command has to cope with.
    const fs::path project = home_ / ("project " + std::string(c.name));
    fs::create_directories(project / "node_modules/.bin");
    // npm links a package's executables in this folder, so this is where a project's own wrangler
    // is found.
    fs::create_symlink(c.executable, project / "node_modules/.bin/wrangler");
    const auto reply = call("get_wrangler_version", {{"projectPath", project.string()}});
    EXPECT_TRUE(reply.ok) << reply.body;
    // The body is JSON, so the version is expected with quotes around it: `"9.8.7-own"`.
    EXPECT_EQ(reply.body, nlohmann::json(c.version).dump());
  }
}

// The banner's symbol and name are dropped, a bare version is taken as it is, and empty output
// gives an empty version, not an error.
TEST(WranglerVersion, LastWordOfTheOutput) {
  EXPECT_EQ(wrangler::version_from_output(" ⛅️ wrangler 4.20.0\n"), "4.20.0");
  EXPECT_EQ(wrangler::version_from_output("4.1.0"), "4.1.0");
  EXPECT_EQ(wrangler::version_from_output(""), "");
}

// Calls `call` from many threads at once; every answer.
template <class Call>
std::vector<Result<std::string>> concurrently(int threads, Call call) {
  // One slot per thread, sized before the threads start: each thread writes its own slot, so no
  // lock is needed, and the slots are read only after every join.
  std::vector<std::optional<Result<std::string>>> answers(static_cast<std::size_t>(threads));
  std::vector<std::thread> running;
  // `i` is captured by value because the loop goes on changing it. `call` is shared by reference
  // and must bear being run from several threads at once.
  for (int i = 0; i < threads; ++i)
    running.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = call(); });
  for (auto& thread : running)
    thread.join();
  std::vector<Result<std::string>> out;
  for (auto& answer : answers)
    out.push_back(std::move(*answer));
  return out;
}

// The probe count tells the story: 32 callers share one failing probe (1), 32 more share a
// successful one (2), a single call is answered from the cache (still 2), and a new file time
// brings another probe (3).
TEST(WranglerVersion, OneProbeAtATimeSharedByItsWaitersAndKeptUntilTheFileChanges) {
  testing::TempDir dir;
  const fs::path executable = dir / "wrangler";
  std::ofstream(executable) << "#!/bin/sh\n";
  wrangler::VersionCache cache;
  std::atomic<int> running{0}, most{0}, probes{0};
  // Callers of the round under way: a probe answers only once all of them
  // are in, however slowly a loaded machine starts their threads.
  std::atomic<int> arrived{0}, expected{32};
  std::atomic<bool> fail{true};
  auto probe = [&]() -> Result<std::string> {
    // `most` keeps the highest number of probes seen inside this function together; 1 at the end
    // means that they did not overlap.
    most = std::max(most.load(), ++running);
    ++probes;
    // The wait is bounded at 10,000 steps of a millisecond, so a caller that does not come makes
    // the test fail rather than hang.
    for (int i = 0; i < 10'000 && arrived < expected; ++i)
      std::this_thread::sleep_for(1ms);
    // A caller counts itself in `arrived` just before it enters the cache. The extra pause gives
    // the last ones time to get from the count to the wait.
    std::this_thread::sleep_for(200ms);
    --running;
    if (fail)
      return TollError::custom("probe failed");
    return std::string("4.1.0");
  };
  auto call = [&] {
    ++arrived;
    return cache.get(executable, probe);
  };

  for (const auto& answer : concurrently(32, call)) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().display(), "probe failed");
  }
  EXPECT_EQ(probes, 1) << "the callers waiting for a probe share its failure";

  fail = false;
  // Left at 32, the count would let the next probe answer before its own callers had come.
  // Resetting is free of races as the threads of the first round have been joined.
  arrived = 0;
  for (const auto& answer : concurrently(32, call))
    EXPECT_EQ(*answer, "4.1.0");
  EXPECT_EQ(probes, 2) << "a failure is not kept";
  EXPECT_EQ(most, 1);
  // From here on calls come one at a time, so a probe must not wait for others.
  expected = 0;
  EXPECT_EQ(*call(), "4.1.0");
  EXPECT_EQ(probes, 2);

  // The content stays the same and only the time moves. A whole hour is a clear difference however
  // coarse the file system's time stamps are.
  fs::last_write_time(executable, fs::last_write_time(executable) + 1h);
  EXPECT_EQ(*call(), "4.1.0");
  EXPECT_EQ(probes, 3) << "a changed executable is asked again";
}

TEST(WranglerVersion, ConcurrentCommandsRunOneProbe) {
  testing::TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "bin");
  const fs::path script = dir / "bin/wrangler";
  const fs::path calls = dir / "calls";
  // Each run adds a line to `calls`, which makes the file a count of probes across processes. The
  // sleep keeps the first probe open while the other threads arrive.
  std::ofstream(script) << "#!/bin/sh\necho run >> '" << calls.string()
                        << "'\nsleep 0.3\necho ' ⛅️ wrangler 4.20.0'\n";
  fs::permissions(script, fs::perms::owner_all);
  // Copied into strings because setenv may invalidate the pointers getenv returned.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
  // The changed environment covers this lookup alone. The commands below run after it is restored,
  // so they depend on the process keeping the executable found here.
  auto executor = wrangler::find_wrangler_executor();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PATH", path.c_str(), 1);
  if (!executor.ok() || executor->path != script)
    GTEST_SKIP() << "this process already settled on another wrangler";

  // Without a project path the command asks the wrangler found for the machine, here the script.
  for (const auto& answer :
       concurrently(100, [] { return commands::wrangler::get_wrangler_version(std::nullopt); })) {
    ASSERT_TRUE(answer.ok()) << answer.error().display();
    EXPECT_EQ(*answer, "4.20.0");
  }
  // A hundred callers, one line: the script ran once.
  EXPECT_EQ(read_text(calls), "run\n");
}

}  // namespace
}  // namespace tollbrook::supervisor_test
