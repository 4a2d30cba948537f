/*
 * Checks how the dispatcher finds a command by name, converts JSON arguments to the handler's
 * parameter types, picks the thread to run on and encodes the result. Small handlers that mostly
 * echo their input are registered in a table of their own, which the fixture passes to the
 * dispatcher. A test sends a command through call(), which blocks until the reply arrives, and
 * compares the JSON text of the body. Handlers hold no checks themselves, so a refusal in these
 * tests comes from the argument reading that precedes them.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace tollbrook::commands {
namespace {

using nlohmann::json;

// The parameter type sets the accepted range: std::uint16_t gives 0 to 65535 without a check in
// the handler.
Result<json> echo_port(std::uint16_t port) {
  return json(port);
}
Result<json> echo_pid(std::uint32_t pid) {
  return json(pid);
}
// A missing key and an explicit null both arrive as an empty optional; the text "none" makes that
// visible in the reply.
Result<json> echo_since(std::optional<std::int64_t> since) {
  return since ? json(*since) : json("none");
}
Result<json> echo_prefix(std::string project, std::optional<std::string> prefix) {
  return json{{"project", project}, {"prefix", prefix ? json(*prefix) : json("none")}};
}
Result<json> echo_params(std::optional<std::vector<json>> params) {
  return params ? json(*params) : json("none");
}
Result<json> two_required(std::string first, std::string second) {
  return json(first + second);
}
Result<Unit> returns_nothing(std::string) {
  return Unit{};
}
Result<std::optional<std::string>> returns_none() {
  return std::optional<std::string>();
}
Result<std::string> returns_empty_text() {
  return std::string();
}
Result<std::uint64_t> returns_count() {
  return std::uint64_t{3};
}
Result<json> fails_not_running(std::string) {
  return TollError::wrangler_not_running();
}
// The exception must not escape to the caller or the pool thread; the dispatcher is expected to
// turn it into a failed reply.
Result<json> throws_inside() {
  throw std::runtime_error("boom");
}
// Returns the thread's id as a number so that it can travel through JSON and be compared with the
// test's own.
Result<json> thread_of_call() {
  return json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}
// The database comes from the managed state, not from the JSON, so the table lists one key for
// these two parameters.
Result<json> needs_db(std::string path, SharedPtr<database::AppDatabase> db) {
  return json{{"path", path}, {"db", db != nullptr}};
}

// Keys are matched to handler parameters by position, so their order here must follow the
// signature. thread_of_call is entered twice, as Sync and as Async, so that the mode is the one
// thing that differs between the two. The table is built once, on the first call, and lives until
// the program ends.
const std::vector<CommandSpec>& test_table() {
  static const std::vector<CommandSpec> table = {
      command<&echo_port>("echo_port", Mode::Sync, "t", {{"port"}}),
      command<&echo_pid>("echo_pid", Mode::Sync, "t", {{"pid"}}),
      command<&echo_since>("echo_since", Mode::Sync, "t", {{"since"}}),
      command<&echo_prefix>("echo_prefix", Mode::Sync, "t", {{"projectPath"}, {"prefix"}}),
      command<&echo_params>("echo_params", Mode::Sync, "t", {{"params", SpanField::Length}}),
      command<&two_required>("two_required", Mode::Sync, "t", {{"first"}, {"second"}}),
      command<&returns_nothing>("returns_nothing", Mode::Sync, "t", {{"projectPath"}}),
      command<&returns_none>("returns_none", Mode::Sync, "t", {}),
      command<&returns_empty_text>("returns_empty_text", Mode::Sync, "t", {}),
      command<&returns_count>("returns_count", Mode::Sync, "t", {}),
      command<&fails_not_running>("fails_not_running", Mode::Async, "t", {{"projectPath"}}),
      command<&throws_inside>("throws_inside", Mode::Async, "t", {}),
      command<&thread_of_call>("sync_thread", Mode::Sync, "t", {}),
      command<&thread_of_call>("async_thread", Mode::Async, "t", {}),
      command<&needs_db>("needs_db", Mode::Sync, "t", {{"projectPath"}}),
  };
  return table;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // pool_ is declared before dispatcher_ because it is passed to the dispatcher's constructor;
  // that order also destroys the dispatcher first, while its pool still exists.
  DispatcherTest()
      : dispatcher_(
            ManagedState{make_shared_state<database::AppDatabase>(open_memory_db()),
                         wrangler::create_process_manager(), tunnel::create_tunnel_manager(),
                         make_shared_state<wrangler::ConfigWatcher>()},
            pool_, test_table()) {}

  // SQLite keeps a ":memory:" database without a file, so the tests leave nothing on disk.
  static database::AppDatabase open_memory_db() {
    return std::move(database::AppDatabase::open_at(":memory:")).value();
  }

  // Dispatches and waits for the one answer.
  CommandReply call(const std::string& name, CallArgs args, Placement placement = Placement::Pool) {
    // The name must be in the table: an unknown one gets no reply, and the wait below would not
    // end. The callback refers to this local promise, which is why the function stays here until
    // the reply has come.
    std::promise<CommandReply> answer;
    auto future = answer.get_future();
    const bool handled = dispatcher_.dispatch_command(
        {name, std::move(args), [&answer](CommandReply reply) { answer.set_value(reply); },
         placement});
    EXPECT_TRUE(handled) << name;
    return future.get();
  }
  CommandReply call(const std::string& name, const std::string& args_json,
                    Placement placement = Placement::Pool) {
    // Parsing from text matters for the number cases: the parser stores 8787 as an unsigned
    // integer, -1 as a signed one and 8787.0 as a floating-point value.
    return call(name, CallArgs{json::parse(args_json), false}, placement);
  }

  utils::WorkerPool pool_{4};
  Dispatcher dispatcher_;
};

struct ArgCase {
  std::string command;
  std::string args;
  bool ok;
  std::string body;  // the answer's JSON
};

TEST_F(DispatcherTest, ArgumentTypeRules) {
  const std::string u16_reason =
      R"("invalid args `port` for command `echo_port`: expected an integer from 0 to 65535")";
  const std::string u32_reason =
      R"("invalid args `pid` for command `echo_pid`: expected an integer from 0 to 4294967295")";
  // Limits are tried on both sides: 65535 passes and 65536 fails, and 9223372036854775808 is one
  // above the largest signed 64-bit value. 8787.0 and 1e3 are whole numbers but parse as floating
  // point, so they are refused. Unknown keys such as "debug" are ignored. With several keys
  // missing, the first in table order is reported. A command without keys does not look at its
  // arguments, so even an array is accepted.
  const ArgCase cases[] = {
      {"echo_port", R"({"port": 65535})", true, "65535"},
      {"echo_port", R"({"port": 0})", true, "0"},
      {"echo_port", R"({"port": 65536})", false, u16_reason},
      {"echo_port", R"({"port": 8787.0})", false, u16_reason},
      {"echo_port", R"({"port": 1e3})", false, u16_reason},
      {"echo_port", R"({"port": "8787"})", false, u16_reason},
      {"echo_port", R"({"port": -1})", false, u16_reason},
      {"echo_port", R"({"port": null})", false, u16_reason},
      {"echo_pid", R"({"pid": 4294967295})", true, "4294967295"},
      {"echo_pid", R"({"pid": 4294967296})", false, u32_reason},
      {"echo_pid", R"({"pid": -1})", false, u32_reason},
      {"echo_since", R"({"since": -1})", true, "-1"},
      {"echo_since", R"({})", true, R"("none")"},
      {"echo_since", R"({"since": null})", true, R"("none")"},
      {"echo_since", R"({"since": 9223372036854775808})", false,
       R"("invalid args `since` for command `echo_since`: expected an integer from -9223372036854775808 to 9223372036854775807")"},
      {"echo_prefix", R"({"projectPath": "/a", "debug": true})", true,
       R"({"prefix":"none","project":"/a"})"},
      {"echo_prefix", R"({"projectPath": "/a", "prefix": null})", true,
       R"({"prefix":"none","project":"/a"})"},
      {"echo_prefix", R"({"projectPath": "/a", "prefix": "user:"})", true,
       R"({"prefix":"user:","project":"/a"})"},
      {"echo_prefix", R"({"projectPath": "/a", "prefix": 5})", false,
       R"("invalid args `prefix` for command `echo_prefix`: expected a string")"},
      {"echo_prefix", R"({"prefix": "x"})", false,
       R"("invalid args `projectPath` for command `echo_prefix`: command echo_prefix missing required key projectPath")"},
      {"echo_params", R"({"params": [1, "a", null]})", true, R"([1,"a",null])"},
      {"echo_params", R"({"params": {"a": 1}})", false,
       R"("invalid args `params` for command `echo_params`: expected an array")"},
      {"two_required", R"({})", false,
       R"("invalid args `first` for command `two_required`: command two_required missing required key first")"},
      {"two_required", R"([1, 2])", false,
       R"("invalid args `first` for command `two_required`: expected a JSON object of arguments")"},
      {"returns_none", R"([1, 2])", true, "null"},
  };
  for (const auto& c : cases) {
    const CommandReply reply = call(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.body, c.body) << c.command << " " << c.args;
  }
}

// Arguments built in code hold non-negative numbers as signed integers.
TEST_F(DispatcherTest, SignedNonNegativeIntegersFillUnsignedArguments) {
  const CommandReply port = call("echo_port", CallArgs{json{{"port", 8787}}, false});
  EXPECT_TRUE(port.ok);
  EXPECT_EQ(port.body, "8787");
  EXPECT_EQ(call("echo_pid", CallArgs{json{{"pid", 0}}, false}).body, "0");
  // A plain cast to 16 bits would turn 65536 into 0, and one to 32 bits would turn -1 into
  // 4294967295, so the range has to be tested before the value is narrowed.
  EXPECT_FALSE(call("echo_port", CallArgs{json{{"port", 65536}}, false}).ok);
  EXPECT_FALSE(call("echo_pid", CallArgs{json{{"pid", -1}}, false}).ok);
}

TEST_F(DispatcherTest, RawBytesCannotSupplyArguments) {
  // The flag marks a call whose payload was raw bytes. It has its own message, so the sender can
  // tell it from JSON of the wrong shape.
  const CommandReply reply = call("echo_port", CallArgs{json(), true});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(
      reply.body,
      R"("invalid args `port` for command `echo_port`: expected a JSON object of arguments, got raw bytes")");
  // With no arguments to read, the payload kind does not matter and the command runs.
  EXPECT_TRUE(call("returns_count", CallArgs{json(), true}).ok);
}

TEST_F(DispatcherTest, AnswerEncoding) {
  // An empty optional becomes null while an empty string stays "", so the two can be told apart.
  // The needs_db body lists db before path because nlohmann::json keeps object keys sorted,
  // whatever order the handler wrote.
  const ArgCase cases[] = {
      {"returns_nothing", R"({"projectPath": "/a"})", true, "null"},
      {"returns_none", "{}", true, "null"},
      {"returns_empty_text", "{}", true, R"("")"},
      {"returns_count", "{}", true, "3"},
      {"fails_not_running", R"({"projectPath": "/a"})", false, R"("Wrangler not running")"},
      {"throws_inside", "{}", false, R"("Command throws_inside failed unexpectedly: boom")"},
      {"needs_db", R"({"projectPath": "/a"})", true, R"({"db":true,"path":"/a"})"},
  };
  for (const auto& c : cases) {
    const CommandReply reply = call(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command;
    EXPECT_EQ(reply.body, c.body) << c.command;
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const std::string name : {"ECHO_PORT", "echo_port ", "echo-port", "echo", ""}) {
    bool answered = false;
    // For an unknown name the dispatcher returns false and leaves the callback uncalled, so
    // whoever called it has to answer, for which unknown_command_text supplies the wording.
    EXPECT_FALSE(dispatcher_.dispatch_command(
        {name, CallArgs{json::object(), false}, [&](CommandReply) { answered = true; }}));
    EXPECT_FALSE(answered);
  }
  EXPECT_EQ(unknown_command_text("nope"), "command nope not found");
}

TEST_F(DispatcherTest, SyncRunsOnCallerAsyncOnPoolUnlessTheCallerWaits) {
  const json here = std::hash<std::thread::id>{}(std::this_thread::get_id());
  struct Case {
    const char* command;
    Placement placement;
    bool on_caller;
  };
  // Placement matters for Async commands alone: Sync ones run on the calling thread either way. An
  // Async command moves to the caller with Placement::Caller, which suits a caller that would
  // block for the answer anyway.
  for (const Case& c :
       {Case{"sync_thread", Placement::Pool, true}, Case{"sync_thread", Placement::Caller, true},
        Case{"async_thread", Placement::Pool, false},
        Case{"async_thread", Placement::Caller, true}}) {
    const json ran_on = json::parse(call(c.command, "{}", c.placement).body);
    EXPECT_EQ(ran_on == here, c.on_caller)
        << c.command << (c.placement == Placement::Caller ? " / caller" : " / pool");
  }
}

TEST_F(DispatcherTest, ConcurrentAsyncCallsAllAnswer) {
  constexpr int kCalls = 64;
  // The vector gets its full size up front, since growing it would move promises that callbacks
  // already refer to. Each callback takes i by copy, because the loop variable changes before the
  // reply comes.
  std::vector<std::promise<CommandReply>> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    dispatcher_.dispatch_command({"fails_not_running", CallArgs{json{{"projectPath", "/a"}}, false},
                                  [&answers, i](CommandReply r) { answers[i].set_value(r); }});
  }
  // 64 calls share four pool threads, so they cannot all run at once; a lost reply would show as a
  // wait that does not end.
  for (auto& answer : answers)
    EXPECT_EQ(answer.get_future().get().body, R"("Wrangler not running")");
}

TEST(CommandTable, KeyCountMustMatchTheHandler) {
  // two_required takes two strings and gets one key. The mismatch is thrown while the table entry
  // is built, so it surfaces before a command is ever dispatched.
  EXPECT_THROW(command<&two_required>("bad", Mode::Sync, "t", {{"first"}}), std::logic_error);
}

}  // namespace
}  // namespace tollbrook::commands
