// What a start of the real dev server checks and clears first: a .dev.vars
// wrangler could never finish reading, classes the configuration names that
// the worker does not export, and the copies of a restore killed half-way.

#include "e2e/devserver/harness.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tollbrook::testing {
namespace {

class StartChecks : public ::testing::Test {
 protected:
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    args["projectPath"] = project_.string();
    return harness_.call(name, std::move(args));
  }
  Reply start() {
    return call("start_wrangler", {{"extraArgs", "--port " + std::to_string(free_port())}});
  }
  bool running() { return call("get_wrangler_status").value["running"].get<bool>(); }

  // The copy's wrangler.toml with `from` replaced by `to`.
  void edit_config(const std::string& from, const std::string& to) {
    const fs::path file = project_ / "wrangler.toml";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const auto at = config.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    config.replace(at, from.size(), to);
    std::ofstream(file) << config;
  }

  DevServerHarness harness_;
  fs::path project_ = copy_worker_project(
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
      std::to_string(::getpid()));
};

// wrangler reads .dev.vars through the wrapper folder's link and would wait
// on a named pipe until the health check gave up; the start refuses it at
// once, with the text the project's readers give for it.
TEST_F(StartChecks, ADevVarsThatIsNotARegularFileIsRefusedAtOnceByName) {
  const fs::path dev_vars = project_ / ".dev.vars";
  const fs::path pipe = project_ / "vars.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::function<void()> make;
    std::string text;
  } cases[] = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(dev_vars.c_str(), 0600), 0); },
       "it is a named pipe, not a regular file"},
      {"link to a named pipe", [&] { fs::create_symlink(pipe, dev_vars); },
       "it is a named pipe, not a regular file"},
      {"folder", [&] { fs::create_directory(dev_vars); }, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dev_vars);
    c.make();
    const auto began = std::chrono::steady_clock::now();
    const Reply reply = start();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(reply.ok) << reply.text();
    EXPECT_EQ(reply.text(), "Failed to read configuration: " + dev_vars.string() + ": " + c.text);
    // The same refusal the environment editor gives for the file.
    EXPECT_EQ(call("get_env_variables").text(), reply.text());
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_FALSE(running());
  }
  fs::remove(dev_vars);
  std::ofstream(dev_vars) << "SECRET=fine\n";
  const Reply reply = start();
  EXPECT_TRUE(reply.ok) << reply.text();
}

// Plain `wrangler dev` names such a class; through the wrapper the runtime
// would only fail to extend `undefined`.
TEST_F(StartChecks, AClassTheWorkerDoesNotExportIsNamedInTheStartError) {
  const struct {
    const char* kind;
    std::string from;
    std::string to;
    std::string text;
  } cases[] = {
      {"Durable Object", "{ name = \"COUNTER\", class_name = \"Counter\" },",
       "{ name = \"COUNTER\", class_name = \"Counter\" },\n"
       "  { name = \"MISSING\", class_name = \"NoSuchClass\" },",
       "The worker does not export the Durable Object class NoSuchClass that its "
       "configuration names"},
      {"Workflow", "class_name = \"ProjectFlow\"", "class_name = \"NoSuchFlow\"",
       "The worker does not export the Workflow class NoSuchFlow that its configuration names"},
  };
  const std::string config = [&] {
    std::ifstream in(project_ / "wrangler.toml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::ofstream(project_ / "wrangler.toml") << config;
    edit_config(c.from, c.to);
    const Reply reply = start();
    ASSERT_FALSE(reply.ok) << reply.text();
    EXPECT_NE(reply.text().find(c.text), std::string::npos) << reply.text();
    EXPECT_EQ(reply.text().find("Class extends value undefined"), std::string::npos)
        << reply.text();
    EXPECT_FALSE(running());
  }
}

// A restore builds the new state in .wrangler/.state.restore-XXXXXX; one
// killed half-way leaves it there, as large as the state.
TEST_F(StartChecks, AStartRemovesWhatARestoreKilledHalfWayLeft) {
  const fs::path wrangler_dir = project_ / ".wrangler";
  const fs::path outside = project_ / "outside";
  fs::create_directories(outside / "kept");
  std::ofstream(outside / "kept/file") << "not ours";
  const auto fill = [](const fs::path& folder) {
    fs::create_directories(folder / "v3/d1");
    std::ofstream(folder / "v3/d1/db.sqlite") << "copied state";
  };
  // Leftovers: a half-made copy and the old state set aside.
  const fs::path copy = wrangler_dir / ".state.restore-Ab3xZ9";
  const fs::path old = wrangler_dir / ".state.restore-old";
  fill(copy);
  fill(old);
  fs::create_directory_symlink(outside, copy / "link");
  // Not ours by name, or not a folder: left alone.
  const fs::path others[] = {wrangler_dir / ".state.restore-mine", wrangler_dir / ".state.restore-",
                             wrangler_dir / ".other.restore-Ab3xZ9",
                             wrangler_dir / "state.restore-Ab3xZ9"};
  for (const auto& other : others)
    fill(other);
  const fs::path link = wrangler_dir / ".state.restore-Lk4444";
  fs::create_directory_symlink(outside, link);

  const Reply reply = start();
  ASSERT_TRUE(reply.ok) << reply.text();
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(old));
  for (const auto& other : others)
    EXPECT_TRUE(fs::exists(other / "v3/d1/db.sqlite")) << other;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside / "kept/file")) << "removed through a link";
}

}  // namespace
}  // namespace tollbrook::testing
