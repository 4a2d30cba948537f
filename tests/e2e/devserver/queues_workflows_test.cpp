// Queues, cron triggers and workflows end to end: the dispatcher, a managed
// `wrangler dev` of the fixture project behind the generated wrapper, the
// consumer log the wrapper reports to, the user's scheduled handler, and the
// workflow state files the runtime writes (read again after the server stops).

#include "e2e/devserver/harness.hpp"

#include <map>
#include <memory>
#include <set>

namespace tollbrook::testing {
namespace {

// Drives queues, cron triggers and workflows through dispatcher commands against one dev server
// shared by the suite. Most effects arrive some time after the command that caused them, so the
// cases send, then poll until the log or status shows the result, and only then check details. Two
// helpers carry the calls: one returns any reply, for polling and expected failures, and the other
// also reports a failed reply. The workflow case stops the server to read the listing without it
// and then replaces the shared start reply, which the set-up of later cases checks.
class QueuesWorkflows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_ = std::make_unique<DevServerHarness>();
    project_ = copy_worker_project("queues-" + std::to_string(::getpid()));
    start_ =
        harness_->call("start_wrangler", {{"projectPath", project_.string()},
                                          {"extraArgs", "--port " + std::to_string(free_port())}});
  }
  static void TearDownTestSuite() { harness_.reset(); }

  void SetUp() override { ASSERT_TRUE(start_.ok) << start_.text(); }

  // Leaves failure to the caller, which polling needs: a call that fails in an early round must
  // not fail the case.
  static Reply call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    return harness_->call(name, std::move(args));
  }
  static Reply ok(const std::string& name, nlohmann::json args) {
    Reply reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text();
    return reply;
  }
  // On failure the error text stands in for the status. It equals no expected status, so polling
  // goes on, and it shows up in the message if the wait runs out.
  static std::string status_of(const std::string& id) {
    const Reply reply = call("workflow_get_status", {{"binding", "FLOW"}, {"instanceId", id}});
    return reply.ok ? reply.value["status"].get<std::string>() : reply.text();
  }
  // Sees only the states present at a poll, so it suits states that last. An instance passing
  // quickly through a state could be missed.
  static bool reaches(const std::string& id, const std::string& status) {
    return eventually([&] { return status_of(id) == status; }, std::chrono::seconds(60));
  }

  static std::unique_ptr<DevServerHarness> harness_;
  static fs::path project_;
  static Reply start_;
};

std::unique_ptr<DevServerHarness> QueuesWorkflows::harness_;
fs::path QueuesWorkflows::project_;
Reply QueuesWorkflows::start_;

TEST_F(QueuesWorkflows, SentMessagesReachTheConsumerLogWithoutLoss) {
  // The log is shared by the suite, and the exact totals below hold only if it starts empty.
  ok("clear_queue_logs", {});
  ok("queue_send", {{"queue", "JOBS"}, {"message", {{"order", 1}}}});
  // Fatal because the lines below index the first message. Sending uses the binding JOBS, while
  // the log files messages under the queue's own name, project-jobs.
  ASSERT_TRUE(eventually([] {
    const Reply logs = call("get_queue_logs", {{"queue", "project-jobs"}});
    return logs.ok && logs.value["total"] == 1;
  }));
  const Reply one = ok("get_queue_logs", {{"queue", "project-jobs"}});
  // The body is logged as JSON text, not as an object, so it is compared as a string.
  EXPECT_EQ(one.value["messages"][0]["body"], R"({"order":1})");
  EXPECT_EQ(one.value["messages"][0]["queue"], "project-jobs");

  ok("clear_queue_logs", {});
  std::vector<nlohmann::json> batch;
  for (int i = 0; i < 1000; ++i)
    batch.push_back({{"n", i}});
  const Reply sent = ok("queue_send_batch", {{"queue", "JOBS"}, {"messages", batch}});
  EXPECT_EQ(sent.value, 1000);
  // Declared outside the wait so that the last reply survives it. The result of the wait is not
  // checked, because the checks below tell more, such as how many messages did arrive.
  Reply logs;
  eventually(
      [&] {
        logs = call("get_queue_logs", {{"queue", "project-jobs"}, {"limit", 1000}});
        return logs.ok && logs.value["total"] == 1000;
      },
      std::chrono::seconds(180));
  ASSERT_TRUE(logs.ok) << logs.text();
  // Each message has its own number, so the set counts distinct ones. With one message lost and
  // another delivered twice, the total would still be 1000 but the set would hold 999.
  std::set<std::string> bodies;
  for (const auto& message : logs.value["messages"])
    bodies.insert(message["body"].get<std::string>());
  EXPECT_EQ(bodies.size(), 1000u) << "total " << logs.value["total"];
  EXPECT_TRUE(bodies.count(R"({"n":999})"));
}

TEST_F(QueuesWorkflows, CronTriggerRunsTheScheduledHandler) {
  ok("trigger_cron", {{"cron", "*/5 * * * *"}});
  // Read once, without polling: the case expects the trigger to answer only after the handler has
  // stored its value.
  const Reply stored = ok("kv_get", {{"namespace", "KV"}, {"key", "last-cron"}});
  EXPECT_EQ(stored.value, "*/5 * * * *");
  // Uses `call` because this must fail. The error body has to come through word for word behind
  // the command's own prefix.
  EXPECT_EQ(
      call("trigger_cron", {{"cron", ""}}).text(),
      R"(Cron operation failed: trigger: {"success":false,"error":"Missing cron parameter"})");
}

TEST_F(QueuesWorkflows, InstancesAreCreatedSteeredAndListedAfterTheServerStops) {
  // The payload decides the course of the instance: a value is returned as output, `fail` ends in
  // an error, and `wait` keeps it alive long enough to be steered. A failed creation gives the id
  // "?", so the case goes on and its later checks fail.
  auto create = [](nlohmann::json payload) {
    const Reply created = ok("workflow_create", {{"binding", "FLOW"}, {"payload", payload}});
    return created.ok ? created.value["id"].get<std::string>() : std::string("?");
  };
  const std::string done = create({{"value", "v"}});
  const std::string failed = create({{"fail", true}});
  const std::string paused = create({{"wait", true}});
  const std::string stopped = create({{"wait", true}});

  EXPECT_TRUE(reaches(done, "complete")) << status_of(done);
  EXPECT_TRUE(reaches(failed, "errored")) << status_of(failed);
  ok("workflow_pause", {{"binding", "FLOW"}, {"instanceId", paused}});
  EXPECT_TRUE(reaches(paused, "paused")) << status_of(paused);
  ok("workflow_resume", {{"binding", "FLOW"}, {"instanceId", paused}});
  EXPECT_TRUE(reaches(paused, "running")) << status_of(paused);
  // Paused a second time so that the instance rests in a lasting state that can be compared before
  // and after the server stops.
  ok("workflow_pause", {{"binding", "FLOW"}, {"instanceId", paused}});
  EXPECT_TRUE(reaches(paused, "paused")) << status_of(paused);
  ok("workflow_terminate", {{"binding", "FLOW"}, {"instanceId", stopped}});
  EXPECT_TRUE(reaches(stopped, "terminated")) << status_of(stopped);

  const Reply status = ok("workflow_get_status", {{"binding", "FLOW"}, {"instanceId", done}});
  EXPECT_EQ(status.value["output"], "v");
  EXPECT_TRUE(call("workflow_get_status", {{"binding", "FLOW"}, {"instanceId", "no-such"}})
                  .text()
                  .starts_with("Workflow operation failed: get_status: "));

  const std::map<std::string, std::string> expected = {
      {done, "complete"}, {failed, "errored"}, {paused, "paused"}, {stopped, "terminated"}};
  // The checks in here run on every poll, so one failing round fails the case even if a later
  // round succeeds.
  auto listed = [] {
    std::map<std::string, std::string> statuses;
    const Reply page = call("workflow_list_instances", {{"binding", "FLOW"}, {"limit", 50}});
    EXPECT_TRUE(page.ok) << page.text();
    for (const auto& instance : page.value["instances"]) {
      statuses[instance["id"]] = instance["status"]["status"];
      EXPECT_EQ(instance["binding"], "FLOW");
      // A time given in seconds would be about a thousand times too small to pass.
      EXPECT_GT(instance["createdAt"].get<std::int64_t>(), 1'700'000'000'000);
    }
    // Statuses are keyed by id, so a duplicate instance, or a total beyond the page limit of 50,
    // would make the two counts differ.
    EXPECT_EQ(page.value["total"], statuses.size());
    return statuses;
  };
  // Asks only that the expected instances are present with the right state. Further instances in
  // the listing are accepted.
  auto subset = [&](const std::map<std::string, std::string>& seen) {
    for (const auto& [id, state] : expected) {
      auto it = seen.find(id);
      if (it == seen.end() || it->second != state)
        return false;
    }
    return true;
  };
  // The state files settle a little after the status answers.
  std::map<std::string, std::string> seen;
  // The assignment inside the condition keeps the last listing, which the failure message prints.
  EXPECT_TRUE(eventually([&] { return subset(seen = listed()); }, std::chrono::seconds(20)))
      << nlohmann::json(seen).dump();

  const Reply page = call("workflow_list_instances", {{"binding", "FLOW"}, {"limit", 50}});
  for (const auto& instance : page.value["instances"]) {
    if (instance["id"] == done)
      EXPECT_EQ(instance["status"]["output"], "v");
    if (instance["id"] == failed)
      EXPECT_EQ(instance["status"]["error"], "flow failed on purpose");
  }

  ok("stop_wrangler", {});
  // Listed once with no wait: the stop must not change any recorded state, not even that of the
  // paused instance.
  EXPECT_TRUE(subset(listed())) << "listing after the server stopped";
  // The server is stopped: start it again for the cases that follow.
  start_ = harness_->call(
      "start_wrangler",
      {{"projectPath", project_.string()}, {"extraArgs", "--port " + std::to_string(free_port())}});
}

}  // namespace
}  // namespace tollbrook::testing
