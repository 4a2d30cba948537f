/*
 * Drives TollbrookServiceClient over real HTTP against a stub server on the loopback address. A
 * test sets the stub's answer with reply or on, calls a client method, then checks either the
 * decoded result or the request the stub recorded. An answer set with reply stays in force for
 * later calls, so several methods can be tried against one body. The expected error texts show
 * which layer failed: transport and decoding problems begin with "HTTP error: ", while failures
 * reported by the service name the operation.
 */
#include "wrangler/api/client.hpp"

#include "stub_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tollbrook::wrangler::api {
namespace {

using testing::StubServer;

// The server must be declared before the client, because members are built in declaration order
// and the client's initializer reads the server's port.
class ClientTest : public ::testing::Test {
 protected:
  StubServer server_;
  TollbrookServiceClient client_{server_.port(), "test-secret"};
};

TEST_F(ClientTest, BaseUrlIsTheLoopbackPrefix) {
  TollbrookServiceClient client(8787, "");
  EXPECT_EQ(client.base_url(), "http://127.0.0.1:8787/__tollbrook");
}

TEST_F(ClientTest, StatusesFrom200To299AreSuccess) {
  // The pairs sit on both sides of the upper edge: 299 still succeeds and 300 already fails, so
  // redirects count as failures.
  const std::pair<int, bool> cases[] = {{200, true},  {204, true},  {299, true},
                                        {300, false}, {404, false}, {500, false}};
  for (const auto& [status, ok] : cases) {
    server_.reply(status, "");
    EXPECT_EQ(client_.kv_delete("KV", "k").ok(), ok) << status;
    if (!ok) {
      // The stub's body is empty, so the message ends right after "delete: ".
      EXPECT_EQ(client_.kv_delete("KV", "k").error().display(), "KV operation failed: delete: ")
          << status;
    }
  }
}

TEST_F(ClientTest, FailureRepliesCarryTheirBodyText) {
  server_.reply(404, "Not found", "text/plain");
  EXPECT_EQ(client_.d1_query("DB", "select 1", std::nullopt).error().display(),
            "D1 query failed: Not found");
  EXPECT_EQ(client_.d1_get_tables("DB").error().display(),
            "D1 operation failed: get_tables: Not found");
  EXPECT_EQ(client_.r2_get("B", "k").error().display(), "R2 operation failed: get: Not found");
  EXPECT_EQ(client_.r2_list("B", {}, {}, {}, 100).error().display(),
            "R2 operation failed: list: Not found");
  EXPECT_EQ(client_.r2_put("B", "k", "x", std::nullopt).error().display(),
            "R2 operation failed: put: Not found");
  EXPECT_EQ(client_.kv_list("KV", {}, {}, {}).error().display(),
            "KV operation failed: list: Not found");
  EXPECT_EQ(client_.kv_get("KV", "k").error().display(), "KV operation failed: get: Not found");

  // The byte 0xFF can't occur in UTF-8. It is replaced by U+FFFD, which is the three bytes EF BF
  // BD, so the message stays valid text.
  server_.reply(500, "bad \xFF byte", "text/plain");
  EXPECT_EQ(client_.kv_put("KV", "k", "v").error().display(),
            "KV operation failed: put: bad \xEF\xBF\xBD byte");
}

TEST_F(ClientTest, UndecodableSuccessIsAnHttpError) {
  // Each body arrives with status 200 but breaks the expected shape: no JSON, nothing, no success
  // field, no rows, a floating-point 12.0 for changes, and a repeated key. The last two would pass
  // a lenient parser, so they pin strict decoding.
  const char* bodies[] = {
      "<html>",
      "",
      R"({"data":{"columns":[],"rows":[]}})",
      R"({"success":true,"data":{"columns":[]}})",
      R"({"success":true,"data":{"columns":[],"rows":[],"meta":{"changes":12.0}}})",
      R"({"success":true,"success":true})"};
  for (const char* body : bodies) {
    server_.reply(200, body);
    auto result = client_.d1_query("DB", "select 1", std::nullopt);
    ASSERT_FALSE(result.ok()) << body;
    EXPECT_EQ(result.error().kind(), TollError::Kind::Http) << body;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(result.error().display().rfind("HTTP error: ", 0), 0u) << body;
  }
}

TEST_F(ClientTest, ErrorFirstEnvelopes) {
  // These calls look at error first, then at data. With no error and usable data the result is
  // accepted, although success is false.
  server_.reply(200, R"({"success":false,"data":{"columns":["a"],"rows":[]}})");
  auto d1 = client_.d1_query("DB", "s", std::nullopt);
  ASSERT_TRUE(d1.ok());
  EXPECT_EQ(d1->columns, std::vector<std::string>{"a"});

  // Null data is a failure for the query, the listings and the upload, but kv_get reports it as a
  // null value.
  server_.reply(200, R"({"success":true,"data":null})");
  EXPECT_EQ(client_.d1_query("DB", "s", std::nullopt).error().display(), "No data in response");
  EXPECT_EQ(client_.kv_list("KV", {}, {}, {}).error().display(), "No data in response");
  EXPECT_EQ(client_.r2_list("B", {}, {}, {}, {}).error().display(), "No data in response");
  EXPECT_EQ(client_.r2_put("B", "k", "", {}).error().display(), "No data in response");
  ASSERT_TRUE(client_.kv_get("KV", "k").ok());
  EXPECT_TRUE(client_.kv_get("KV", "k")->is_null());

  // An error text outweighs both success being true and well-formed data.
  server_.reply(200, R"({"success":true,"error":"x","data":{"columns":[],"rows":[]}})");
  EXPECT_EQ(client_.d1_query("DB", "s", std::nullopt).error().display(), "D1 query failed: x");
  // An empty error string still counts as an error: its presence decides, not its length.
  server_.reply(200, R"({"success":true,"error":"","data":{"keys":[],"list_complete":true}})");
  EXPECT_EQ(client_.kv_list("KV", {}, {}, {}).error().display(), "KV operation failed: list: ");
  server_.reply(200, R"({"success":true,"error":"x","data":{"value":"v"}})");
  EXPECT_EQ(client_.kv_get("KV", "k").error().display(), "KV operation failed: get: x");
  server_.reply(200, R"({"success":true,"error":"x","data":{"objects":[],"truncated":false}})");
  EXPECT_EQ(client_.r2_list("B", {}, {}, {}, {}).error().display(), "R2 operation failed: list: x");
  server_.reply(200, R"({"success":false,"data":{"keys":[],"list_complete":true}})");
  EXPECT_TRUE(client_.kv_list("KV", {}, {}, {}).ok());
}

TEST_F(ClientTest, SuccessFirstEnvelopeOfTableList) {
  // The table list works the other way round and trusts success first. True without data gives an
  // empty list, and true with an error ignores the error.
  server_.reply(200, R"({"success":true})");
  ASSERT_TRUE(client_.d1_get_tables("DB").ok());
  EXPECT_TRUE(client_.d1_get_tables("DB")->empty());
  server_.reply(200, R"({"success":true,"error":"ignored","data":["t"]})");
  EXPECT_EQ(*client_.d1_get_tables("DB"), std::vector<std::string>{"t"});
  // False without an error text falls back to "Unknown error"; false with one reports it and
  // ignores the data.
  server_.reply(200, R"({"success":false})");
  EXPECT_EQ(client_.d1_get_tables("DB").error().display(),
            "D1 operation failed: get_tables: Unknown error");
  server_.reply(200, R"({"success":false,"error":"no db","data":["t"]})");
  EXPECT_EQ(client_.d1_get_tables("DB").error().display(),
            "D1 operation failed: get_tables: no db");
}

TEST_F(ClientTest, WritesIgnoreTheReplyBody) {
  // These three writes are judged by the HTTP status alone, so a 200 succeeds even when its body
  // says the opposite.
  server_.reply(200, R"({"success":false,"error":"nope"})");
  EXPECT_TRUE(client_.kv_put("KV", "k", "v").ok());
  EXPECT_TRUE(client_.kv_delete("KV", "k").ok());
  EXPECT_TRUE(client_.r2_delete("B", "k").ok());
}

// The API refuses callers without the start's secret, so every method sends it.
TEST_F(ClientTest, EveryRequestCarriesTheSecret) {
  // The empty data object doesn't suit every method called here. That doesn't matter, because the
  // results are discarded and only the recorded requests are checked.
  server_.reply(200, R"({"success":true,"data":{}})");
  (void)client_.d1_get_tables("DB");
  (void)client_.kv_get("KV", "k");
  (void)client_.kv_put("KV", "k", "v");
  (void)client_.r2_get("B", "k");
  (void)client_.r2_put("B", "k", "bytes", std::nullopt);
  (void)client_.r2_delete("B", "k");
  const auto seen = server_.seen();
  // Checking the count first keeps the loop from passing on an empty or short record.
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& request : seen)
    EXPECT_EQ(request.header("X-Tollbrook-Secret"), "test-secret") << request.target;
}

TEST_F(ClientTest, RequestsAsSent) {
  server_.reply(200, R"({"success":true,"data":{"columns":[],"rows":[]}})");
  ASSERT_TRUE(client_.d1_query("DB", "select ?", std::nullopt).ok());
  auto seen = server_.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/__tollbrook/d1/DB/query");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // Absent params are sent as an empty array, not left out. The comparison is on raw text, so it
  // also fixes the order of the two keys.
  EXPECT_EQ(seen.body, R"({"sql":"select ?","params":[]})");

  // A number, a string and a null keep their JSON types on the way out.
  ASSERT_TRUE(client_.d1_query("DB", "s", std::vector<nlohmann::json>{1, "t", nullptr}).ok());
  EXPECT_EQ(server_.last().body, R"({"sql":"s","params":[1,"t",null]})");

  server_.reply(200, R"({"success":true,"data":{"keys":[],"list_complete":true}})");
  // Optional strings let the cases tell an absent prefix from an empty one: the first adds no
  // query parameter, while the second is sent as "prefix=".
  struct ListCase {
    std::optional<std::string> prefix, cursor;
    std::string target;
  };
  const ListCase lists[] = {
      {{}, {}, "/__tollbrook/kv/KV/keys"},
      {{}, "c", "/__tollbrook/kv/KV/keys?cursor=c"},
      {"", {}, "/__tollbrook/kv/KV/keys?prefix="},
      {"dir/", "c 1", "/__tollbrook/kv/KV/keys?prefix=dir%2F&cursor=c%201"},
  };
  for (const auto& c : lists) {
    ASSERT_TRUE(client_.kv_list("KV", c.prefix, c.cursor, std::nullopt).ok());
    EXPECT_EQ(server_.last().target, c.target);
  }

  server_.reply(200, "");
  // The slash and the space in the key are percent-encoded, so the key stays a single path
  // segment. The value looks like JSON but travels as an escaped string, so it is stored as text
  // and not as an object.
  ASSERT_TRUE(client_.kv_put("KV", "dir/key x", R"({"a":1})").ok());
  seen = server_.last();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.target, "/__tollbrook/kv/KV/values/dir%2Fkey%20x");
  EXPECT_EQ(seen.body, R"({"value":"{\"a\":1}"})");

  ASSERT_TRUE(client_.r2_delete("B", "a b/c.txt").ok());
  seen = server_.last();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.target, "/__tollbrook/r2/B/objects/a%20b%2Fc.txt");
  EXPECT_EQ(seen.body, "");

  server_.reply(200, R"({"success":true,"data":{"objects":[],"truncated":false}})");
  // With every option set, the parameters follow the order prefix, cursor, delimiter, limit, and
  // slashes inside their values are encoded too.
  ASSERT_TRUE(client_.r2_list("B", "photos/2024/", "c", "/", 100).ok());
  EXPECT_EQ(server_.last().target,
            "/__tollbrook/r2/B/objects?prefix=photos%2F2024%2F&cursor=c&delimiter=%2F&limit=100");
}

TEST_F(ClientTest, UploadSendsRawBytesWithOnlyTheGivenType) {
  server_.reply(200, R"({"success":true,"data":{"key":"k","size":3}})");
  // The explicit length of 3 is needed, since a string built from the bare literal would stop at
  // the zero byte and hold only "a".
  auto typed = client_.r2_put("B", "k", std::string("a\0b", 3), "text/html");
  ASSERT_TRUE(typed.ok());
  EXPECT_EQ(typed->size, 3);
  auto seen = server_.last();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, std::string("a\0b", 3));
  EXPECT_EQ(seen.header("Content-Type"), "text/html");
  EXPECT_EQ(seen.header("X-Tollbrook-Upload"), "1");
  // An Expect header would make the upload wait for the server's go-ahead before sending the body.
  EXPECT_FALSE(seen.has_header("Expect"));

  ASSERT_TRUE(client_.r2_put("B", "folder/", "", std::nullopt).ok());
  seen = server_.last();
  // Without a given type the header is left out altogether, so no default type is claimed for the
  // object.
  EXPECT_FALSE(seen.has_header("Content-Type"));
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.target, "/__tollbrook/r2/B/objects/folder%2F");
}

TEST_F(ClientTest, RefusedSegmentsSendNothing) {
  // Percent-encoding leaves dots unchanged, so a segment of "." or ".." would alter the path. Such
  // segments and empty ones are refused for keys as well as for bucket and database names.
  EXPECT_EQ(client_.kv_get("KV", "..").error().display(),
            "Invalid value for key: cannot be empty, \".\" or \"..\" in a URL path");
  EXPECT_FALSE(client_.r2_get("..", "k").ok());
  EXPECT_FALSE(client_.d1_query("", "s", std::nullopt).ok());
  EXPECT_FALSE(client_.r2_delete("B", ".").ok());
  // An empty record proves that the refusals came before any request was sent.
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(ClientTest, RawObjectBytesAndTheReadLimit) {
  const std::string bytes(100000, 'z');
  server_.reply(200, bytes, "application/octet-stream");
  auto whole = client_.r2_get("B", "k");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->bytes, bytes);
  EXPECT_FALSE(whole->truncated);

  // A limit equal to the size isn't a cut; truncated is set only when there is more than the
  // limit.
  auto exact = client_.r2_get("B", "k", bytes.size());
  ASSERT_TRUE(exact.ok());
  EXPECT_FALSE(exact->truncated);

  // With a limit of 10 the client keeps 11 bytes: the extra one shows that the object goes on. A
  // caller that wants at most 10 must trim it. The announced size still gives the full 100000.
  auto cut = client_.r2_get("B", "k", 10);
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->bytes.size(), 11u);
  EXPECT_EQ(*cut->announced, bytes.size());

  // One more than this limit would wrap round to 0 in 64 bits, so reading "limit plus one" bytes
  // must not be computed blindly here. The whole object is expected.
  auto no_limit = client_.r2_get("B", "k", std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(no_limit.ok());
  EXPECT_FALSE(no_limit->truncated);
  EXPECT_EQ(no_limit->bytes.size(), bytes.size());
}

TEST_F(ClientTest, BodyCutShort) {
  // The stub announces 1000 bytes, sends 11 and then returns false, which ends the reply early.
  server_.on([](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(1000, "application/json",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0)
                                 sink.write(R"({"success":)", 11);
                               return false;
                             });
  });
  auto cut = client_.kv_list("KV", {}, {}, {});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind(), TollError::Kind::Http);

  // With a failure status the same cut gives an operation error instead, and the text that did
  // arrive, "partial", isn't shown.
  server_.on([](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content_provider(1000, "text/plain",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0)
                                 sink.write("partial", 7);
                               return false;
                             });
  });
  EXPECT_EQ(client_.kv_list("KV", {}, {}, {}).error().display(), "KV operation failed: list: ");
}

TEST(ClientTransport, RefusedConnectionIsAnHttpError) {
  std::uint16_t port = 0;
  {
    // Leaving this scope stops the stub, so the port number is kept while nobody listens on it any
    // more.
    StubServer closed;  // a port that was just free
    port = closed.port();
  }
  TollbrookServiceClient client(port, "");
  auto result = client.kv_get("KV", "k");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), TollError::Kind::Http);
  EXPECT_EQ(result.error().display().rfind("HTTP error: ", 0), 0u);
}

TEST(ClientTransport, SlowReplyHitsTheRequestTimeOut) {
  StubServer slow;
  slow.on([](const httplib::Request&, httplib::Response& res) {
    // The reply takes 1500 ms against time limits of 200 ms, a wide enough gap for slow machines.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content(R"({"success":true})", "application/json");
  });
  TollbrookServiceClient client(slow.port(), "",
                                {std::chrono::milliseconds(200), std::chrono::milliseconds(200)});
  auto result = client.d1_get_tables("DB");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), TollError::Kind::Http);
  // Only the word is looked for, and the full text is printed when it is missing.
  EXPECT_NE(result.error().display().find("Timeout"), std::string::npos)
      << result.error().display();
}

}  // namespace
}  // namespace tollbrook::wrangler::api
