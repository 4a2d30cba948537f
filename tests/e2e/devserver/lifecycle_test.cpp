// Starts, restarts, stops and mode changes of the real dev server, each case
// with its own copy of the fixture project and its own harness.

#include "e2e/devserver/harness.hpp"
#include "wrangler/registry.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <thread>

// Takes a real dev server through starts, restarts, stops and failed starts, and checks the reply,
// the reported status, the process group and the port. Commands go through the fixture's harness,
// and successful runs end in stop_and_check, which needs the pid from a reply because that pid
// also names the process group. Failure cases change the project copy or occupy the port before
// starting. Helpers add build steps and tools to the project, and a child process plays the part
// of a foreign port owner.
extern char** environ;

namespace tollbrook::testing {
namespace {

// The test framework builds a new fixture object for each test, so no server or project edit
// carries over in these members.
class Lifecycle : public ::testing::Test {
 protected:
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    args["projectPath"] = project_.string();
    return harness_.call(name, std::move(args));
  }
  // For commands that must succeed. It records a failure but does not end the test, so callers
  // that need the reply's fields assert on it again.
  Reply ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Reply reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text();
    return reply;
  }

  // Stops through the command and checks nothing of the server is left.
  void stop_and_check(pid_t group, std::uint16_t port) {
    ok("stop_wrangler");
    const Reply status = ok("get_wrangler_status");
    EXPECT_FALSE(status.value["running"].get<bool>()) << status.text();
    // Zombies are left out of the member list, so a process that has exited but is not yet reaped
    // does not fail this check.
    EXPECT_TRUE(group_members(group).empty());
    // A refused connection gives status 0, so this holds both when nobody listens and when
    // something else answers without a 200.
    EXPECT_NE(fetch(port, "/__tollbrook/health").first, 200);
  }

  DevServerHarness harness_;
  fs::path project_ = copy_worker_project(
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
      std::to_string(::getpid()));
};

TEST_F(Lifecycle, RestartKeepsModeAndPortThenStopLeavesNoProcess) {
  const std::uint16_t port = free_port();
  const Reply started = ok("start_wrangler", {{"extraArgs", "--port " + std::to_string(port)}});
  ASSERT_TRUE(started.ok);
  const pid_t first = started.value["status"]["pid"].get<pid_t>();
  EXPECT_FALSE(group_members(first).empty());

  // Sent without a port or mode: both must come from what the first start left behind.
  const Reply restarted = ok("restart_wrangler");
  ASSERT_TRUE(restarted.ok);
  const auto& status = restarted.value["status"];
  EXPECT_EQ(status["mode"], "managed");
  EXPECT_EQ(status["port"], port);
  EXPECT_TRUE(status["ready"].get<bool>()) << status.dump();
  const pid_t second = status["pid"].get<pid_t>();
  // A different pid shows that a new process was started; an unchanged one would mean the old
  // server was merely reported again.
  EXPECT_NE(second, first);
  EXPECT_TRUE(group_members(first).empty()) << "the first server's group outlived the restart";
  EXPECT_EQ(fetch(port, "/").first, 200);

  stop_and_check(second, port);
}

TEST_F(Lifecycle, ConnectModeServesTheStateTheManagedServerWrote) {
  const std::uint16_t managed_port = free_port();
  const Reply managed =
      ok("start_wrangler", {{"extraArgs", "--port " + std::to_string(managed_port)}});
  ASSERT_TRUE(managed.ok);
  ok("kv_put", {{"namespace", "KV"}, {"key", "shared"}, {"value", "written in managed mode"}});
  ok("d1_query", {{"database", "DB"}, {"sql", "CREATE TABLE kept (v TEXT)"}});
  ok("d1_query", {{"database", "DB"}, {"sql", "INSERT INTO kept VALUES ('row')"}});
  // The managed server has to be gone before connect mode starts, so the reads below can be
  // answered only from state kept on disk.
  stop_and_check(managed.value["status"]["pid"].get<pid_t>(), managed_port);

  // A second port is picked, so the port check after this start cannot pass on a value left from
  // managed mode.
  const std::uint16_t connect_port = free_port();
  const Reply connect = ok("start_wrangler_on_port", {{"port", connect_port}, {"mode", "connect"}});
  ASSERT_TRUE(connect.ok);
  EXPECT_EQ(connect.value["status"]["mode"], "connect");
  EXPECT_EQ(connect.value["status"]["port"], connect_port);
  EXPECT_EQ(ok("get_wrangler_status").value["mode"], "connect");

  EXPECT_EQ(ok("kv_get", {{"namespace", "KV"}, {"key", "shared"}}).value,
            "written in managed mode");
  EXPECT_EQ(ok("d1_query", {{"database", "DB"}, {"sql", "SELECT v FROM kept"}}).value["rows"],
            nlohmann::json::parse(R"([["row"]])"));
  // Connect mode runs no user worker: only the inspection API answers.
  EXPECT_EQ(fetch(connect_port, "/").first, 404);

  const Reply restarted = ok("restart_wrangler");
  EXPECT_EQ(restarted.value["status"]["mode"], "connect");
  EXPECT_EQ(restarted.value["status"]["port"], connect_port);

  // Two wrapper folders: one per mode.
  std::vector<std::string> folders;
  // HOME is the private one that the harness sets up, shared by all tests in the process, so
  // folders from other cases may be listed too.
  for (const auto& entry :
       fs::directory_iterator(fs::path(std::getenv("HOME")) / ".tollbrook/projects")) {
    folders.push_back(entry.path().filename().string());
  }
  // The suffix "-connect" has 8 characters, so "abc-connect" is cut to "abc" and looked up among
  // the folders. The suffix test comes first, which keeps size() - 8 from wrapping on short names.
  const auto hashes = std::count_if(folders.begin(), folders.end(), [&](const std::string& name) {
    return name.ends_with("-connect") &&
           std::find(folders.begin(), folders.end(), name.substr(0, name.size() - 8)) !=
               folders.end();
  });
  // At least one rather than exactly one, as other cases can leave pairs in the same HOME.
  EXPECT_GE(hashes, 1) << "no managed and connect folder pair";

  stop_and_check(restarted.value["status"]["pid"].get<pid_t>(), connect_port);
}

// A process that is not this one holds a listening socket on a port.
class ForeignListener {
 public:
  ForeignListener() {
    // Opened without a close-on-exec flag on purpose of the design below: the descriptor must
    // survive into the spawned program, or the port would be free once this process closes its own
    // copy.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and the kernel picks a free one at bind; getsockname then tells
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The address holds the port in network byte order, hence the conversion before it is used as
    // a number.
    port_ = ntohs(address.sin_port);
    // The child inherits the socket; this process lets go of it.
    const char* argv[] = {"/bin/sleep", "120", nullptr};
    ::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
    ::close(fd);
  }
  // Waiting after the kill reaps the child, which would otherwise remain as a zombie. Should the
  // destructor not run, the child ends by itself after its 120 seconds.
  ~ForeignListener() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and wait for the same pid a second time.
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(Lifecycle, StartOnAHeldPortReportsTheConflict) {
  ForeignListener listener;
  const std::string port_text = std::to_string(listener.port());
  // Covers both spellings of the port option, the forcePort flag and the command that takes the
  // port as a number; all must give the same report.
  const struct {
    const char* command;
    nlohmann::json args;
  } cases[] = {
      {"start_wrangler", {{"extraArgs", "--port " + port_text}}},
      {"start_wrangler", {{"extraArgs", "--port=" + port_text}, {"forcePort", true}}},
      {"start_wrangler_on_port", {{"port", listener.port()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // A held port is not a command error: the reply is ok and carries portConflict, while its
    // status says nothing runs.
    const Reply reply = ok(c.command, c.args);
    const auto& conflict = reply.value["portConflict"];
    ASSERT_TRUE(conflict.is_object()) << reply.text();
    EXPECT_EQ(conflict["port"], listener.port());
    // Names the child, not this test process, because the parent closed its descriptor and the
    // child alone still holds the socket.
    EXPECT_EQ(conflict["pid"], listener.pid());
    EXPECT_EQ(conflict["processName"], "sleep");
    EXPECT_FALSE(reply.value["status"]["running"].get<bool>());
    EXPECT_FALSE(ok("get_wrangler_status").value["running"].get<bool>());
  }
  // The listener was only reported, never signalled.
  EXPECT_EQ(::kill(listener.pid(), 0), 0);
}

TEST_F(Lifecycle, ABuildErrorFailsTheStartAtOnceWithWranglersErrorLines) {
  // A missing initialiser is a syntax error, so the bundle cannot be built. The temporary stream
  // closes at the end of the statement, which puts the text on disk before the start.
  std::ofstream(project_ / "src/index.ts", std::ios::app) << "\nconst broken = ;\n";
  const std::uint16_t port = free_port();
  const auto began = std::chrono::steady_clock::now();
  const Reply reply = call("start_wrangler", {{"extraArgs", "--port " + std::to_string(port)}});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(reply.ok);
  const std::string text = reply.text();
  // rfind with position 0 can match only at the beginning, so a result of 0 means "starts with".
  EXPECT_EQ(text.rfind("Failed to start wrangler: ✘ [ERROR] Build failed with 1 error:\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("✘ [ERROR] Unexpected \";\""), std::string::npos) << text;
  EXPECT_NE(text.find("src/index.ts:"), std::string::npos) << text;
  // No escape character may remain, so terminal colour codes must not reach the error text.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  // Well short of the health check's own limit, which runs past 80 s.
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_FALSE(ok("get_wrangler_status").value["running"].get<bool>());
  EXPECT_NE(fetch(port, "/").first, 200);
}

TEST_F(Lifecycle, ABindingEditStartsAServerThatWasNotRunningWithTheStoredArguments) {
  const std::uint16_t port = free_port();
  // Stores the arguments without starting anything, which the next check confirms; the port seen
  // later can then come only from this stored value.
  ok("set_project_extra_args", {{"extraArgs", "--port " + std::to_string(port)}});
  ASSERT_FALSE(ok("get_wrangler_status").value["running"].get<bool>());
  // The edit itself is what starts the server; no start command is sent in this test.
  ok("add_kv_binding", {{"binding", {{"binding", "ADDED"}, {"id", "added-kv"}}}});
  const Reply status = ok("get_wrangler_status");
  EXPECT_TRUE(status.value["running"].get<bool>()) << status.text();
  EXPECT_TRUE(status.value["ready"].get<bool>()) << status.text();
  EXPECT_EQ(status.value["mode"], "managed");
  EXPECT_EQ(status.value["port"], port);
  // The running worker sees the new binding.
  ok("kv_put", {{"namespace", "ADDED"}, {"key", "k"}, {"value", "v"}});
  EXPECT_EQ(ok("kv_get", {{"namespace", "ADDED"}, {"key", "k"}}).value, "v");
  stop_and_check(status.value["pid"].get<pid_t>(), port);
}

// Appends a build step to the project's configuration.
void add_build_command(const fs::path& project, const std::string& command) {
  // Opens a new TOML table, which may appear once in a file, so call this once per project. The
  // command is put between quotes unescaped and must hold no double quotes or backslashes.
  std::ofstream(project / "wrangler.toml", std::ios::app)
      << "\n[build]\ncommand = \"" << command << "\"\n";
}

// An executable script in `folder`/node_modules/.bin.
void add_tool(const fs::path& folder, const std::string& name, const std::string& body) {
  const fs::path tool = folder / "node_modules/.bin" / name;
  fs::create_directories(tool.parent_path());
  std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
  // Adds the owner's bits to those already there; without the execute bit the shell could not run
  // the script by name.
  fs::permissions(tool, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(Lifecycle, ABuildCommandFindsTheToolsOfTheProjectAndOfItsParents) {
  // A full path, so both tools write to the same file whatever directory the build runs in.
  const fs::path ran = project_ / "tools-ran.txt";
  add_tool(project_, "own-tool", "echo own >> '" + ran.string() + "'");
  // The parent folder is the root that all project copies in this process share, so the tool stays
  // visible to later cases.
  add_tool(project_.parent_path(), "parent-tool", "echo parent >> '" + ran.string() + "'");
  add_build_command(project_, "own-tool && parent-tool");
  const std::uint16_t port = free_port();
  const Reply started = ok("start_wrangler", {{"extraArgs", "--port " + std::to_string(port)}});
  ASSERT_TRUE(started.ok);
  EXPECT_TRUE(started.value["status"]["ready"].get<bool>()) << started.text();
  std::ifstream in(ran);
  std::stringstream text;
  text << in.rdbuf();
  // "own\n" and "parent\n" make 4 + 7 = 11 characters. Just that prefix is compared, because the
  // tools append and a build that runs again makes the file longer.
  EXPECT_EQ(text.str().substr(0, 11), "own\nparent\n") << text.str();
  EXPECT_EQ(fetch(port, "/").first, 200);
  stop_and_check(started.value["status"]["pid"].get<pid_t>(), port);
}

TEST_F(Lifecycle, AServerThatExitsEarlyFailsTheStartWithWranglersLastLines) {
  // Nothing by this name is created, so the shell reports "not found" and the server ends during
  // startup.
  add_build_command(project_, "no-such-build-tool");
  const std::uint16_t port = free_port();
  const Reply reply = call("start_wrangler", {{"extraArgs", "--port " + std::to_string(port)}});
  ASSERT_FALSE(reply.ok);
  const std::string text = reply.text();
  EXPECT_EQ(text.rfind("Wrangler started but health check failed: Process exited during startup: "
                       "Wrangler stopped unexpectedly\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("✘ [ERROR]"), std::string::npos) << text;
  EXPECT_NE(text.find("no-such-build-tool: not found"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_FALSE(ok("get_wrangler_status").value["running"].get<bool>());
}

// A start is answered on its own thread while the test stops the project.
TEST_F(Lifecycle, AStopBeforeReadyEndsTheStartWithAnErrorAndLeavesNothing) {
  // The build step holds the server back from ready for as long as it runs.
  add_build_command(project_, "sleep 120");
  const std::uint16_t port = free_port();
  // Filled in by the starter thread and read only after the join, which makes the access ordered
  // without a lock.
  std::optional<Reply> started;
  std::thread starter([&] {
    started = call("start_wrangler", {{"extraArgs", "--port " + std::to_string(port)}});
  });
  std::optional<pid_t> pid;
  // The start has not answered yet, so the pid has to come from polling the status; until a number
  // appears there, pid stays empty and the poll goes on.
  ASSERT_TRUE(eventually([&] {
    const Reply status = call("get_wrangler_status");
    if (status.value["pid"].is_number_unsigned())
      pid = status.value["pid"].get<pid_t>();
    return pid.has_value();
  }));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // well into the build, as a user would
  // Must come before the join: the starter is still waiting on a build that sleeps for 120
  // seconds, and the stop is what releases it.
  ok("stop_wrangler");
  starter.join();
  ASSERT_FALSE(started->ok) << started->text();
  EXPECT_EQ(started->text(),
            "Failed to start wrangler: the dev server was stopped before it was ready");
  const Reply status = ok("get_wrangler_status");
  EXPECT_FALSE(status.value["running"].get<bool>()) << status.text();
  EXPECT_TRUE(group_members(*pid).empty()) << "the server's group outlived the stop";
  // Other projects may have entries in the registry, so it is searched for this project's path
  // instead of being expected empty.
  for (const auto& entry : wrangler::registry::load_tracked_processes())
    EXPECT_NE(entry.project_path, project_.string()) << "left in the registry";
}

}  // namespace
}  // namespace tollbrook::testing
