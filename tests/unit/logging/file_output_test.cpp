/*
 * Installs one logging pipeline that writes to a temporary directory and judges it by reading the
 * files back. The tests share that directory, so entries of earlier tests can still be there:
 * lookups go by message text, and checks that something is absent cover the earlier output too.
 * The readers flush before they open the files. The last two tests send a command through a
 * Dispatcher, wait on a promise for its reply, and then search the log for what the command's
 * arguments left in its span.
 */
#include "commands/dispatcher.hpp"
#include "commands/replay.hpp"
#include "logging/log.hpp"
#include "logging/pipeline.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

namespace tollbrook::logging {
namespace {

using nlohmann::ordered_json;

// One pipeline per process: installed once for every test of this binary.
class FileOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    std::string error;
    // Targets that begin with "tollbrook" pass from debug upward and others from warn upward; the
    // filter test below depends on this split.
    PipelineConfig config{*Filter::parse("tollbrook=debug,warn"), false, false, dir_->path()};
    ASSERT_EQ(install(config, error), InstallOutcome::Installed) << error;
  }

  // A line that is not valid JSON makes parse throw, so each test that calls this also checks that
  // the files hold one JSON object per line.
  static std::vector<ordered_json> lines() {
    flush();
    std::vector<ordered_json> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line))
        out.push_back(ordered_json::parse(line));
    }
    return out;
  }

  // Everything written so far, as one text.
  static std::string written() {
    // Without the flush, entries logged just before the call might not be in the files yet.
    flush();
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
      std::ifstream in(entry.path());
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  // Returns the first match as a pointer into `all`, so the caller must keep that vector alive
  // while using it. The const operator[] needs its key to exist, so each line has to carry
  // fields.message.
  static const ordered_json* find_message(const std::vector<ordered_json>& all,
                                          const std::string& message) {
    for (const auto& line : all) {
      if (line["fields"]["message"] == message)
        return &line;
    }
    return nullptr;
  }

  static testing::TempDir* dir_;
};

testing::TempDir* FileOutputTest::dir_ = nullptr;

TEST_F(FileOutputTest, SecondInstallChangesNothing) {
  std::string error;
  // Had this "off" filter replaced the first one, the debug check below would fail.
  PipelineConfig other{*Filter::parse("off"), false, false, std::nullopt};
  EXPECT_EQ(install(other, error), InstallOutcome::AlreadyInstalled);
  EXPECT_TRUE(enabled(Level::Debug, "tollbrook_lib::x"));
}

TEST_F(FileOutputTest, EventInsideSpansAndTheCloseLine) {
  {
    // The inner block ends both spans before the files are read; the event is logged while both
    // are still open.
    Span outer(Level::Info, "tollbrook_lib::commands::kv", "kv_list",
               {{"project_path", "/a/app"}, {"namespace", "CACHE"}});
    Span inner(Level::Info, "tollbrook_lib::services::context", "new");
    TB_INFO("tollbrook_lib::services::context", "Got service port for project", {"port", 8787});
  }
  const auto all = lines();
  const ordered_json* event = find_message(all, "Got service port for project");
  ASSERT_NE(event, nullptr);
  // ordered_json keeps the keys as they stand in the text, so this comparison checks their order
  // as well as their presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : event->items())
    keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"timestamp", "level", "fields", "target", "span", "spans"}));
  EXPECT_EQ((*event)["level"], "INFO");
  EXPECT_EQ((*event)["fields"]["port"], 8787);
  EXPECT_EQ((*event)["target"], "tollbrook_lib::services::context");
  // "span" is the innermost open span. It was given no fields, so its name is all it holds.
  EXPECT_EQ((*event)["span"], ordered_json::parse(R"({"name":"new"})"));
  // "spans" runs from the outermost span inward, and a span's own fields come before its name.
  EXPECT_EQ(
      (*event)["spans"][0],
      ordered_json::parse(R"({"project_path":"/a/app","namespace":"CACHE","name":"kv_list"})"));
  EXPECT_EQ((*event)["spans"].size(), 2u);
  EXPECT_TRUE((*event)["timestamp"].get<std::string>().ends_with("Z"));

  // This counts close lines in the whole directory, so it expects that no earlier test has closed
  // a logged span. The tests that dispatch commands are declared further down for that reason to
  // hold in the default order.
  int closes = 0;
  for (const auto& line : all) {
    if (line["fields"]["message"] != "close")
      continue;
    ++closes;
    EXPECT_TRUE(line["fields"].contains("time.busy"));
    EXPECT_TRUE(line["fields"].contains("time.idle"));
    EXPECT_TRUE(line.contains("span"));
  }
  EXPECT_EQ(closes, 2);
}

TEST_F(FileOutputTest, FilterAppliesAndFileIsPrivate) {
  // One message on each side of both thresholds: debug against trace for the program's own target,
  // warn against info for a library.
  TB_DEBUG("tollbrook_lib::x", "debug kept");
  TB_TRACE("tollbrook_lib::x", "trace dropped");
  TB_INFO("hyper", "library info dropped");
  TB_WARN("hyper", "library warn kept");
  const auto all = lines();
  EXPECT_NE(find_message(all, "debug kept"), nullptr);
  EXPECT_EQ(find_message(all, "trace dropped"), nullptr);
  EXPECT_EQ(find_message(all, "library info dropped"), nullptr);
  EXPECT_NE(find_message(all, "library warn kept"), nullptr);
  for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    // The mask keeps the permission bits: 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(entry.path().filename().string().rfind("tollbrook.log.", 0), 0u);
  }
}

// Succeeds without using its arguments, since the test is about what the dispatcher logs of them.
Result<Unit> put_secret(std::string, std::string, std::optional<std::string>) {
  return Unit{};
}

TEST_F(FileOutputTest, SecretArgumentsReachSpansOnlyAsLength) {
  // The fields follow the parameter order of put_secret. The value is logged as a length, and the
  // extra arguments as text with the values of their variables replaced.
  static const std::vector<commands::CommandSpec> table = {
      commands::command<&put_secret>("kv_put", commands::Mode::Sync, "tollbrook_lib::commands::kv",
                                     {{"projectPath"},
                                      {"value", commands::SpanField::Length},
                                      {"extraArgs", commands::SpanField::RedactVars}})};
  utils::WorkerPool pool(1);
  commands::Dispatcher dispatcher({}, pool, table);
  std::promise<commands::CommandReply> answer;
  dispatcher.dispatch_command(
      {"kv_put",
       {nlohmann::json{{"projectPath", "/a"},
                       {"value", "hunter2-secret"},
                       {"extraArgs", "--port 9000 --var API_KEY:sk-live-123 --var=TOKEN:abc"}},
        false},
       [&](commands::CommandReply r) { answer.set_value(r); }});
  // The callback holds `answer` by reference, so the test has to wait for the reply before that
  // promise goes out of scope.
  ASSERT_TRUE(answer.get_future().get().ok);
  TB_INFO("tollbrook_lib::x", "after secret");
  const std::string text = written();
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("sk-live-123"), std::string::npos);
  // The token value ends the extraArgs string, so a leak would show it right before the closing
  // quote; a bare "abc" could turn up elsewhere by chance.
  EXPECT_EQ(text.find("abc\""), std::string::npos);
  // "hunter2-secret" has 14 characters: 7 for "hunter2", 1 for the dash and 6 for "secret".
  EXPECT_NE(text.find(R"("value_len":14)"), std::string::npos);
  // Both spellings, "--var K:V" and "--var=K:V", keep the key and lose the value, while "--port
  // 9000" stays as it was.
  EXPECT_NE(text.find("--port 9000 --var API_KEY:[redacted] --var=TOKEN:[redacted]"),
            std::string::npos);
}

Result<Unit> replay_stub(std::string, commands::replay::ReplayRequestPayload) {
  return Unit{};
}

// A recorded request's headers and body can hold credentials: its span keeps
// only the method and the path.
TEST_F(FileOutputTest, ReplayedRequestsReachSpansAsMethodAndPathOnly) {
  static const std::vector<commands::CommandSpec> table = {commands::command<&replay_stub>(
      "replay_request", commands::Mode::Sync, "tollbrook_lib::commands::replay",
      {{"projectPath"}, {"payload", commands::SpanField::RequestLine}})};
  utils::WorkerPool pool(1);
  commands::Dispatcher dispatcher({}, pool, table);
  std::promise<commands::CommandReply> answer;
  dispatcher.dispatch_command(
      {"replay_request",
       {nlohmann::json{{"projectPath", "/a"},
                       {"payload",
                        {{"method", "POST"},
                         {"path", "/login"},
                         {"headers", {{"Authorization", "Bearer tok-123"}, {"Cookie", "sid=c00k"}}},
                         {"body", "password=pw-456"}}}},
        false},
       [&](commands::CommandReply r) { answer.set_value(r); }});
  ASSERT_TRUE(answer.get_future().get().ok);
  const std::string text = written();
  // One fragment each from the Authorization header, the cookie and the body.
  for (const char* secret : {"tok-123", "c00k", "pw-456"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // The closing brace right after the path shows that no further key of the payload was written.
  EXPECT_NE(text.find(R"("payload":{"method":"POST","path":"/login"})"), std::string::npos) << text;
}

}  // namespace
}  // namespace tollbrook::logging
