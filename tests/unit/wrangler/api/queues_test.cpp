// The queue, cron and workflow commands against a stub server: requests as
// sent, the envelope tests of each, the strict records and the failure texts.

#include "stub_server.hpp"
#include "support/command_runner.hpp"
#include "wrangler/api/queue_types.hpp"

#include <gtest/gtest.h>

namespace tollbrook {
namespace {

using testing::Answer;
using testing::StubServer;

// Used both to register the stub in SetUp and to fill projectPath in call(), so the two always
// agree.
constexpr const char* kProject = "/work/project";

// Runs queue, cron and workflow commands by name against a stub that records each request. Every
// test gets its own stub and runner, with the project registered as ready before the test body
// starts.
class QueueCommands : public ::testing::Test {
 protected:
  void SetUp() override { runner_.ready(kProject, server_.port()); }
  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    // Table rows that give {} for their arguments arrive here as a JSON null, which nlohmann::json
    // turns into an object on this first keyed write.
    args["projectPath"] = kProject;
    return runner_.call(name, std::move(args));
  }
  static std::string message(const std::string& extra = "") {
    // The body field is a string that happens to contain JSON. The backslashes are literal in the
    // raw string, so the reply carries escaped quotes and the body must come back as text, not as
    // an object.
    return R"({"id":"q1","timestamp":-5,"queue":"jobs","messageId":"m1","body":"{\"a\":1}",)"
           R"("attempts":1)" +
           extra + "}";
  }

  StubServer server_;
  testing::CommandRunner runner_;
};

TEST_F(QueueCommands, RequestsAsSent) {
  // Each row gives a command with its arguments and the exact request it must produce. Names in
  // the path or query are percent-encoded, so "a b/c" stays one segment as a%20b%2Fc.
  struct Case {
    const char* command;
    nlohmann::json args;
    // Bodies are compared as text. Objects in nlohmann::json keep their keys sorted, so a message
    // given as b, a is sent as a, b, at nested levels too. A null workflow payload is sent as the
    // four letters null, not as an empty body.
    std::string method, target, body;
  } cases[] = {
      {"queue_send",
       {{"queue", "jobs"}, {"message", {{"b", 1}, {"a", 2}}}},
       "POST",
       "/__tollbrook/queues/jobs/messages",
       R"({"contentType":"json","message":{"a":2,"b":1}})"},
      {"queue_send",
       {{"queue", "a b/c"}, {"message", 42}},
       "POST",
       "/__tollbrook/queues/a%20b%2Fc/messages",
       R"({"contentType":"json","message":42})"},
      {"queue_send_batch",
       {{"queue", "jobs"}, {"messages", nlohmann::json::array()}},
       "POST",
       "/__tollbrook/queues/jobs/messages/batch",
       R"({"messages":[]})"},
      {"get_queue_logs", {}, "GET", "/__tollbrook/queues/logs?limit=100", ""},
      {"get_queue_logs",
       {{"limit", 0}, {"queue", "a /\xC3\xA9"}},
       "GET",
       "/__tollbrook/queues/logs?limit=0&queue=a%20%2F%C3%A9",
       ""},
      {"get_queue_logs",
       {{"limit", 4294967295u}, {"queue", ""}},
       "GET",
       "/__tollbrook/queues/logs?limit=4294967295&queue=",
       ""},
      {"clear_queue_logs", {}, "POST", "/__tollbrook/queues/logs/clear", ""},
      {"trigger_cron",
       {{"cron", "*/5 * * * *"}},
       "POST",
       "/__tollbrook/crons/trigger",
       R"({"cron":"*/5 * * * *"})"},
      {"workflow_create",
       {{"binding", "FLOW"}, {"payload", nullptr}},
       "POST",
       "/__tollbrook/workflows/FLOW/create",
       "null"},
      {"workflow_create",
       {{"binding", "FLOW"}, {"payload", {{"z", {{"y", 1}, {"x", 2}}}, {"a", "s"}}}},
       "POST",
       "/__tollbrook/workflows/FLOW/create",
       R"({"a":"s","z":{"x":2,"y":1}})"},
      {"workflow_get_status",
       {{"binding", "FLOW"}, {"instanceId", "i d/\xC3\xA9"}},
       "GET",
       "/__tollbrook/workflows/FLOW/i%20d%2F%C3%A9/status",
       ""},
      {"workflow_pause",
       {{"binding", "FLOW"}, {"instanceId", "a-Z_0.~"}},
       "POST",
       "/__tollbrook/workflows/FLOW/a-Z_0.~/pause",
       ""},
      {"workflow_resume",
       {{"binding", "FLOW"}, {"instanceId", "x"}},
       "POST",
       "/__tollbrook/workflows/FLOW/x/resume",
       ""},
      {"workflow_terminate",
       {{"binding", "FLOW"}, {"instanceId", "x"}},
       "DELETE",
       "/__tollbrook/workflows/FLOW/x",
       ""},
  };
  // Replies that every command accepts.
  server_.on([](const httplib::Request& req, httplib::Response& res) {
    // One body cannot serve all commands: the workflow status read wants data.status as a string,
    // while workflow_create wants an object there. Only the status read is a GET below
    // /workflows/, so method and path tell them apart.
    const bool status = req.method == "GET" && req.path.find("/workflows/") != std::string::npos;
    res.set_content(status ? R"({"success":true,"data":{"status":"running"}})"
                           : R"({"success":true,"cron":"c","data":{"count":1,"messages":[],)"
                             R"("total":0,"id":"i","status":{"status":"queued"}}})",
                    "application/json");
  });
  for (const Case& c : cases) {
    const Answer answer = call(c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.text();
    // Read straight after the call, since the stub's last request changes with the next row.
    const auto seen = server_.last();
    EXPECT_EQ(seen.method, c.method) << c.command;
    EXPECT_EQ(seen.target, c.target) << c.command;
    EXPECT_EQ(seen.body, c.body) << c.command;
    // Commands that change something carry the JSON content type even with an empty body, as
    // workflow_pause does; reads are not checked for it.
    if (c.method != "GET")
      EXPECT_EQ(seen.header("Content-Type"), "application/json") << c.command;
  }
}

TEST_F(QueueCommands, NamesThatWouldChangeTheRouteAreRefusedLocally) {
  // The count is compared before and after, so that not one of the nine calls below may reach the
  // stub.
  const size_t before = server_.seen().size();
  // An empty name or a dot segment would alter the path itself, and percent-encoding leaves dots
  // as they are, so these values are refused instead of encoded.
  for (const char* name : {"", ".", ".."}) {
    EXPECT_FALSE(call("queue_send", {{"queue", name}, {"message", 1}}).ok);
    EXPECT_FALSE(call("workflow_create", {{"binding", name}, {"payload", 1}}).ok);
    const Answer pause = call("workflow_pause", {{"binding", "FLOW"}, {"instanceId", name}});
    // The message names the argument as the caller wrote it, instanceId, so it is clear which of
    // the two path values was bad.
    EXPECT_EQ(pause.text(),
              "Invalid value for instanceId: cannot be empty, \".\" or \"..\" in a URL path");
  }
  EXPECT_EQ(server_.seen().size(), before);
}

TEST_F(QueueCommands, RepliesAndTheirOutcomes) {
  // For queues the envelope's success flag is not consulted: a batch reply with "success" false
  // still gives its count of 3, and one with no data counts as 0. Log entries are strict, so a
  // body that is an object or attempts written as 1.0 fails the whole list.
  struct Case {
    const char* command;
    nlohmann::json args;
    int status;
    // For cron the success flag is required and decides. An error text beside "success" true is
    // ignored; with false, a null error becomes "Unknown error" but an empty one stays empty. On a
    // non-2xx status the raw body is quoted, even when it is a valid envelope.
    std::string body;
    // For workflow_create the error text decides: "success" true with error "bad" fails although
    // data is present, while "success" false with data and no error succeeds.
    bool ok;
    std::string answer;  // the JSON result or the error text
  } cases[] = {
      // Status-only calls ignore a 2xx body, even an envelope that says false.
      {"queue_send", {{"queue", "q"}, {"message", 1}}, 200, R"({"success":false})", true, "null"},
      {"clear_queue_logs", {}, 500, "boom", false, "Queue operation failed: clear_logs: boom"},
      {"clear_queue_logs", {}, 500, "", false, "Queue operation failed: clear_logs: "},
      {"queue_send_batch",
       {{"queue", "q"}, {"messages", {1, 2}}},
       200,
       R"({"success":true})",
       true,
       "0"},
      {"queue_send_batch",
       {{"queue", "q"}, {"messages", {1}}},
       200,
       R"({"success":false,"error":"x","data":{"count":3}})",
       true,
       "3"},
      {"get_queue_logs", {}, 200, R"({"success":true})", false, "No data in response"},
      {"get_queue_logs",
       {},
       200,
       R"({"success":true,"data":{"messages":[)" + message() + R"(],"total":7}})",
       true,
       R"({"messages":[{"id":"q1","timestamp":-5,"queue":"jobs","messageId":"m1",)"
       R"("body":"{\"a\":1}","attempts":1}],"total":7})"},
      // One bad entry fails the whole reply.
      {"get_queue_logs",
       {},
       200,
       R"({"success":true,"data":{"messages":[)" + message() + "," +
           R"({"id":"q2","timestamp":1,"queue":"jobs","messageId":"m","body":{},"attempts":1}],)"
           R"("total":2}})",
       false,
       "HTTP error: error decoding response body"},
      {"get_queue_logs",
       {},
       200,
       R"({"success":true,"data":{"messages":[{"id":"q","timestamp":1,"queue":"j",)"
       R"("messageId":"m","body":"b","attempts":1.0}],"total":1}})",
       false,
       "HTTP error: error decoding response body"},
      {"get_queue_logs", {}, 404, "nope", false, "Queue operation failed: get_logs: nope"},
      {"trigger_cron",
       {{"cron", "c"}},
       200,
       R"({"success":true,"error":"ignored","cron":"c","message":"m","duration":3})",
       true,
       "null"},
      {"trigger_cron",
       {{"cron", "c"}},
       200,
       R"({"success":false,"error":null})",
       false,
       "Cron operation failed: trigger: Unknown error"},
      {"trigger_cron",
       {{"cron", "c"}},
       200,
       R"({"success":false,"error":""})",
       false,
       "Cron operation failed: trigger: "},
      {"trigger_cron",
       {{"cron", "c"}},
       200,
       R"({"data":{}})",
       false,
       "HTTP error: error decoding response body"},
      {"trigger_cron",
       {{"cron", ""}},
       400,
       R"({"success":false,"error":"Missing cron parameter"})",
       false,
       R"(Cron operation failed: trigger: {"success":false,"error":"Missing cron parameter"})"},
      {"workflow_create",
       {{"binding", "F"}, {"payload", 1}},
       200,
       R"({"success":false,"data":{"id":"i","status":{"status":"queued","output":[1]}}})",
       true,
       R"({"id":"i","status":{"status":"queued","output":[1],"error":null}})"},
      {"workflow_create",
       {{"binding", "F"}, {"payload", 1}},
       200,
       R"({"success":true,"data":{"id":"i","status":"queued"}})",
       false,
       "HTTP error: error decoding response body"},
      {"workflow_create",
       {{"binding", "F"}, {"payload", 1}},
       200,
       R"({"success":true,"error":"bad","data":{"id":"i","status":{"status":"x"}}})",
       false,
       "Workflow operation failed: create: bad"},
      {"workflow_get_status",
       {{"binding", "F"}, {"instanceId", "i"}},
       200,
       R"({"success":true})",
       false,
       "No data in response"},
      {"workflow_get_status",
       {{"binding", "F"}, {"instanceId", "i"}},
       200,
       R"({"success":true,"data":{"status":"complete","output":null}})",
       true,
       R"({"status":"complete","output":null,"error":null})"},
      {"workflow_pause", {{"binding", "F"}, {"instanceId", "i"}}, 204, "", true, "null"},
      {"workflow_pause",
       {{"binding", "F"}, {"instanceId", "i"}},
       500,
       "",
       false,
       "Workflow operation failed: pause: "},
      {"workflow_terminate",
       {{"binding", "F"}, {"instanceId", "i"}},
       404,
       R"({"success":true})",
       false,
       R"(Workflow operation failed: terminate: {"success":true})"},
  };
  for (const Case& c : cases) {
    // Set anew for each row before the call, so no reply carries over from the previous case.
    server_.reply(c.status, c.body);
    const Answer answer = call(c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.body;
    // Results are compared as parsed JSON, so key order does not matter here; error texts must
    // match character for character.
    if (c.ok)
      EXPECT_EQ(answer.value, nlohmann::json::parse(c.answer)) << c.command << " " << c.body;
    else
      EXPECT_EQ(answer.text(), c.answer) << c.command << " " << c.body;
  }
}

TEST(QueueRecords, WrittenInTheirDeclaredKeyOrder) {
  using namespace wrangler::api;
  // Positional initialisation depends on the order of the fields: 1 is the timestamp and the last
  // 2 is attempts, while the outer 1 is total.
  const QueueLogsResult logs{{{"q", 1, "jobs", "m", "b", 2}}, 1};
  EXPECT_EQ(nlohmann::ordered_json(logs).dump(),
            R"({"messages":[{"id":"q","timestamp":1,"queue":"jobs","messageId":"m","body":"b",)"
            R"("attempts":2}],"total":1})");
  // The creation time does not fit in 32 bits, so the dump also shows that it is written whole.
  // The unset output must appear as null instead of being left out.
  const WorkflowInstance instance{"i", "FLOW", 1'700'000'000'000, {"paused", std::nullopt, "e"}};
  EXPECT_EQ(nlohmann::ordered_json(instance).dump(),
            R"({"id":"i","binding":"FLOW","createdAt":1700000000000,)"
            R"("status":{"status":"paused","output":null,"error":"e"}})");
}

TEST(QueueCommandsWithoutServer, NotReadyIsNotRunning) {
  // A new runner on which no project has been registered as ready, unlike the fixture's.
  testing::CommandRunner runner;
  for (const char* name : {"queue_send", "trigger_cron", "workflow_pause"}) {
    // One argument object holds the keys of all three commands, so no call can fail over a missing
    // argument before it gets to the server check.
    const Answer answer = runner.call(name, {{"projectPath", "/p"},
                                             {"queue", "q"},
                                             {"message", 1},
                                             {"cron", "c"},
                                             {"binding", "F"},
                                             {"instanceId", "i"}});
    EXPECT_EQ(answer.text(), "Wrangler not running") << name;
  }
}

}  // namespace
}  // namespace tollbrook
