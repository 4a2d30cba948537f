// The request-log, trace and profiling client methods and their commands
// against a stub server: the requests as sent, the three envelope forms, the
// strict records, and the failure texts.

#include "commands/replay.hpp"
#include "stub_server.hpp"
#include "support/command_runner.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/readers.hpp"

#include <gtest/gtest.h>

namespace tollbrook {
namespace {

using testing::Answer;
using testing::StubServer;
using wrangler::api::TollbrookServiceClient;

// The project path that ties the pieces together: SetUp registers the stub's port under it, and
// call() puts it into each command's arguments.
constexpr const char* kProject = "/work/project";

// The extra text goes in just before the closing brace, so it has to begin with a comma. Some
// cases use it to repeat a key with a bad value: log_entry(R"(,"duration":12.5)") holds both 12
// and 12.5 for duration.
std::string log_entry(const std::string& extra = "") {
  return R"({"id":"l1","requestId":"r1","timestamp":5,"method":"GET","url":"http://x/a","path":"/a",)"
         R"("status":200,"statusText":"OK","duration":12,"requestHeaders":{"a":"1"},)"
         R"("responseHeaders":{}, "requestBody":null)" +
         extra + "}";
}

// Expected values are parsed rather than compared as text. nlohmann::json objects compare without
// regard to the order in which keys were written, so a separate test below checks key order.
nlohmann::json wire(const std::string& text) {
  return nlohmann::json::parse(text);
}

// Wraps raw JSON text without checking it, which lets a test place malformed or mistyped data
// inside an envelope that is otherwise good.
std::string envelope(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}";
}

// Offers two ways to the same stub: call() runs a whole command by name, while client_ is used
// directly where a test wants the client's own result and error. GoogleTest builds a fresh fixture
// for each test, so recorded requests do not carry over.
class Observability : public ::testing::Test {
 protected:
  void SetUp() override { runner_.ready(kProject, server_.port()); }
  // Takes the arguments by value and overwrites projectPath in its own copy, so the tables in the
  // tests stay unchanged. A test for a missing projectPath has to go through runner_.call instead.
  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    args["projectPath"] = kProject;
    return runner_.call(name, std::move(args));
  }

  StubServer server_;
  // Must stay below server_: members are initialised in declaration order, and this initialiser
  // reads the stub's port.
  TollbrookServiceClient client_{server_.port(), "test-secret"};
  testing::CommandRunner runner_;
};

TEST_F(Observability, LogQueryIsBuiltInItsFixedOrder) {
  // One reply serves the whole loop. It is a valid empty result, so a failed answer can only come
  // from how the request was built or sent.
  server_.reply(200, envelope(R"({"logs":[],"total":0})"));
  // The order is limit, method, status, path, since, whatever the order of the arguments. An
  // absent or null limit becomes 100, but 0 is sent as 0. Empty strings are still sent as empty
  // parameters, while absent ones are left out. The argument pathFilter travels as path,
  // percent-encoded, so "?&= x" becomes %3F%26%3D%20x and cannot split the query.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::object(), "/__tollbrook/logs?limit=100"},
      {{{"limit", nullptr}}, "/__tollbrook/logs?limit=100"},
      {{{"limit", 25},
        {"method", "GET"},
        {"status", 404},
        {"pathFilter", "/api/items"},
        {"since", 250}},
       "/__tollbrook/logs?limit=25&method=GET&status=404&path=%2Fapi%2Fitems&since=250"},
      {{{"limit", 0}}, "/__tollbrook/logs?limit=0"},
      {{{"limit", 4294967295u}}, "/__tollbrook/logs?limit=4294967295"},
      {{{"method", ""}, {"pathFilter", ""}}, "/__tollbrook/logs?limit=100&method=&path="},
      {{{"pathFilter", "?&= x"}}, "/__tollbrook/logs?limit=100&path=%3F%26%3D%20x"},
      {{{"since", -1}}, "/__tollbrook/logs?limit=100&since=-1"},
  };
  for (const auto& [args, target] : cases) {
    const Answer answer = call("get_logs", args);
    EXPECT_TRUE(answer.ok) << answer.text();
    EXPECT_EQ(server_.last().target, target) << args.dump();
    EXPECT_EQ(server_.last().method, "GET");
  }
}

TEST_F(Observability, BadNumbersAreArgumentErrorsAndSendNothing) {
  // Each row breaks one rule: limit and status may not be negative, text is not converted to a
  // number, and fractions are refused. 4294967296 is one more than the largest limit the previous
  // test accepts, which is the 32-bit unsigned maximum. 1e30 is a floating-point value far beyond
  // any 64-bit integer.
  const nlohmann::json bad[] = {{{"limit", -1}},  {{"limit", "5"}},   {{"limit", 4294967296}},
                                {{"limit", 2.5}}, {{"status", -404}}, {{"since", 1e30}}};
  for (const auto& args : bad) {
    const Answer answer = call("get_logs", args);
    EXPECT_FALSE(answer.ok) << args.dump();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the text is left open because it differs from row to row.
    EXPECT_EQ(answer.text().rfind("invalid args `", 0), 0u) << answer.text();
  }
  // Bypasses the fixture's call(), which would add the missing key.
  const Answer no_project = runner_.call("get_logs", nlohmann::json::object());
  EXPECT_FALSE(no_project.ok);
  EXPECT_EQ(no_project.text(),
            "invalid args `projectPath` for command `get_logs`: command get_logs missing "
            "required key projectPath");
  // No call in this test got as far as the network: arguments are checked before a request is
  // made.
  EXPECT_TRUE(server_.seen().empty());
}

// Decoding is strict about types and required keys but lenient about unknown keys, and one bad
// record fails the whole reply. Writing is fuller than reading: optional keys the reply left out
// come back as null.
TEST_F(Observability, LogRecordsDecodeStrictlyAndWriteEveryKey) {
  struct Case {
    std::string body;
    bool ok;
  };
  // The limits shown here: total must be a non-negative integer, so 1.0 fails although its value
  // is whole; status 70000 is too large for 16 bits; url may be absent but not null; and both
  // header maps are required.
  const Case cases[] = {
      {envelope(R"({"logs":[)" + log_entry() + R"(],"total":1})"), true},
      // "success" false and an error text: only data decides.
      {R"({"success":false,"error":"x","data":{"logs":[],"total":0}})", true},
      {R"({"data":{"logs":[],"total":0}})", false},  // no "success"
      {envelope(R"({"logs":[],"total":-1})"), false},
      {envelope(R"({"logs":[],"total":1.0})"), false},
      {envelope(R"({"logs":null,"total":0})"), false},
      {envelope(R"({"logs":[)" + log_entry(R"(,"duration":12.5)") + R"(],"total":1})"), false},
      {envelope(R"({"logs":[)" + log_entry(R"(,"status":70000)") + R"(],"total":1})"), false},
      {envelope(R"({"logs":[)" + log_entry(R"(,"url":null)") + R"(],"total":1})"), false},
      {envelope(R"({"logs":[{"id":"l","requestId":"r","timestamp":1,"method":"GET","path":"/",)"
                R"("status":200,"duration":1,"responseHeaders":{}}],"total":1})"),
       false},  // no requestHeaders
      {envelope(
           R"({"logs":[{"id":"l","requestId":"r","timestamp":1,"method":"GET","path":"/",)"
           R"("status":200,"duration":-1,"requestHeaders":{},"responseHeaders":{}}],"total":1})"),
       false},
  };
  for (const auto& c : cases) {
    server_.reply(200, c.body);
    // The client is called directly with all five filters empty, since only the decoding of the
    // reply matters here.
    auto result = client_.get_logs({}, {}, {}, {}, {});
    EXPECT_EQ(result.ok(), c.ok) << c.body;
    if (!c.ok) {
      // Whatever the cause, the text shown is the same, so it does not tell a missing key from a
      // wrong type.
      EXPECT_EQ(result.error().display(), "HTTP error: error decoding response body") << c.body;
    }
  }

  // Absent url and statusText read as empty; a repeated header keeps the later value.
  server_.reply(200, envelope(R"({"logs":[{"id":"l","requestId":"r","timestamp":-3,)"
                              R"("method":"GET","path":"/p","status":204,"duration":0,)"
                              R"("requestHeaders":{"a":"1","a":"2"},"responseHeaders":{},)"
                              R"("unknown":{"deep":[1,{"x":2}]}}],"total":7})"));
  // Goes through the command this time, so the record is both read from the reply and written out
  // again. A timestamp of -3 is accepted, although a duration of -1 was refused above.
  const Answer answer = call("get_logs");
  ASSERT_TRUE(answer.ok) << answer.text();
  // The "unknown" key is gone from the result, and requestBody, responseBody and error appear as
  // null though the reply had none of them.
  EXPECT_EQ(
      answer.value,
      wire(
          R"({"logs":[{"id":"l","requestId":"r","timestamp":-3,"method":"GET","url":"",)"
          R"("path":"/p","status":204,"statusText":"","duration":0,"requestHeaders":{"a":"2"},)"
          R"("responseHeaders":{},"requestBody":null,"responseBody":null,"error":null}],"total":7})"));
}

// Missing data, null data and a failure envelope are treated alike: the list and stats commands
// report an error, while the profiling status reads as false.
TEST_F(Observability, EnvelopeWithoutDataIsNoDataExceptForTheSwitch) {
  for (const char* body : {R"({"success":true})", R"({"success":true,"data":null})",
                           R"({"success":false,"error":"boom"})"}) {
    server_.reply(200, body);
    EXPECT_EQ(call("get_logs").text(), "No data in response") << body;
    // The request id is required, so it is passed even though the reply holds no trace.
    EXPECT_EQ(call("get_traces", {{"requestId", "r"}}).text(), "No data in response") << body;
    EXPECT_EQ(call("get_trace_stats").text(), "No data in response") << body;
    const Answer status = call("get_profiling_status");
    EXPECT_TRUE(status.ok) << body;
    EXPECT_EQ(status.value, false) << body;
  }
  // Only data.enabled decides: the second row has "success" false and still yields a normal
  // answer.
  const std::pair<const char*, bool> switches[] = {
      {R"({"success":true,"data":{"enabled":true}})", true},
      {R"({"success":false,"data":{"enabled":false}})", false},
  };
  for (const auto& [body, expected] : switches) {
    server_.reply(200, body);
    EXPECT_EQ(call("get_profiling_status").value, expected);
  }
  // The default of false covers missing data only. Once data is an object, enabled must be there
  // and be a real boolean: 1, null and "true" are decoding errors.
  for (const char* body :
       {R"({"success":true,"data":{}})", R"({"success":true,"data":{"enabled":1}})",
        R"({"success":true,"data":{"enabled":null}})",
        R"({"success":true,"data":{"enabled":"true"}})"}) {
    server_.reply(200, body);
    EXPECT_EQ(call("get_profiling_status").text().rfind("HTTP error: ", 0), 0u) << body;
  }
}

TEST_F(Observability, FailureRepliesNameTheirCallAndKeepTheBody) {
  const std::pair<const char*, const char*> calls[] = {
      {"get_logs", "Get logs failed: "},
      {"clear_logs", "Clear logs failed: "},
      {"get_trace_stats", "Get trace stats failed: "},
      {"clear_traces", "Clear traces failed: "},
      {"get_profiling_status", "Get profiling status failed: "},
      {"enable_profiling", "Enable profiling failed: "},
      {"disable_profiling", "Disable profiling failed: "},
  };
  // Each command gets three failing replies. The body is appended to the command's prefix as it
  // came, so an empty body leaves the prefix with its trailing space.
  for (const auto& [name, prefix] : calls) {
    server_.reply(500, "Not found", "text/plain");
    EXPECT_EQ(call(name).text(), std::string("API request failed: ") + prefix + "Not found");
    server_.reply(404, "", "text/plain");
    EXPECT_EQ(call(name).text(), std::string("API request failed: ") + prefix);
    // Status 300 lies just outside the 2xx range and counts as a failure like 404 and 500.
    server_.reply(300, "moved", "text/plain");
    EXPECT_EQ(call(name).text(), std::string("API request failed: ") + prefix + "moved");
  }
  // Tested outside the table because this command needs a requestId, which the loop does not pass.
  server_.reply(500, "gone", "text/plain");
  EXPECT_EQ(call("get_traces", {{"requestId", "r"}}).text(),
            "API request failed: Get traces failed: gone");
}

TEST_F(Observability, StatusOnlyCallsIgnoreTheBodyAndPostToTheirRoute) {
  const std::pair<const char*, const char*> calls[] = {
      {"clear_logs", "/__tollbrook/logs/clear"},
      {"clear_traces", "/__tollbrook/traces/clear"},
      {"enable_profiling", "/__tollbrook/traces/profiling/enable"},
      {"disable_profiling", "/__tollbrook/traces/profiling/disable"},
  };
  // None of these bodies is a success envelope, and two are not JSON at all. The calls still
  // succeed because only the status counts.
  for (const char* body : {"ok", "", R"({"success":false})"}) {
    // 299 is the top of the 2xx range, so success is not tied to 200.
    server_.reply(299, body, "text/plain");
    for (const auto& [name, route] : calls) {
      const Answer answer = call(name);
      EXPECT_TRUE(answer.ok) << name << " " << answer.text();
      EXPECT_TRUE(answer.value.is_null());
      EXPECT_EQ(server_.last().method, "POST");
      EXPECT_EQ(server_.last().target, route);
      EXPECT_TRUE(server_.last().body.empty());
      // The API takes state changes only as JSON requests.
      EXPECT_EQ(server_.last().header("Content-Type"), "application/json");
    }
  }
}

TEST_F(Observability, TraceIdsAreOneEncodedSegment) {
  server_.reply(200, envelope(R"({"traces":[],"count":0})"));
  // Space, slash and the two UTF-8 bytes of a non-ASCII letter are encoded byte by byte, so the
  // slash in "a b/c" becomes %2F and adds no path segment. Letters, digits and the marks - . _ ~
  // stay as they are.
  const std::pair<const char*, const char*> ids[] = {
      {"a b/c", "/__tollbrook/traces/a%20b%2Fc"},
      {"a b/\xC3\xA9", "/__tollbrook/traces/a%20b%2F%C3%A9"},
      {"Az09-._~", "/__tollbrook/traces/Az09-._~"},
  };
  for (const auto& [id, target] : ids) {
    ASSERT_TRUE(call("get_traces", {{"requestId", id}}).ok);
    EXPECT_EQ(server_.last().target, target);
  }
  // Encoding cannot help with these three ids: dots are never escaped, "." and ".." have a special
  // meaning as path segments, and an empty id leaves no segment. They are refused before sending,
  // which the unchanged request count shows.
  const std::size_t sent = server_.seen().size();
  for (const char* id : {".", "..", ""})
    EXPECT_FALSE(call("get_traces", {{"requestId", id}}).ok) << id;
  EXPECT_EQ(server_.seen().size(), sent);
}

TEST_F(Observability, TracesAndStatsRecords) {
  // Left without its closing brace so that each use can add fields and then close the object. The
  // "extra" key is unknown to the record and must be ignored.
  const std::string trace =
      R"({"id":"t","requestId":"r","timestamp":1,"duration":-2,"type":"kv","binding":"KV",)"
      R"("operation":"get","key":"k","sql":null,"extra":[{"a":1}])";
  // The first three rows extend the open text above and close it. The last stands alone and spells
  // the key request_id, which is not accepted in place of requestId.
  const std::pair<std::string, std::string> failing[] = {
      {trace + R"(,"duration":12.5})", ""},
      {trace + R"(,"hit":null,"hit":true})", "duplicate field `hit`"},
      {trace + R"(,"hit":"yes"})", ""},
      {R"({"id":"t","request_id":"r","timestamp":1,"duration":1,"type":"kv","binding":"K","operation":"o"})",
       "missing field `requestId`"},
  };
  for (const auto& [body, cause] : failing) {
    // The envelope and count are valid, so the refusal comes from the trace itself.
    server_.reply(200, envelope(R"({"traces":[)" + body + R"(],"count":1})"));
    auto result = client_.get_traces("r");
    EXPECT_FALSE(result.ok()) << body;
  }
  server_.reply(200, envelope(R"({"traces":[)" + trace + R"(}],"count":1})"));
  const Answer traces = call("get_traces", {{"requestId", "r"}});
  ASSERT_TRUE(traces.ok) << traces.text();
  // The unknown "extra" key is dropped, and each optional field the reply lacked is written as
  // null. The duration of -2 is accepted here, unlike a negative duration in a log record.
  EXPECT_EQ(
      traces.value,
      wire(R"({"traces":[{"id":"t","requestId":"r","timestamp":1,"duration":-2,"type":"kv",)"
           R"("binding":"KV","operation":"get","sql":null,"rowCount":null,"rowsWritten":null,)"
           R"("key":"k","hit":null,"size":null,"objectKey":null,"contentLength":null,)"
           R"("messageCount":null,"doId":null,"doMethod":null,"model":null,"inputTokens":null,)"
           R"("outputTokens":null,"aiInput":null,"aiOutput":null,"error":null}],"count":1})"));

  // Every stored trace, as one list; a reply that is not a list of traces fails.
  server_.reply(200, envelope("[" + trace + "}]"));
  // Here data is the array itself, with no traces or count around it, and the command's answer is
  // an array too.
  const Answer all = call("get_all_traces");
  ASSERT_TRUE(all.ok) << all.text();
  EXPECT_EQ(server_.last().target, "/__tollbrook/traces/all");
  ASSERT_EQ(all.value.size(), 1u);
  // Both routes must give the same written form for the same trace.
  EXPECT_EQ(all.value[0], traces.value["traces"][0]);
  // The first reply is an object of the kind get_traces reads, which this command refuses. The
  // second is a list whose hit is the number 1 rather than a boolean.
  for (const std::string& data : {std::string(R"({"traces":[]})"), "[" + trace + R"(,"hit":1}])"}) {
    server_.reply(200, envelope(data));
    EXPECT_EQ(call("get_all_traces").text().rfind("HTTP error: ", 0), 0u) << data;
  }
  server_.reply(200, R"({"success":true})");
  EXPECT_EQ(call("get_all_traces").text(), "No data in response");
  server_.reply(403, "Forbidden");
  // The text is the same as for get_traces, so the message alone does not say which of the two
  // commands failed.
  EXPECT_EQ(call("get_all_traces").text(), "API request failed: Get traces failed: Forbidden");

  server_.reply(
      200,
      envelope(R"({"byType":{"kv":{"count":1,"totalDuration":2,"errors":0,"x":{}}},)"
               R"("byBinding":{"KV":{"count":1,"totalDuration":2,"errors":0,"type":"kv"},)"
               R"("KV":{"count":3,"totalDuration":4,"errors":1,"type":"kv"}},)"
               R"("totalTraces":4,"totalDuration":6,"kvHits":3,"kvMisses":1,"requestCount":2})"));
  const Answer stats = call("get_trace_stats");
  ASSERT_TRUE(stats.ok) << stats.text();
  // KV occurs twice under byBinding and the later entry replaces the earlier one whole: count is
  // 3, not 1 and not the sum 4. The unknown "x" inside byType is dropped.
  EXPECT_EQ(stats.value,
            wire(R"({"byType":{"kv":{"count":1,"totalDuration":2,"errors":0}},)"
                 R"("byBinding":{"KV":{"count":3,"totalDuration":4,"errors":1,"type":"kv"}},)"
                 R"("totalTraces":4,"totalDuration":6,"kvHits":3,"kvMisses":1,"requestCount":2})"));
  // The statistics come from the bare traces route; an id or "all" after it selects the other two
  // reads.
  EXPECT_EQ(server_.last().target, "/__tollbrook/traces");

  // Three ways to be incomplete: a null map, a missing requestCount, and a binding entry without
  // its type. A byType entry needs no type, as the good reply above shows.
  for (
      const char* data :
      {R"({"byType":null,"byBinding":{},"totalTraces":0,"totalDuration":0,"kvHits":0,"kvMisses":0,"requestCount":0})",
       R"({"byType":{},"byBinding":{},"totalTraces":0,"totalDuration":0,"kvHits":0,"kvMisses":0})",
       R"({"byType":{},"byBinding":{"B":{"count":1,"totalDuration":1,"errors":0}},"totalTraces":0,"totalDuration":0,"kvHits":0,"kvMisses":0,"requestCount":0})"}) {
    server_.reply(200, envelope(data));
    EXPECT_EQ(call("get_trace_stats").text().rfind("HTTP error: ", 0), 0u) << data;
  }
}

TEST(ObservabilityRecords, WrittenInTheirDeclaredKeyOrder) {
  // Reads an envelope without any server. The keys are given in a different order from the
  // expected output, so a pass cannot come from copying the input order.
  auto decoded = wrangler::api::read_envelope<wrangler::api::TracesResult>(
      R"({"success":true,"data":{"count":1,"traces":[{"error":"e","operation":"o","binding":"b",)"
      R"("type":"kv","duration":1,"timestamp":2,"requestId":"r","id":"i","hit":false}]}})");
  ASSERT_TRUE(decoded.ok());
  // ordered_json keeps keys in the order they are inserted, so its dump shows the order in which
  // the record writes them; plain nlohmann::json would sort them.
  const std::string text = nlohmann::ordered_json(*decoded.value().data).dump();
  EXPECT_EQ(text.rfind(R"({"traces":[{"id":"i","requestId":"r","timestamp":2,"duration":1,)", 0),
            0u)
      << text;
  EXPECT_NE(text.find(R"("hit":false,"size":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("error":"e"}],"count":1})"), std::string::npos) << text;

  // Positional initialisation ties this line to the order of the struct's fields: 1 is count, 2 is
  // totalDuration and 3 is errors.
  wrangler::api::TraceBindingStats stats{1, 2, 3, "kv"};
  EXPECT_EQ(nlohmann::ordered_json(stats).dump(),
            R"({"count":1,"totalDuration":2,"errors":3,"type":"kv"})");
}

// ---- replay ----------------------------------------------------------------

nlohmann::json payload(const std::string& method, const std::string& path,
                       nlohmann::json headers = nlohmann::json::object(),
                       nlohmann::json body = nullptr) {
  return {{"method", method}, {"path", path}, {"headers", std::move(headers)}, {"body", body}};
}

TEST_F(Observability, ReplaySendsTheRecordedRequestToTheDevServer) {
  // The echo in the body shows what the server received, while the headers probe the reading side:
  // a repeated name and a value with non-ASCII bytes.
  server_.on([](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("Set-Cookie", "a=1");
    res.set_header("Set-Cookie", "a=2");
    res.set_header("X-Odd", "caf\xC3\xA9");
    res.set_content("echo " + req.method + " " + req.body, "text/plain");
  });
  // The payload mixes headers that must pass with ones that must be replaced or dropped. The
  // method is given in lower case and has to arrive as POST, and the query stays part of the path.
  const Answer answer =
      call("replay_request", {{"payload", payload("post", "/api/items?x=1",
                                                  {{"Content-Type", "application/json"},
                                                   {"Host", "evil.example"},
                                                   {"X-Forwarded-For", "1.2.3.4"},
                                                   {"CF-Ray", "r"},
                                                   {"Accept-Encoding", "gzip"},
                                                   {"Authorization", "Bearer secret"},
                                                   {"bad name", "v"},
                                                   {"X-Line", "a\nb"},
                                                   {"X-High", "\xC3\xA9"}},
                                                  R"({"a":1})")}});
  ASSERT_TRUE(answer.ok) << answer.text();
  const auto seen = server_.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/items?x=1");
  EXPECT_EQ(seen.body, R"({"a":1})");
  // The recorded Host is replaced by the address of the server actually contacted.
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Authorization"), "Bearer secret");
  EXPECT_EQ(seen.header("X-High"), "\xC3\xA9");
  // X-Line is dropped for its value, since a line break would end the header early on the wire;
  // the other three have ordinary values and are dropped by name.
  for (const char* dropped : {"X-Forwarded-For", "CF-Ray", "Accept-Encoding", "X-Line"})
    EXPECT_FALSE(seen.has_header(dropped)) << dropped;
  EXPECT_EQ(seen.header("Accept"), "*/*");

  const auto reply = answer.value;
  EXPECT_EQ(reply["status"], 201);
  // Names come back in lower case and a repeated header keeps its last value. The non-ASCII X-Odd
  // keeps its key but reads as empty, although the same bytes were allowed in the outgoing X-High.
  EXPECT_EQ(reply["headers"]["set-cookie"], "a=2");
  EXPECT_EQ(reply["headers"]["x-odd"], "");
  EXPECT_EQ(reply["body"], R"(echo POST {"a":1})");
  // Only the type is checked because the measured time varies between runs.
  EXPECT_TRUE(reply["duration"].is_number_unsigned());
  // Keys in their fixed order.
  commands::replay::ReplayResponse record;
  // A default record is enough to show the key order, and also that an unset body is written as
  // null rather than left out.
  EXPECT_EQ(nlohmann::ordered_json(record).dump(),
            R"({"status":0,"headers":{},"body":null,"duration":0})");
}

TEST_F(Observability, ReplayMethodsAndBodies) {
  server_.on([](const httplib::Request& req, httplib::Response& res) {
    // The reply joins method, body and content type with bars, so "PATCH|p|text/plain" shows at
    // once which parts were sent.
    res.set_content(req.method + "|" + req.body + "|" + req.get_header_value("Content-Type"),
                    "text/plain");
  });
  struct Case {
    const char* method;
    const char* body;
    const char* expected;  // what the server saw
  };
  // GET and DELETE lose their body but keep the content type, while an empty POST body takes the
  // content type away as well.
  const Case cases[] = {
      {"Get", "ignored", "GET||text/plain"},  // no body, its type still sent
      {"post", "", "POST||"},                 // empty body: neither body nor type
      {"PATCH", "p", "PATCH|p|text/plain"},
      {"delete", "d", "DELETE||text/plain"},
  };
  for (const auto& c : cases) {
    const Answer answer =
        call("replay_request",
             {{"payload", payload(c.method, "/m", {{"content-type", "text/plain"}}, c.body)}});
    ASSERT_TRUE(answer.ok) << answer.text();
    EXPECT_EQ(answer.value["body"], c.expected) << c.method;
  }
  // "GET " keeps its trailing space: method names are matched without regard to case but are not
  // trimmed, and the message repeats the text exactly as given.
  for (const char* method : {"TRACE", "CONNECT", "GET "}) {
    const Answer answer = call("replay_request", {{"payload", payload(method, "/")}});
    EXPECT_EQ(answer.text(), std::string("API request failed: Unsupported HTTP method: ") + method);
  }
}

TEST_F(Observability, ReplayStaysOnTheDevServer) {
  // A second server on the same host that differs only in port. Its own request log shows whether
  // a replay ever left the project's server.
  StubServer elsewhere;
  elsewhere.reply(200, "reached");
  const std::string other = "127.0.0.1:" + std::to_string(elsewhere.port());
  const std::string own = "http://127.0.0.1:" + std::to_string(server_.port());

  // A target that does not start the path would move the host: refused, nothing sent.
  for (const std::string& path : {"@" + other + "/x", std::string("api/items"), std::string()}) {
    const Answer answer = call("replay_request", {{"payload", payload("GET", path)}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text().rfind("API request failed: Request to " + own + path + " failed: ", 0),
              0u)
        << answer.text();
  }
  EXPECT_TRUE(server_.seen().empty());

  // A redirect off the server ends the replay with the 3xx itself.
  server_.on([&](const httplib::Request& req, httplib::Response& res) {
    // The paths cover a plain move to the other port, the same move with user information in front
    // of the host, a move within the server, and a redirect to itself. Any other path echoes the
    // request.
    if (req.path == "/away") {
      res.status = 302;
      res.set_header("Location", "http://" + other + "/stolen");
    } else if (req.path == "/userinfo") {
      res.status = 301;
      res.set_header("Location", "http://x@" + other + "/");
    } else if (req.path == "/home") {
      res.status = 307;
      res.set_header("Location", "/final");
    } else if (req.path == "/loop") {
      res.status = 302;
      res.set_header("Location", "/loop");
    } else {
      res.set_content(req.method + " " + req.body, "text/plain");
    }
  });
  for (const char* path : {"/away", "/userinfo"}) {
    const Answer answer = call("replay_request", {{"payload", payload("GET", path)}});
    ASSERT_TRUE(answer.ok) << answer.text();
    const auto reply = answer.value;
    // A range is enough because the two paths use different codes, 302 and 301; either one has to
    // come back as the answer instead of an error.
    EXPECT_GE(reply["status"].get<int>(), 300);
    EXPECT_LE(reply["status"].get<int>(), 399);
  }
  // The 3xx answers alone would not prove this: the redirect targets must not have been contacted
  // at all.
  EXPECT_TRUE(elsewhere.seen().empty());

  // On the same origin it is followed; a 307 keeps method and body.
  const Answer home = call("replay_request",
                           {{"payload", payload("POST", "/home", nlohmann::json::object(), "b")}});
  ASSERT_TRUE(home.ok) << home.text();
  // The body comes from the fallback branch for /final, so it shows that the second request was
  // still a POST carrying "b".
  EXPECT_EQ(home.value["body"], "POST b");
  EXPECT_EQ(home.value["status"], 200);

  // Each hop stays on the same origin, so the origin check never stops it. The limit on the number
  // of redirects does, and that is an error, not a 3xx answer.
  const Answer loop = call("replay_request", {{"payload", payload("GET", "/loop")}});
  EXPECT_FALSE(loop.ok);
  EXPECT_NE(loop.text().find("too many redirects"), std::string::npos) << loop.text();
}

TEST_F(Observability, ReplayBodyIsCappedWithAMarker) {
  // Goes past the cap by 4096 bytes, so the reply has to be cut.
  const std::string big(commands::replay::kMaxReplayBody + 4096, 'x');
  server_.reply(200, big, "text/plain");
  const Answer answer = call("replay_request", {{"payload", payload("GET", "/big")}});
  ASSERT_TRUE(answer.ok) << answer.text();
  const std::string body = answer.value["body"];
  // Exactly the capped number of bytes is kept and the marker follows them, so the whole text is
  // longer than the cap by the marker's length.
  EXPECT_EQ(body, std::string(commands::replay::kMaxReplayBody, 'x') +
                      std::string(commands::replay::kTruncatedMarker));
}

TEST_F(Observability, ReplayPayloadReading) {
  // With only a method given, path is reported although headers is missing too. Header values must
  // be strings, so the number 1 is refused, and a payload that is plain text fails as a whole.
  const std::pair<nlohmann::json, std::string> bad[] = {
      {{{"method", "GET"}, {"path", "/"}}, "missing field `headers`"},
      {{{"method", "GET"}}, "missing field `path`"},
      {{{"method", "GET"}, {"path", "/"}, {"headers", {{"a", 1}}}}, "invalid type"},
      {"text", "struct ReplayRequestPayload"},
  };
  for (const auto& [value, reason] : bad) {
    const Answer answer = call("replay_request", {{"payload", value}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.text().find(reason), std::string::npos) << answer.text();
  }
  server_.reply(200, "ok", "text/plain");
  // A null body and an unknown key are both accepted, in contrast to the missing headers above;
  // here headers is present but empty.
  const Answer fine = call("replay_request", {{"payload",
                                               {{"method", "GET"},
                                                {"path", "/"},
                                                {"headers", nlohmann::json::object()},
                                                {"body", nullptr},
                                                {"id", "extra"}}}});
  EXPECT_TRUE(fine.ok) << fine.text();
}

TEST(ReplayPieces, BodyTextFollowsBomThenCharset) {
  using commands::replay::decode_body;
  // The byte order mark wins over the declared charset and is removed from the text.
  EXPECT_EQ(decode_body("\xEF\xBB\xBFhi", "text/plain; charset=latin1"), "hi");
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end: two bytes of mark and two for each letter make 6. This mark means the low byte comes
  // first; the next line has the high byte first.
  EXPECT_EQ(decode_body(std::string("\xFF\xFEh\0i\0", 6), ""), "hi");
  EXPECT_EQ(decode_body(std::string("\xFE\xFF\0h\0i", 6), ""), "hi");
  // The single Latin-1 byte E9 becomes the two UTF-8 bytes C3 A9.
  EXPECT_EQ(decode_body("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
  // With no charset named the text is read as UTF-8, and a byte that is invalid there becomes the
  // replacement character U+FFFD instead of an error.
  EXPECT_EQ(decode_body("bad \xFF", "text/plain"), "bad \xEF\xBF\xBD");
  EXPECT_EQ(decode_body("x", "text/plain; charset=unknown-thing"), "x");
}

TEST(ReplayPieces, OneHeaderPerCaseInsensitiveName) {
  // The names differ only in case, so they count as one header. The later spelling is the one that
  // remains.
  const auto out = commands::replay::outgoing_headers({{"X-A", "1"}, {"x-a", "2"}}, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.begin()->first, "x-a");
}

TEST(ReplayWithoutServer, NotReadyIsNotRunning) {
  testing::CommandRunner runner;
  (*runner.manager()->lock())->insert("/starting", {1, false});
  // The first path was never registered and the second is registered but not ready. Both give the
  // same answer.
  for (const char* project : {"/unknown", "/starting"}) {
    const Answer answer =
        runner.call("replay_request", {{"projectPath", project}, {"payload", payload("GET", "/")}});
    EXPECT_EQ(answer.text(), "Wrangler not running");
  }
}

}  // namespace
}  // namespace tollbrook
