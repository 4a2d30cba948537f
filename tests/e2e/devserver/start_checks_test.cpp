// What a start of the real dev server checks and clears first: a .dev.vars
// or main module wrangler could never finish reading, what it writes that
// holds the per-start secret, classes the configuration names that
// the worker does not export, and the copies of a restore killed half-way.

#include "e2e/devserver/harness.hpp"
#include "support/subprocess.hpp"
#include "wrangler/shadow/helpers.hpp"
#include "wrangler/shadow/start_vars.hpp"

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

// wrangler reads .dev.vars through the wrapper folder's link and bundles the
// main module: a file the project's readers refuse, or a pipe the bundler
// would wait on, is refused before wrangler runs, with the user's file named.
TEST_F(StartChecks, FilesWranglerWouldReadAreRefusedAtOnceAsTheReadersRefuseThem) {
  const fs::path dev_vars = project_ / ".dev.vars";
  const fs::path main = project_ / "src/index.ts";
  const fs::path kept_main = project_ / "index.ts.kept";
  fs::rename(main, kept_main);
  const fs::path system_file = "/sys/devices/system/cpu/online";
  ASSERT_TRUE(fs::is_regular_file(system_file));
  const struct {
    const char* name;
    std::function<void()> make;
    fs::path file;
    std::string says;
    bool same_as_reader;
  } cases[] = {
      {".dev.vars of 4 GiB",
       [&] {
         std::ofstream(dev_vars) << "A=1\n";
         fs::resize_file(dev_vars, std::uintmax_t{4} << 30);
       },
       dev_vars, "file is larger than 4194304 bytes", true},
      {".dev.vars linked to the process's environment",
       [&] { fs::create_symlink("/proc/self/environ", dev_vars); }, dev_vars, " leads to /proc/",
       true},
      {".dev.vars linked into /sys", [&] { fs::create_symlink(system_file, dev_vars); }, dev_vars,
       " leads to /sys/", true},
      {"main module a named pipe", [&] { ASSERT_EQ(::mkfifo(main.c_str(), 0600), 0); }, main,
       "is a named pipe, not a regular file", false},
      {"main module linked to the process's environment",
       [&] { fs::create_symlink("/proc/self/environ", main); }, main, " leads to /proc/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dev_vars);
    fs::remove(main);
    fs::copy_file(kept_main, main);
    if (c.file == main)
      fs::remove(main);
    c.make();
    const auto began = std::chrono::steady_clock::now();
    const Reply reply = start();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(reply.ok) << reply.text();
    const std::string head = "Failed to read configuration: " + c.file.string() + ": ";
    EXPECT_EQ(reply.text().rfind(head, 0), 0u) << reply.text();
    EXPECT_NE(reply.text().find(c.says), std::string::npos) << reply.text();
    EXPECT_EQ(reply.text().find(".tollbrook"), std::string::npos) << reply.text();
    if (c.same_as_reader)
      EXPECT_EQ(call("get_env_variables").text(), reply.text());
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_FALSE(running());
  }
  fs::remove(dev_vars);
  fs::remove(main);
  fs::rename(kept_main, main);
  const Reply reply = start();
  EXPECT_TRUE(reply.ok) << reply.text();
}

// Every file that holds the text, under `folder`, as `argv` finds it.
std::vector<std::string> files_holding(const std::string& text, const fs::path& folder,
                                       std::vector<std::string> argv = {}) {
  for (std::string part : {"/usr/bin/grep", "-rlsF", "--", text.c_str(), folder.c_str()})
    argv.push_back(std::move(part));
  std::vector<std::string> found;
  std::istringstream lines(Subprocess(argv, {}).wait().out);
  for (std::string line; std::getline(lines, line);)
    found.push_back(line);
  return found;
}

// A debugger on the dev server's inspector for a moment, as a DevTools
// window would be; exit status 0 once it was connected.
int attach_debugger(std::uint16_t port) {
  const std::string script =
      "const ws = new (require('ws'))('ws://127.0.0.1:" + std::to_string(port) +
      "/ws');"
      "ws.on('open', () => setTimeout(() => process.exit(0), 2000));"
      "ws.on('error', (e) => { console.error(String(e)); process.exit(1); });";
  return Subprocess({"/usr/bin/env", "node", "-e", script},
                    {"NODE_PATH=" + (source_dir() / "tests/e2e/node_modules").string()})
      .wait()
      .exit_status;
}

// With a debugger attached, wrangler logs each request the wrapper made,
// headers and the secret included. Another local user, in a home others may
// enter as most are, finds the secret in no file a start leaves.
TEST_F(StartChecks, AnotherUserFindsThePerStartSecretInNoFileAStartWrites) {
  ASSERT_EQ(::getuid(), 0u) << "the test must run as root to act as another user";
  ASSERT_TRUE(fs::exists("/usr/bin/setpriv"));
  const fs::path root = DevServerWorld::get().root();
  for (const fs::path& folder : {root, root / "home", root / "home/.config"})
    fs::permissions(folder, fs::perms(0755));
  const std::uint16_t inspector = free_port();
  const Reply started =
      call("start_wrangler", {{"extraArgs", "--port " + std::to_string(free_port()) +
                                                " --inspector-port " + std::to_string(inspector)}});
  ASSERT_TRUE(started.ok) << started.text();
  const auto shadow_dir = *wrangler::shadow::get_tollbrook_data_dir() / "projects" /
                          wrangler::shadow::get_project_hash(project_);
  const auto vars = wrangler::shadow::read_start_vars(shadow_dir);
  ASSERT_TRUE(vars.has_value());
  ASSERT_TRUE(call("trigger_cron", {{"cron", "*/5 * * * *"}}).ok);
  ASSERT_EQ(attach_debugger(inspector), 0);
  ASSERT_TRUE(eventually([&] {
    for (const auto& file : files_holding("X-Tollbrook-Secret", root))
      if (fs::path(file).extension() == ".log" && !files_holding(vars->secret, file).empty())
        return true;
    return false;
  })) << "wrangler logged no request with the secret";
  EXPECT_EQ(
      files_holding(vars->secret, root,
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}),
      std::vector<std::string>{});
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
