// One managed dev server of the fixture project, started through the
// dispatcher with the real wrangler, shared by the cases that only use it.

#include "e2e/devserver/harness.hpp"
#include "wrangler/ownership.hpp"
#include "process/proc.hpp"

#include <memory>

namespace tollbrook::testing {
namespace {

// Starts a real dev server once for the whole suite and lets each case inspect it through
// dispatcher commands, plain HTTP requests or the process table. The suite set-up fills the static
// harness, project folder, port and start reply, and every case checks that start before its body
// runs. Because the server and its storage are shared, what one case writes stays visible to the
// next, so cases use their own keys, tables and prefixes. Commands go through a helper that adds
// the project path, while direct requests use the saved port, which lets a case write by one route
// and read by the other.
class ManagedServer : public ::testing::Test {
 protected:
  // The start reply is only stored here. Checking it is left to SetUp, which can stop each case
  // separately.
  static void SetUpTestSuite() {
    harness_ = std::make_unique<DevServerHarness>();
    // The process id in the folder name keeps two runs of the tests at the same time out of each
    // other's project.
    project_ = copy_worker_project("managed-" + std::to_string(::getpid()));
    port_ = free_port();
    start_ = harness_->call("start_wrangler", {{"projectPath", project_.string()},
                                               {"extraArgs", "--port " + std::to_string(port_)}});
  }
  static void TearDownTestSuite() { harness_.reset(); }

  // A fatal failure in SetUp makes googletest skip the case body, so a failed start shows its own
  // text in every case instead of a string of follow-up errors.
  void SetUp() override { ASSERT_TRUE(start_.ok) << start_.text(); }

  // An empty `{}` arrives as JSON null, which the first assignment by key turns into an object.
  // The check does not end the case: a failed reply is reported and still returned to the caller.
  static Reply ok(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    Reply reply = harness_->call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text();
    return reply;
  }

  static std::unique_ptr<DevServerHarness> harness_;
  static fs::path project_;
  static std::uint16_t port_;
  static Reply start_;
};

std::unique_ptr<DevServerHarness> ManagedServer::harness_;
fs::path ManagedServer::project_;
std::uint16_t ManagedServer::port_ = 0;
Reply ManagedServer::start_;

TEST_F(ManagedServer, StartAnswersReadyOnTheAskedPort) {
  EXPECT_TRUE(start_.value["portConflict"].is_null());
  const auto& started = start_.value["status"];
  EXPECT_EQ(started["port"], port_);
  EXPECT_EQ(started["mode"], "managed");
  EXPECT_TRUE(started["ready"].get<bool>()) << started.dump();

  const Reply status = ok("get_wrangler_status", {});
  EXPECT_TRUE(status.value["running"].get<bool>());
  EXPECT_TRUE(status.value["ready"].get<bool>());
  EXPECT_EQ(status.value["port"], port_);
  // The same pid in both replies shows that the status describes the process this suite started
  // and not some other server on the port.
  EXPECT_EQ(status.value["pid"], started["pid"]);
  EXPECT_EQ(status.value["mode"], "managed");

  // A second start of a running project answers with the running server.
  const Reply again = ok("start_wrangler", {});
  EXPECT_EQ(again.value["status"]["pid"], started["pid"]);
}

TEST_F(ManagedServer, UserWorkerAnswersThroughTheWrapperWithDevVars) {
  // The greeting contains a value from .dev.vars, so this one request checks both the routing to
  // the user's worker and the loading of its variables.
  EXPECT_EQ(fetch(port_, "/"), (std::pair<long, std::string>{200, "hello from-dev-vars"}));
  EXPECT_EQ(fetch(port_, "/d1"), (std::pair<long, std::string>{200, R"({"value":42})"}));
}

// The API's secret and the health nonce reach the worker through the private
// wrapper folder: no process of the server carries them on its command line,
// where every local user can read them.
TEST_F(ManagedServer, CommandLinesHoldNeitherTheSecretNorTheNonce) {
  const auto pid = start_.value["status"]["pid"].get<pid_t>();
  // The lookup gets nothing but the command line, so the arguments must lead to the start's values
  // without containing them.
  const auto vars = wrangler::ownership::start_vars(process::proc::cmdline(pid));
  ASSERT_TRUE(vars.has_value());
  ASSERT_EQ(vars->secret.size(), 64u);
  // An empty needle is found at position 0 of any string, so an empty nonce would make every
  // comparison below fail for the wrong reason.
  ASSERT_FALSE(vars->nonce.empty());
  const auto members = process::proc::group_members(pid);
  // With one member only, the loop would cover wrangler alone and miss the arguments handed to its
  // child processes.
  EXPECT_GE(members.size(), 2u) << "wrangler and its runtime";
  for (pid_t member : members) {
    for (const auto& arg : process::proc::cmdline(member)) {
      EXPECT_EQ(arg.find(vars->secret), std::string::npos) << member << ": " << arg;
      EXPECT_EQ(arg.find(vars->nonce), std::string::npos) << member << ": " << arg;
    }
  }
}

// Without the secret the API answers nobody, whatever Host and peer address
// the caller claims.
TEST_F(ManagedServer, TheApiRefusesCallersWithoutTheSecret) {
  EXPECT_EQ(fetch(port_, "/__tollbrook/health").first, 403);
  const utils::http::Client http({std::chrono::seconds(10), std::chrono::seconds(2)});
  utils::http::Request forged{
      "GET", "http://127.0.0.1:" + std::to_string(port_) + "/__tollbrook/kv/KV/keys"};
  forged.headers = {{"Host", "127.0.0.1:" + std::to_string(port_)},
                    {"CF-Connecting-IP", "127.0.0.1"}};
  auto reply = http.send(forged);
  // Separates a failed connection from a refusal: the 403 below has to come from the server
  // itself.
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 403) << reply->body;
  // The forged headers stay on the request and the secret header joins them, with the 64
  // characters a real one has. Having the header at the right length must not be enough.
  forged.headers.emplace_back("X-Tollbrook-Secret", std::string(64, '0'));
  EXPECT_EQ(http.send(forged)->status, 403);
}

TEST_F(ManagedServer, StorageCommandsReachTheWorkersBindings) {
  // The key has a space on purpose. The command takes it as it is, while the request to the worker
  // below has to write it as %20.
  ok("kv_put", {{"namespace", "KV"}, {"key", "greeting key"}, {"value", "from the dashboard"}});
  EXPECT_EQ(ok("kv_get", {{"namespace", "KV"}, {"key", "greeting key"}}).value,
            "from the dashboard");
  // The worker's own binding sees what the command wrote.
  EXPECT_EQ(fetch(port_, "/kv?key=greeting%20key").second, "from the dashboard");

  ok("d1_query", {{"database", "DB"},
                  {"sql", "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, body TEXT)"}});
  // The table was created under the binding name DB and is filled under the database name
  // project-db. Reading the row back through DB shows that both names lead to the same database.
  ok("d1_query", {{"database", "project-db"},
                  {"sql", "INSERT INTO notes (body) VALUES (?)"},
                  {"params", {"a"}}});
  const Reply rows = ok("d1_query", {{"database", "DB"}, {"sql", "SELECT body FROM notes"}});
  // Rows are arrays of column values, so one row with one column is `[["a"]]`.
  EXPECT_EQ(rows.value["rows"], nlohmann::json::parse(R"([["a"]])"));

  const auto source = DevServerWorld::get().root() / ("upload-" + std::to_string(::getpid()));
  // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
  // upload reads them. The text is 8 characters long, the size expected in the listing.
  std::ofstream(source) << "r2 bytes";
  ok("r2_upload", {{"bucket", "BUCKET"}, {"key", "docs/note.txt"}, {"source", source.string()}});
  const Reply listed = ok("r2_list", {{"bucket", "project-bucket"}, {"prefix", "docs/"}});
  // Fatal because the next lines index element 0. The count of one also relies on no other case
  // storing objects under docs/.
  ASSERT_EQ(listed.value["objects"].size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value["objects"][0]["key"], "docs/note.txt");
  EXPECT_EQ(listed.value["objects"][0]["size"], 8);
  EXPECT_EQ(fetch(port_, "/r2?key=docs/note.txt").second, "r2 bytes");
}

TEST_F(ManagedServer, WorkerConsoleOutputIsCaptured) {
  // This request produces the lines searched for below, so it has to come before the polling.
  ASSERT_EQ(fetch(port_, "/error").first, 500);
  bool seen_log = false;
  bool seen_error = false;
  const bool captured = eventually([&] {
    const Reply logs = harness_->call("get_wrangler_console_logs",
                                      {{"projectPath", project_.string()}, {"limit", 1000}});
    // A failed call counts as not there yet and is tried again.
    if (!logs.ok)
      return false;
    for (const auto& entry : logs.value["logs"]) {
      const std::string message = entry["message"];
      seen_log = seen_log || message.find("worker-project GET /error") != std::string::npos;
      // The text alone is not enough: the entry must also carry the level error, so output filed
      // under the wrong level keeps the wait going until it fails.
      if (message.find("worker-project failing on purpose") != std::string::npos)
        seen_error = entry["level"] == "error";
    }
    return seen_log && seen_error;
  });
  EXPECT_TRUE(captured) << "log line seen: " << seen_log << ", error line seen: " << seen_error
                        << harness_
                               ->call("get_wrangler_console_logs",
                                      {{"projectPath", project_.string()}, {"limit", 1000}})
                               .text();
}

TEST_F(ManagedServer, EditingTheConfigurationEmitsTheChangeEvent) {
  auto changed = [&] {
    for (const auto& event : harness_->events()->events()) {
      if (event.name == "wrangler-config-changed" &&
          event.payload["projectPath"] == project_.string())
        return true;
    }
    return false;
  };
  // The watch is queued when the start turns ready; keep touching the file
  // until the watcher thread has picked it up.
  const bool emitted = eventually([&] {
    // Appending a comment changes the file but not the configuration it describes. Each round
    // writes once and then gives the event two seconds to arrive.
    std::ofstream(project_ / "wrangler.toml", std::ios::app) << "\n# edited while running\n";
    return eventually(changed, std::chrono::seconds(2));
  });
  ASSERT_TRUE(emitted);
  // Goes through all recorded events without filtering by project, so each change event seen by
  // this harness must name this project's file.
  for (const auto& event : harness_->events()->events()) {
    if (event.name != "wrangler-config-changed")
      continue;
    EXPECT_EQ(event.payload["configFile"], (project_ / "wrangler.toml").string());
    EXPECT_TRUE(event.payload["timestamp"].is_number_integer());
  }
  // The running server is not disturbed by the edit.
  EXPECT_TRUE(ok("get_wrangler_status", {}).value["ready"].get<bool>());
}

}  // namespace
}  // namespace tollbrook::testing
