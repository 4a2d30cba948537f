/*
 * Checks that adding a D1, KV or R2 binding appends a table block to wrangler.toml and then
 * restarts the dev server, and that refused input touches neither. Tests of append_binding look at
 * the file alone. Tests of add_binding also hand in a fake supervisor and a real settings
 * database, so that the order of stop and start and their arguments can be compared as text. The
 * last test sends ill-shaped input through the dispatcher and compares the error texts.
 */
#include "commands/bindings.hpp"
#include "commands/binding_block.hpp"
#include "commands/dispatcher.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"
#include "wrangler/config/config.hpp"

#include <gtest/gtest.h>

#include <future>

namespace tollbrook::commands::bindings {
namespace {

using testing::minimal_toml;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Takes the place of the dev server: it notes each call as one line of text and answers with
// preset values. running_mode is what the stop reports, empty when no server was running;
// start_error, if set, is what the start returns after the call has been noted.
struct FakeSupervisor {
  std::optional<std::string> running_mode;
  std::optional<TollError> start_error;
  std::vector<std::string> calls;

  // The two callbacks capture this, so the fake must stay alive and in place for as long as the
  // returned operations are used.
  DevServerOps ops() {
    DevServerOps o;
    o.stop_if_running = [this](const std::string& p) -> Result<std::optional<std::string>> {
      calls.push_back("stop " + p);
      return running_mode;
    };
    o.start = [this](const std::string& p, const std::string& mode,
                     const std::optional<std::string>& extra) -> Status {
      calls.push_back("start " + p + " " + mode + " " + extra.value_or("<none>"));
      if (start_error)
        return *start_error;
      return ok_status();
    };
    return o;
  }
};

// Members are destroyed in reverse order, so the fixture lets go of db_ before data_, the folder
// that holds the database file. Keep db_ declared after data_.
class BindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // db_.
    auto opened = database::AppDatabase::open_at(data_ / "app.db");
    ASSERT_TRUE(opened.ok());
    db_ = make_shared_state<database::AppDatabase>(std::move(opened).value());
  }
  std::string project() const { return work_.path().string(); }
  std::filesystem::path toml() const { return work_ / "wrangler.toml"; }

  TempDir data_;
  TempDir work_;
  SharedPtr<database::AppDatabase> db_;
  FakeSupervisor supervisor_;
};

TEST_F(BindingsTest, BlockLayoutWithAndWithoutFinalNewline) {
  struct Case {
    std::string before;
    std::string separator;
  };
  // The separator is the same two line ends whatever the file ends with: one blank line after
  // `name = "a"`, two when that line already had its newline, and two at the top of an empty file.
  for (const Case& c :
       std::vector<Case>{{"name = \"a\"", "\n\n"}, {"name = \"a\"\n", "\n\n"}, {"", "\n\n"}}) {
    write_file(toml(), c.before);
    ASSERT_TRUE(append_binding(project(), d1_edit({"DB", "main", "id-1"})).ok()) << c.before;
    EXPECT_EQ(read_file(toml()), c.before + c.separator +
                                     "[[d1_databases]]\nbinding = \"DB\"\ndatabase_name = "
                                     "\"main\"\ndatabase_id = \"id-1\"");
  }
  // Goes on with the file of the last case. A block has no final newline, so the next separator
  // first closes its last line and then leaves one blank line.
  ASSERT_TRUE(append_binding(project(), kv_edit({"CACHE", "ns"})).ok());
  ASSERT_TRUE(append_binding(project(), r2_edit({"FILES", ""})).ok());
  EXPECT_NE(read_file(toml()).find("database_id = \"id-1\"\n\n[[kv_namespaces]]\nbinding = "
                                   "\"CACHE\"\nid = \"ns\"\n\n[[r2_buckets]]\nbinding = "
                                   "\"FILES\"\nbucket_name = \"\""),
            std::string::npos);
}

TEST_F(BindingsTest, ResultParsesAndValuesReadBack) {
  // The file ends inside [env.staging]. A [[d1_databases]] header is absolute in TOML, so the
  // appended block must still be read at the top level and not as part of staging.
  write_file(toml(), minimal_toml("app") + "\n[env.staging]\nvars = { A = \"1\" }\n");
  // The quote, the backslash and the control character cannot stand raw in a TOML basic string, so
  // this name comes back whole only if the writer escapes it.
  const std::string tricky = "we\"ird\\name\ttab\x01";
  ASSERT_TRUE(append_binding(project(), d1_edit({"DB", tricky, "x"})).ok());
  auto config = wrangler::config::WranglerConfig::from_file(toml());
  ASSERT_TRUE(config.ok()) << config.error().display();
  ASSERT_EQ(config->d1_databases.size(), 1u);
  EXPECT_EQ(config->d1_databases[0].database_name, tricky);
}

TEST_F(BindingsTest, NamesMustBeJavaScriptIdentifiers) {
  write_file(toml(), minimal_toml("app"));
  const std::string before = read_file(toml());
  struct Case {
    std::string name;
    std::string reason;
  };
  const std::string chars = "must hold only letters, digits, '_' and '$' (a JavaScript identifier)";
  // The rule is narrower than JavaScript's own: an é is refused although the language allows it.
  // Reserved words are compared whole, so "class" fails here while "classes" passes below.
  const std::vector<Case> cases = {
      {"", "must not be empty"},
      {"1DB", "must start with a letter, '_' or '$'"},
      {"-DB", "must start with a letter, '_' or '$'"},
      {"MY DB", chars},
      {"MY-DB", chars},
      {"we\"ird", chars},
      {"caf\xc3\xa9", chars},
      {"class", "must not be a JavaScript reserved word"},
  };
  for (const Case& c : cases) {
    auto outcome = add_binding(project(), kv_edit({c.name, "1"}), supervisor_.ops(), db_);
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error().display(), "Invalid value for binding: " + c.reason) << c.name;
  }
  EXPECT_EQ(read_file(toml()), before);
  // The name is checked before the server is stopped, so a refused name does not interrupt a
  // running session.
  EXPECT_TRUE(supervisor_.calls.empty());
  // The five names go into the same file one after another, so they must differ; a repeated one
  // would be refused as a duplicate.
  for (const char* name : {"DB", "_private", "$cache", "Files2", "classes"})
    EXPECT_TRUE(append_binding(project(), kv_edit({name, "1"})).ok()) << name;
}

TEST_F(BindingsTest, BlockKeepsTheFilesLineEnd) {
  // With CRLF input the separator and the breaks inside the block must be CRLF as well, or the
  // file would end up with mixed line ends.
  const std::string before = "name = \"app\"\r\nmain = \"src/index.js\"\r\n";
  write_file(toml(), before);
  ASSERT_TRUE(append_binding(project(), kv_edit({"KV", "1"})).ok());
  EXPECT_EQ(read_file(toml()),
            before + "\r\n\r\n[[kv_namespaces]]\r\nbinding = \"KV\"\r\nid = \"1\"");
}

TEST_F(BindingsTest, DuplicatesAreFoundByParsedName) {
  // The existing entry is written `binding='DB'`, which a text search for `binding = "DB"` would
  // miss, while the commented line would match such a search wrongly.
  write_file(toml(), minimal_toml("app") +
                         "\n[[kv_namespaces]]\nbinding='DB'\nid = \"1\"\n# binding = \"OTHER\"\n");
  const std::string before = read_file(toml());
  auto dup = append_binding(project(), d1_edit({"DB", "n", "i"}));
  ASSERT_FALSE(dup.ok());
  // Names clash across kinds: a KV entry blocks a D1 binding, and the message names the kind that
  // was asked for, not the one found.
  EXPECT_EQ(dup.error().display(), "Binding already exists: D1 'DB'");
  EXPECT_EQ(read_file(toml()), before);
  // A name only in a comment is no binding.
  EXPECT_TRUE(append_binding(project(), r2_edit({"OTHER", "b"})).ok());
}

TEST_F(BindingsTest, BrokenFilesAreRefusedUnchanged) {
  struct Case {
    std::string text;
    std::string prefix;
  };
  // Builds a dotted key of 40000 parts, a.a.a and so on, as a single table header.
  std::string deep_header = "a";
  for (int i = 1; i < 40000; ++i)
    deep_header += ".a";
  // The first case has an unclosed string and fails to parse as it stands. The second is valid
  // TOML, but a fixed array cannot be extended by a [[d1_databases]] block, so the failure comes
  // at the write step and carries the other prefix.
  const std::vector<Case> cases = {
      {"name = \"app\nmain = 1\n", "Failed to parse wrangler.toml: "},
      {"name = \"app\"\nd1_databases = []\n", "Failed to write configuration: "},
      // Deep enough to overflow the parser's stack, were it let through.
      {"name = \"app\"\n[" + deep_header + "]\n", "Failed to parse wrangler.toml: "},
  };
  for (const Case& c : cases) {
    write_file(toml(), c.text);
    auto outcome = add_binding(project(), d1_edit({"DB", "n", "i"}), supervisor_.ops(), db_);
    ASSERT_FALSE(outcome.ok()) << c.text;
    // rfind with position 0 can match at the very start only, which makes this a prefix test.
    EXPECT_EQ(outcome.error().display().rfind(c.prefix, 0), 0u) << outcome.error().display();
    EXPECT_EQ(read_file(toml()), c.text);
  }
  EXPECT_TRUE(supervisor_.calls.empty());
}

// A project with just a wrangler.json fails on the missing wrangler.toml; no TOML file is made up
// for it and the JSON stays as it was.
TEST_F(BindingsTest, OnlyWranglerTomlIsEdited) {
  write_file(work_ / "wrangler.json", "{\"name\":\"app\"}");
  auto outcome = add_binding(project(), kv_edit({"KV", "1"}), supervisor_.ops(), db_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(), "Failed to read configuration: " + toml().string() +
                                           ": No such file or directory (os error 2)");
  EXPECT_EQ(read_file(work_ / "wrangler.json"), "{\"name\":\"app\"}");
  EXPECT_TRUE(supervisor_.calls.empty());
}

TEST_F(BindingsTest, StoppedServerIsStartedManagedWithStoredArgs) {
  write_file(toml(), minimal_toml("app"));
  {
    // The inner block releases the lock before add_binding runs, since that call needs the same
    // database for the stored arguments.
    auto guard = db_->lock();
    ASSERT_TRUE((*guard)->set_setting(database::extra_args_key(project()), "--port 9001").ok());
  }
  ASSERT_TRUE(add_binding(project(), kv_edit({"KV", "1"}), supervisor_.ops(), db_).ok());
  // The stop is still called when nothing runs, because its answer tells whether there was a
  // server. An empty answer leads to a start in "managed" mode.
  EXPECT_EQ(supervisor_.calls,
            (std::vector<std::string>{"stop " + project(),
                                      "start " + project() + " managed --port 9001"}));
}

TEST_F(BindingsTest, RunningServerRestartsWithModeAndStoredArgs) {
  write_file(toml(), minimal_toml("app"));
  {
    auto guard = db_->lock();
    ASSERT_TRUE((*guard)->set_setting(database::extra_args_key(project()), "--port 9000").ok());
  }
  // The mode that the stop reports must be handed on to the start, or a "connect" session would
  // come back as "managed".
  supervisor_.running_mode = "connect";
  ASSERT_TRUE(add_binding(project(), kv_edit({"KV", "1"}), supervisor_.ops(), db_).ok());
  EXPECT_EQ(supervisor_.calls,
            (std::vector<std::string>{"stop " + project(),
                                      "start " + project() + " connect --port 9000"}));
}

TEST_F(BindingsTest, FailedStartIsReturnedAndBlockStays) {
  write_file(toml(), minimal_toml("app"));
  supervisor_.running_mode = "managed";
  supervisor_.start_error = TollError::custom("Failed to start wrangler: no wrangler");
  auto outcome = add_binding(project(), kv_edit({"KV", "1"}), supervisor_.ops(), db_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(), "Failed to start wrangler: no wrangler");
  // The file is written before the restart, and a failed start does not roll it back, so the
  // caller sees an error although the binding is in place.
  EXPECT_NE(read_file(toml()).find("[[kv_namespaces]]"), std::string::npos);
  EXPECT_EQ(supervisor_.calls.back(), "start " + project() + " managed <none>");
}

TEST(BindingArgs, RecordReadingThroughTheDispatcher) {
  utils::WorkerPool pool(1);
  // An empty state is enough because these calls fail while their arguments are read, before a
  // handler could need a database or a manager.
  Dispatcher dispatcher(ManagedState{}, pool);
  struct Case {
    nlohmann::json binding;
    std::string text;
  };
  // An array is taken as the fields in order, so two elements are reported as a wrong length
  // rather than a wrong type. The long string has 1048576 characters, of which the message quotes
  // 200 and then an ellipsis.
  const std::vector<Case> cases = {
      {{{"binding", "DB"}, {"database_name", "n"}}, "missing field `database_id`"},
      {{{"binding", 5}, {"database_name", "n"}, {"database_id", "i"}},
       "invalid type: integer `5`, expected a string"},
      {nlohmann::json::array({"DB", "n"}),
       "invalid length 2, expected struct D1BindingInput with 3 elements"},
      {"DB", "invalid type: string \"DB\", expected struct D1BindingInput"},
      // Long input is quoted only in part.
      {std::string(1 << 20, 'x'),
       "invalid type: string \"" + std::string(200, 'x') + "…\", expected struct D1BindingInput"},
  };
  for (const Case& c : cases) {
    std::promise<CommandReply> reply;
    ASSERT_TRUE(dispatcher.dispatch_command(
        {"add_d1_binding",
         {nlohmann::json{{"projectPath", "/nowhere"}, {"binding", c.binding}}},
         [&](CommandReply r) { reply.set_value(std::move(r)); }}));
    // The reply may be set from the pool's thread; get() blocks until it is there.
    const CommandReply r = reply.get_future().get();
    EXPECT_FALSE(r.ok);
    // An error body is itself a JSON string, so it is parsed to remove the quotes and escapes
    // before the comparison.
    const std::string text = nlohmann::json::parse(r.body).get<std::string>();
    EXPECT_EQ(text, "invalid args `binding` for command `add_d1_binding`: " + c.text);
  }
}

}  // namespace
}  // namespace tollbrook::commands::bindings
