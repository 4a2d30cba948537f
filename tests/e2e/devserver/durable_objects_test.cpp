// The Durable Object inspector and the snapshots on the state a real managed
// dev server writes: the fixture's Counter stores strings, numbers, a map, a
// date, nested values and an alarm; the worker itself reads back what the
// commands changed.

#include "e2e/devserver/harness.hpp"

#include <atomic>
#include <map>
#include <memory>

namespace tollbrook::testing {
namespace {

// Drives Durable Object commands against one dev server shared by the suite and checks each change
// from both sides: through the inspection commands and through the worker's own HTTP answers. The
// static harness, project folder, port and start reply carry that server from test to test.
// Objects are kept apart by name (alpha, delta, epsilon, gamma), so seeded data does not mix. The
// first test expects exactly one listed instance, so it has to run before the others store
// anything. The snapshot test stops and restarts the shared server and stores the new start reply.
class DurableObjectsOnDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_ = std::make_unique<DevServerHarness>();
    project_ = copy_worker_project("durable-" + std::to_string(::getpid()));
    // The port is picked once and kept, so a second start() brings the server back where worker()
    // already looks for it.
    port_ = free_port();
    // Has to come last here, since start() reads harness_, project_ and port_.
    start_ = start();
  }
  // Destroying the harness stops the server and kills what is left of its process groups, before
  // static destruction.
  static void TearDownTestSuite() { harness_.reset(); }

  static Reply start() {
    return harness_->call("start_wrangler", {{"projectPath", project_.string()},
                                             {"extraArgs", "--port " + std::to_string(port_)}});
  }

  // A fatal failure here skips the test body, so a server that did not start shows its error text
  // once per test instead of a trail of failed commands.
  void SetUp() override { ASSERT_TRUE(start_.ok) << start_.text(); }

  static Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    args["projectPath"] = project_.string();
    return harness_->call(name, std::move(args));
  }
  // Uses EXPECT because a fatal assertion cannot return a value; after a failure the caller still
  // receives the reply and goes on.
  static Reply ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Reply reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text();
    return reply;
  }
  // Both arguments go into the query unescaped, so they must be plain URL characters. A request
  // that gets no answer shows up as status 0 with the failure text as its body.
  static std::string worker(const std::string& name, const std::string& op) {
    const auto [status, body] = fetch(port_, "/do?name=" + name + "&op=" + op);
    EXPECT_EQ(status, 200) << op << ": " << body;
    return body;
  }
  static nlohmann::json read(const std::string& name) {
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing out of the test.
    return nlohmann::json::parse(worker(name, "read"), nullptr, false);
  }
  static nlohmann::json instance(const std::string& id) {
    return {{"className", "Counter"}, {"instanceId", id}};
  }
  static std::map<std::string, std::string> previews(const std::string& id) {
    std::map<std::string, std::string> out;
    // Binding the loop to a member of the returned reply keeps that temporary alive until the loop
    // ends.
    for (const auto& entry : ok("do_get_storage", instance(id)).value)
      out[entry["key"]] = entry["value_preview"];
    return out;
  }

  static std::unique_ptr<DevServerHarness> harness_;
  static fs::path project_;
  static std::uint16_t port_;
  static Reply start_;
};

std::unique_ptr<DevServerHarness> DurableObjectsOnDisk::harness_;
fs::path DurableObjectsOnDisk::project_;
std::uint16_t DurableObjectsOnDisk::port_ = 0;
Reply DurableObjectsOnDisk::start_;

TEST_F(DurableObjectsOnDisk, ListReadEditExportImport) {
  EXPECT_EQ(worker("alpha", "seed"), "seeded");
  const std::string alpha = worker("alpha", "id");

  const Reply listed = ok("do_list_instances");
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["id"], alpha);
  EXPECT_EQ(listed.value[0]["class_name"], "Counter");
  // The six keys are those previewed below; the alarm is not counted as one.
  EXPECT_EQ(listed.value[0]["key_count"], 6);

  const auto seen = previews(alpha);
  // Strings are previewed as JSON, quotes included. The escapes are the UTF-8 bytes of an accented
  // e and a snowman, so a preview that broke multi-byte text would fail here.
  EXPECT_EQ(seen.at("text"), "\"caf\xC3\xA9 \xE2\x98\x83\"");
  EXPECT_EQ(seen.at("number"), "42.5");
  EXPECT_EQ(seen.at("count"), "7");
  EXPECT_EQ(seen.at("when"), "\"2024-03-01T14:05:09.123Z\"");
  EXPECT_EQ(seen.at("nested"), "{\"list\":[1,\"two\"],\"flag\":true}");
  // A Map is outside the decoded subset: its strings are still found.
  EXPECT_EQ(seen.at("map"), "[\"a\"]");
  // Read as Unix milliseconds this is the start of 2100 in UTC, so the alarm does not come due
  // during the run.
  EXPECT_EQ(ok("do_get_alarm", instance(alpha)).value["scheduled_time"], 4102444800000LL);

  // The deletion is checked twice: the running object must no longer return the key, and the
  // inspector must no longer list it.
  ok("do_delete_key", {{"className", "Counter"}, {"instanceId", alpha}, {"key", "count"}});
  EXPECT_FALSE(read("alpha").contains("count"));
  EXPECT_EQ(previews(alpha).count("count"), 0u);

  const std::string document = ok("do_export_state", instance(alpha)).value;
  // Gives beta a key of its own before the import, which is what shows below that an import
  // replaces the storage rather than merging into it.
  EXPECT_EQ(worker("beta", "touch"), "touched");
  const std::string beta = worker("beta", "id");
  ok("do_import_state", {{"className", "Counter"}, {"instanceId", beta}, {"jsonData", document}});
  const nlohmann::json imported = read("beta");
  EXPECT_FALSE(imported.contains("touched")) << imported.dump();
  EXPECT_EQ(imported["text"], "\"caf\xC3\xA9 \xE2\x98\x83\"");
  // The export keeps types that the preview flattens: the date returns as a Date, and the map with
  // its value 1, although its preview showed just the key "a".
  EXPECT_EQ(imported["when"], "Date(2024-03-01T14:05:09.123Z)");
  EXPECT_EQ(imported["map"], "Map([[\"a\",1]])");

  ok("do_clear_storage", instance(alpha));
  EXPECT_EQ(read("alpha"), nlohmann::json::object());
  // Clearing leaves the alarm.
  EXPECT_EQ(ok("do_get_alarm", instance(alpha)).value["scheduled_time"], 4102444800000LL);
}

TEST_F(DurableObjectsOnDisk, FetchIsRelayedToTheInstance) {
  const std::string delta = worker("delta", "id");
  auto relay = [&](nlohmann::json args) {
    args["binding"] = "COUNTER";
    // Fills in delta unless the case brings its own id, as the refused "abcd" below does.
    if (!args.contains("instanceId"))
      args["instanceId"] = delta;
    return call("do_fetch", std::move(args));
  };

  // No content type is given, and the object must see application/json. The query is split off as
  // well: "/echo?x=1" arrives as path "/echo" and search "?x=1".
  const Reply echoed = relay({{"method", "POST"}, {"path", "/echo?x=1"}, {"body", "{\"a\":1}"}});
  ASSERT_TRUE(echoed.ok) << echoed.text();
  EXPECT_EQ(echoed.value["status"], 200);
  EXPECT_EQ(echoed.value["headers"]["x-echo"], "1");
  EXPECT_EQ(nlohmann::json::parse(echoed.value["body"].get<std::string>()),
            (nlohmann::json{{"method", "POST"},
                            {"path", "/echo"},
                            {"search", "?x=1"},
                            {"contentType", "application/json"},
                            {"body", "{\"a\":1}"}}));

  // An explicit content type must win over the JSON default.
  const Reply typed = relay(
      {{"method", "PUT"}, {"path", "/echo"}, {"body", "plain"}, {"contentType", "text/plain"}});
  ASSERT_TRUE(typed.ok) << typed.text();
  const auto seen = nlohmann::json::parse(typed.value["body"].get<std::string>());
  EXPECT_EQ(seen["contentType"], "text/plain");
  EXPECT_EQ(seen["body"], "plain");

  // A path that begins with "//" is a path, not another host.
  for (const std::string path : {"//evil.com/echo", "///echo"}) {
    const Reply doubled = relay({{"method", "GET"}, {"path", path}});
    ASSERT_TRUE(doubled.ok) << doubled.text();
    EXPECT_EQ(doubled.value["status"], 200) << path;
    const auto seen =
        nlohmann::json::parse(doubled.value["body"].get<std::string>(), nullptr, false);
    // Resolved as a relative URL, "//evil.com/echo" would turn into host evil.com with path
    // "/echo"; the object must receive the whole text as its path. A body that is not an object
    // compares as "", which matches neither path, so it fails with the dump.
    EXPECT_EQ(seen.is_object() ? seen.value("path", "") : "", path) << doubled.value.dump();
  }

  // The object the worker itself reaches by name is the one that answered.
  const Reply counted = relay({{"method", "GET"}, {"path", "/"}});
  ASSERT_TRUE(counted.ok) << counted.text();
  // Expects delta to have no earlier count, so no other request in the suite may raise it first.
  EXPECT_EQ(counted.value["body"], "1");
  EXPECT_EQ(read("delta")["count"], "1");

  // Hexadecimal but no id of this namespace: the API's own refusal comes back.
  const Reply unknown = relay({{"method", "GET"}, {"path", "/"}, {"instanceId", "abcd"}});
  // The relay counts as successful even when the answer is a refusal: the 400 travels in the
  // value, not as a command error.
  ASSERT_TRUE(unknown.ok) << unknown.text();
  EXPECT_EQ(unknown.value["status"], 400);
  EXPECT_EQ(relay({{"method", "GET"}, {"path", "/../health"}}).text(),
            "Invalid value for path: \".\" and \"..\" segments are not allowed");
}

// The runtime's own bytes for values that hold a Set or a Map: the preview
// shows what was read before it, marked as cut.
TEST_F(DurableObjectsOnDisk, ValuesReadInPartPreviewWhatWasRead) {
  EXPECT_EQ(worker("epsilon", "seed-cut"), "seeded");
  const auto seen = previews(worker("epsilon", "id"));
  // The closing bytes are a UTF-8 ellipsis. It follows the closing brace, so the part that was
  // read still prints as balanced JSON and the mark stands outside it.
  EXPECT_EQ(seen.at("profile"), "{\"owner\":\"caf\xC3\xA9\",\"count\":1}\xE2\x80\xA6");
  EXPECT_EQ(seen.at("mixed"), "[1]\xE2\x80\xA6");
}

TEST_F(DurableObjectsOnDisk, SnapshotWhileWritingThenRestore) {
  EXPECT_EQ(worker("gamma", "seed"), "seeded");
  // The snapshot is taken while the runtime commits many small transactions.
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    while (writing)
      (void)fetch(port_, "/do?name=gamma&op=write&rounds=20");
  });
  const Reply created = call("snapshot_create", {{"name", "while writing"}});
  // Cleared before the join, as the writer loops until it sees false. The join in turn precedes
  // the ASSERT, because returning early with a joinable thread would terminate the process.
  writing = false;
  writer.join();
  ASSERT_TRUE(created.ok) << created.text();
  // The space becomes an underscore, and the restore below has to use this stored name.
  EXPECT_EQ(created.value["name"], "while_writing");

  // Written after the snapshot, so its absence later shows that the restore really went back in
  // time.
  EXPECT_EQ(worker("gamma", "touch"), "touched");
  ASSERT_TRUE(read("gamma").contains("touched"));

  // The restore happens between a stop and a start, so the worker reads the restored state from
  // disk and not what a running process still holds.
  ok("stop_wrangler");
  ok("snapshot_restore", {{"name", "while_writing"}});
  // Replaces the shared reply because SetUp of any later test checks it.
  start_ = start();
  ASSERT_TRUE(start_.ok) << start_.text();

  const nlohmann::json restored = read("gamma");
  EXPECT_FALSE(restored.contains("touched")) << restored.dump();
  EXPECT_EQ(restored["text"], "\"caf\xC3\xA9 \xE2\x98\x83\"");
  EXPECT_EQ(restored["count"], "7");
  const Reply listed = ok("snapshot_list");
  // Restoring neither uses up the snapshot nor adds another one.
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_GT(listed.value[0]["sizeBytes"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace tollbrook::testing
