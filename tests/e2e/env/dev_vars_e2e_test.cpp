// What the app writes to .dev.vars and shows from it is what a real
// `wrangler dev` worker gets in `env`: a table of values is written through
// the commands, hand-written lines are added, and a worker echoes its env.

#include "commands/env.hpp"
#include "support/child_process.hpp"
#include "support/component.hpp"
#include "support/free_port.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"
#include "utils/http_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace tollbrook::commands::env {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

fs::path wrangler() {
  return fs::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/node_modules/.bin/wrangler";
}

// The worker's env (strings only) as JSON, or the reason there is none.
std::optional<nlohmann::json> echoed_env(const fs::path& project, std::string& error) {
  TempDir temp;
  const auto home = temp / "home";
  for (const char* dir : {".config", ".local/share", ".cache", ".local/state"})
    fs::create_directories(home / dir);
  const auto env = testing::environment_with(
      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
       "XDG_DATA_HOME=" + (home / ".local/share").string(),
       "XDG_CACHE_HOME=" + (home / ".cache").string(),
       "XDG_STATE_HOME=" + (home / ".local/state").string(), "WRANGLER_SEND_METRICS=false",
       "NO_COLOR=1"},
      {"HOME=", "XDG_", "CLOUDFLARE_"});
  const std::uint16_t port = testing::free_port();
  const fs::path log = temp / "wrangler.log";
  testing::GroupProcess process({wrangler().string(), "dev", "--port", std::to_string(port), "--ip",
                                 "127.0.0.1", "--inspector-port", "0", "--persist-to",
                                 (temp / "state").string(), "--show-interactive-dev-session=false"},
                                env, log, project);
  const utils::http::Client http({std::chrono::seconds(5), std::chrono::seconds(1)});
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  for (int attempt = 0; attempt < 480 && process.started() && !process.exited(); ++attempt) {
    auto reply = http.send({"GET", url});
    if (reply && reply->status == 200)
      return nlohmann::json::parse(reply->body);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::ifstream in(log);
  error = "wrangler dev gave no answer:\n" +
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return std::nullopt;
}

TEST(DevVarsInRealWrangler, WorkerGetsWhatTheAppWroteAndShows) {
  if (!fs::exists(wrangler()))
    TB_COMPONENT_MISSING("wrangler is not installed at " << wrangler()
                                                         << ": run \"npm ci\" in tests/e2e");
  TempDir project;
  write_file(project / "wrangler.toml",
             "name = \"echo\"\nmain = \"index.js\"\ncompatibility_date = \"2025-04-01\"\n");
  write_file(project / "index.js",
             "export default { fetch(request, env) {\n"
             "  const out = {};\n"
             "  for (const [k, v] of Object.entries(env)) if (typeof v === 'string') out[k] = v;\n"
             "  return Response.json(out);\n"
             "} };\n");
  // Lines as people write them by hand, read the way wrangler reads them.
  write_file(project / ".dev.vars",
             "# hand-written\r\n"
             "export EXPORTED=value\r\n"
             "COMMENTED=kept # dropped\r\n"
             "  SPACED  =  \" inner \"  \r\n"
             "ESCAPED=\"say \\\"hi\\\"\"\r\n"
             "COLON: yes\r\n");

  const std::vector<std::pair<std::string, std::string>> written = {
      {"PLAIN", "plain"},
      {"EMPTY", ""},
      {"SPACES", "  both ends  "},
      {"QUOTES", "she said \"hi\" and 'bye'"},
      {"DOUBLE", "a\"b"},
      {"SINGLE", "it's"},
      {"BACKTICK", "`tick`"},
      {"HASH", "a#b # c"},
      {"LINES", "line1\nline2\r\nline3"},
      {"LONE_CR", "a\rb"},
      {"LITERAL_ESCAPES", "C:\\new\\root"},
      {"JSON", "{\n  \"private_key\": \"-----BEGIN-----\\nMII\"\n}"},
      {"BACKSLASH_END", "end\\"},
      {"DOLLAR", "$HOME ${PATH}"},
      {"UNICODE", "caf\xc3\xa9 \xe2\x80\xa8 'x'"},
      {"LEADING_QUOTE", "'quoted'"},
      {"EQUALS", "a=b=c"},
  };
  for (const auto& [key, value] : written) {
    auto outcome = add_env_variable(project.path().string(), key, value, false);
    ASSERT_TRUE(outcome.ok()) << key << ": " << outcome.error().display();
  }
  // An update keeps the `export` prefix.
  ASSERT_TRUE(update_env_variable(project.path().string(), "EXPORTED", "new value", false).ok());

  const auto shown = get_env_variables(project.path().string());
  ASSERT_TRUE(shown.ok());
  nlohmann::json expected = nlohmann::json::object();
  for (const EnvVariable& v : shown->variables)
    expected[v.key] = v.value;
  for (const auto& [key, value] : written)
    EXPECT_EQ(expected.value(key, "<missing>"), value) << key;
  EXPECT_EQ(expected.value("EXPORTED", ""), "new value");
  EXPECT_EQ(expected.value("COMMENTED", ""), "kept");
  EXPECT_EQ(expected.value("SPACED", ""), " inner ");
  EXPECT_EQ(expected.value("ESCAPED", ""), "say \\\"hi\\\"");
  EXPECT_EQ(expected.value("COLON", ""), "yes");

  std::string error;
  const auto echoed = echoed_env(project.path(), error);
  ASSERT_TRUE(echoed) << error;
  EXPECT_EQ(*echoed, expected) << testing::read_file(project / ".dev.vars");
}

}  // namespace
}  // namespace tollbrook::commands::env
