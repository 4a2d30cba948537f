// The tunnel manager and the tunnel commands with a stand-in cloudflared
// (tests/fixtures/fake-cloudflared): the real one cannot reach its network
// here and is not packaged. The stand-in prints what the real one prints on
// standard error, and opens a loopback door that forwards with Cloudflare's
// headers; it builds no tunnel.

#include "process/child.hpp"
#include "process/proc.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"
#include "support/wait_until.hpp"
#include "tunnel/output.hpp"
#include "tunnel/process.hpp"
#include "tunnel/records.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tollbrook::tunnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

const fs::path kStandIn = fs::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/fake-cloudflared";

using testing::wait_until;

bool alive(pid_t pid) {
  const auto stat = process::proc::stat(pid);
  return stat && stat->state != 'Z';
}

// Processes whose parent is this test program, zombies included.
std::vector<pid_t> our_children() {
  std::vector<pid_t> out;
  for (pid_t pid : process::proc::all_pids()) {
    const auto stat = process::proc::stat(pid);
    if (stat && stat->ppid == ::getpid())
      out.push_back(pid);
  }
  return out;
}

Json recorded(const fs::path& dir, pid_t pid) {
  const fs::path file = dir / (std::to_string(pid) + ".json");
  if (!wait_until([&] { return fs::exists(file) && fs::file_size(file) > 0; }, 10s))
    return nullptr;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The stand-in names its interpreter through env, so for a moment after the
// spawn the child runs env. A copy naming node directly runs node from its
// first instant, as a real cloudflared runs itself from the start, so the
// executable a start records is the one the child keeps.
fs::path direct_stand_in(const fs::path& dir) {
  fs::path node;
  std::stringstream search(std::getenv("PATH"));
  for (std::string entry; node.empty() && std::getline(search, entry, ':');) {
    if (!entry.empty() && ::access((fs::path(entry) / "node").c_str(), X_OK) == 0)
      node = fs::canonical(fs::path(entry) / "node");
  }
  const std::string script = testing::read_file(kStandIn / "cloudflared");
  const fs::path copy = dir / "cloudflared";
  testing::write_file(copy, "#!" + node.string() + script.substr(script.find('\n')));
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH");
    stand_in_ = direct_stand_in(bin_.path());
    ::setenv("PATH", (bin_.path().string() + ":" + saved_path_).c_str(), 1);
    ::setenv("FAKE_CLOUDFLARED_RECORD_DIR", records_dir_.path().c_str(), 1);
    ::unsetenv("FAKE_CLOUDFLARED_MODE");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("FAKE_CLOUDFLARED_RECORD_DIR");
    ::unsetenv("FAKE_CLOUDFLARED_MODE");
  }
  pid_t pid_of(const std::string& project) {
    for (const auto& r : TunnelRecords(records_file()).load()) {
      if (r.project_path == project)
        return r.id.pid;
    }
    return -1;
  }
  fs::path records_file() const { return data_.path() / "tunnels.json"; }

  testing::TempDir data_;
  testing::TempDir records_dir_;
  testing::TempDir bin_;
  fs::path stand_in_;
  std::string saved_path_;
};

TEST(TunnelOutput, AddressAndErrorLines) {
  const std::pair<const char*, const char*> lines[] = {
      {"INF |  https://quiet-orbit-12.trycloudflare.com   |",
       "https://quiet-orbit-12.trycloudflare.com"},
      {"a https://x.trycloudflare.com b https://y.trycloudflare.com",
       "https://x.trycloudflare.com"},
      {"https://-bad.trycloudflare.com https://ok.trycloudflare.com",
       "https://ok.trycloudflare.com"},
      {"http://plain.trycloudflare.com", ""},
      {"https://a.b.trycloudflare.com", ""},
      {"https://api.trycloudflare.com/tunnel", "https://api.trycloudflare.com"},
      {"https://sub.example.com", ""},
  };
  for (const auto& [line, url] : lines)
    EXPECT_EQ(find_tunnel_url(line).value_or(""), url) << line;
  EXPECT_TRUE(is_error_line("2024 ERR Failed to serve"));
  EXPECT_TRUE(is_error_line("dial failed"));
  EXPECT_FALSE(is_error_line("INF Registered tunnel connection"));
  // A long line is scanned without trouble.
  EXPECT_FALSE(find_tunnel_url("https://" + std::string(60000, 'a')).has_value());
}

TEST(TunnelOutput, LocalUrl) {
  struct Case {
    std::optional<std::string> ip, protocol;
    const char* url;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "http://localhost:8787"},
      {"0.0.0.0", "https", "https://localhost:8787"},
      {"::", std::nullopt, "http://localhost:8787"},
      {"127.0.0.1", "HTTPS", "HTTPS://127.0.0.1:8787"},
      {"::1", "http", "http://[::1]:8787"},
      {"[::1]", std::nullopt, "http://[::1]:8787"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(local_url(8787, c.ip, c.protocol), c.url) << c.url;
}

TEST_F(TunnelTest, StartFindsAddressThenStops) {
  TunnelManager manager(records_file());
  auto started = manager.start("/p/app", 8787, "0.0.0.0", "https");
  ASSERT_TRUE(started.ok()) << started.error().display();
  EXPECT_EQ(*started, (TunnelStatus{true, std::nullopt, 8787, std::nullopt}));
  const pid_t pid = pid_of("/p/app");
  ASSERT_GT(pid, 1);
  const Json seen = recorded(records_dir_.path(), pid);
  EXPECT_EQ(seen["argv"],
            Json::array({"tunnel", "--url", "https://localhost:8787", "--no-tls-verify"}));

  // The address shows once the connection is registered.
  ASSERT_TRUE(wait_until([&] { return manager.status("/p/app").public_url.has_value(); }));
  const TunnelStatus connected = manager.status("/p/app/");
  EXPECT_TRUE(connected.running);
  EXPECT_EQ(connected.public_url, seen["publicUrl"].get<std::string>());
  EXPECT_EQ(connected.local_port, 8787);

  // A second start answers with the first tunnel, whatever port is asked.
  auto again = manager.start("/p/app", 9999, std::nullopt, std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, (TunnelStatus{true, connected.public_url, 8787, std::nullopt}));
  EXPECT_EQ(manager.size(), 1u);

  manager.stop("/p/app");
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(manager.status("/p/app"), TunnelStatus{});
  EXPECT_TRUE(TunnelRecords(records_file()).load().empty());
  manager.stop("/p/never");  // untracked: success, nothing signalled
}

TEST_F(TunnelTest, CrashReportedOnceAndStubbornChildKilled) {
  TunnelManager manager(records_file());
  ::setenv("FAKE_CLOUDFLARED_MODE", "crash", 1);
  ASSERT_TRUE(manager.start("/p/crash", 8000, std::nullopt, std::nullopt).ok());
  TunnelStatus seen;
  ASSERT_TRUE(wait_until([&] {
    seen = manager.status("/p/crash");
    return !seen.running;
  }));
  EXPECT_EQ(seen, (TunnelStatus{false, std::nullopt, std::nullopt,
                                "Tunnel exited with status: 256 (exit code 1)"}));
  EXPECT_EQ(manager.status("/p/crash"), TunnelStatus{});

  ::setenv("FAKE_CLOUDFLARED_MODE", "stubborn", 1);
  ASSERT_TRUE(manager.start("/p/stubborn", 8001, std::nullopt, std::nullopt).ok());
  const pid_t pid = pid_of("/p/stubborn");
  ASSERT_FALSE(recorded(records_dir_.path(), pid).is_null());
  manager.stop("/p/stubborn");
  EXPECT_FALSE(alive(pid));
}

TEST_F(TunnelTest, ExitStopsAllAndTwentyInARowLeaveNoChild) {
  std::vector<pid_t> pids;
  {
    TunnelManager manager(records_file());
    for (int i = 0; i < 20; ++i) {
      const std::string project = "/p/" + std::to_string(i);
      ASSERT_TRUE(manager.start(project, 8000 + i, std::nullopt, std::nullopt).ok());
      pids.push_back(pid_of(project));
      manager.stop(project);
    }
    EXPECT_TRUE(our_children().empty());
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(manager.start("/q/" + std::to_string(i), 7000, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(our_children().size(), 3u);
  }  // what the exit clean-up does: the manager goes, every tunnel with it
  EXPECT_TRUE(our_children().empty());
  for (pid_t pid : pids)
    EXPECT_FALSE(alive(pid));
}

// A run that ended without stopping its tunnels: only a recorded child that
// is still the same process running the same executable is stopped. Other
// cloudflared processes, a recorded pid that now names another process or
// runs another program, and records that name no executable are left alone.
TEST_F(TunnelTest, LeftoversOfAnEarlierRunAreTheRecordedChildrenOnly) {
  const auto spawn = [](std::string program, std::vector<std::string> args) {
    return process::ChildProcess::spawn({std::move(program), std::move(args), std::nullopt, false});
  };
  const std::vector<std::string> tunnel_args = {"tunnel", "--url", "http://localhost:1"};
  auto leftover = spawn(stand_in_.string(), tunnel_args);
  auto stranger = spawn(stand_in_.string(), tunnel_args);
  auto older = spawn(stand_in_.string(), tunnel_args);
  auto sleeper = spawn("/usr/bin/sleep", {"600"});
  auto python = spawn("/usr/bin/python3", {"-c", "import time; time.sleep(600)"});
  ASSERT_TRUE(leftover.ok() && stranger.ok() && older.ok() && sleeper.ok() && python.ok());
  const auto cloudflared = process::proc::executable(leftover->pid());
  ASSERT_TRUE(cloudflared);
  auto self = process::proc::identify(::getpid());
  ASSERT_TRUE(self);
  self->start_time += 1;  // our pid, but not the process recorded

  const struct {
    const char* name;
    pid_t pid;
    std::string executable;
    bool stopped;
  } listed[] = {
      {"the recorded child", leftover->pid(), *cloudflared, true},
      {"sleep listed as the recorded cloudflared", sleeper->pid(), *cloudflared, false},
      {"python3 listed as the recorded cloudflared", python->pid(), *cloudflared, false},
      {"a record that names no executable", older->pid(), "", false},
  };
  TunnelRecords records(records_file());
  for (const auto& entry : listed)
    records.add({*process::proc::identify(entry.pid), entry.name, entry.executable});
  records.add({*self, "/reused", *process::proc::executable(::getpid())});

  TunnelManager manager(records_file());
  ASSERT_TRUE(manager.start("/p/new", 8787, std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(wait_until([&] { return leftover->try_wait().state == process::WaitState::Exited; }));
  for (const auto& entry : listed)
    EXPECT_EQ(!alive(entry.pid), entry.stopped) << entry.name;
  EXPECT_TRUE(alive(stranger->pid()));
  const auto left = records.load();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].project_path, "/p/new");
  // The start recorded what its child runs.
  EXPECT_EQ(left[0].executable, process::proc::executable(left[0].id.pid).value_or("none"));
  EXPECT_EQ(left[0].executable, *cloudflared);

  // The cleanup runs only while no tunnel is tracked.
  auto later = spawn(stand_in_.string(), tunnel_args);
  ASSERT_TRUE(later.ok());
  records.add({*process::proc::identify(later->pid()), "/elsewhere", *cloudflared});
  ASSERT_TRUE(manager.start("/p/second", 8788, std::nullopt, std::nullopt).ok());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(alive(later->pid()));
}

// Records written before executables were kept still load; an older file
// without the member reads as naming none.
TEST_F(TunnelTest, RecordsKeepTheExecutable) {
  TunnelRecords records(records_file());
  records.add({{4242, 77}, "/p", "/usr/bin/cloudflared"});
  auto loaded = records.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].executable, "/usr/bin/cloudflared");
  testing::write_file(records_file(), R"([{"pid":4242,"start_time":77,"project":"/p"}])");
  loaded = records.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].executable, "");
  EXPECT_FALSE(loaded[0].still_running());
}

TEST_F(TunnelTest, Commands) {
  commands::ManagedState state;
  state.process_manager = wrangler::create_process_manager();
  state.tunnel_manager = make_shared_state<TunnelManager>(records_file());
  testing::CommandRunner runner(state);
  const Json none =
      Json::parse(R"({"running":false,"public_url":null,"local_port":null,"error":null})");

  EXPECT_EQ(runner.call("check_cloudflared_installed", Json::object()).value, true);
  EXPECT_EQ(runner.call("get_tunnel_status", {{"projectPath", "/p/a"}}).value, none);
  auto stopped = runner.call("stop_tunnel", {{"projectPath", "/p/a"}});
  EXPECT_TRUE(stopped.ok);
  EXPECT_TRUE(stopped.value.is_null());

  // No dev server, then one that is running but not ready: refused, no child.
  auto refused = runner.call("start_tunnel", {{"projectPath", "/p/a"}});
  EXPECT_EQ(refused.text(), "Wrangler dev server is not running");
  process::SpawnRequest sleeper{"/bin/sleep", {"600"}, std::nullopt, false};
  wrangler::ProjectProcess entry{8790, false};
  auto dev_server = process::ChildProcess::spawn(sleeper);
  ASSERT_TRUE(dev_server.ok());
  entry.handle = process::ProcessHandle::child(std::move(*dev_server));
  (*runner.manager()->lock())->insert("/p/a", std::move(entry));
  EXPECT_EQ(runner.call("start_tunnel", {{"projectPath", "/p/a"}}).text(),
            "Wrangler dev server is not running");
  EXPECT_EQ((*state.tunnel_manager->lock())->size(), 0u);

  (*runner.manager()->lock())->find("/p/a")->ready = true;
  auto started = runner.call("start_tunnel", {{"projectPath", "/p/a"}});
  EXPECT_EQ(started.value,
            Json::parse(R"({"running":true,"public_url":null,"local_port":8790,"error":null})"));
  ASSERT_TRUE(wait_until([&] {
    return runner.call("get_tunnel_status", {{"projectPath", "/p/a"}})
        .value["public_url"]
        .is_string();
  }));

  EXPECT_TRUE(runner.call("stop_tunnel", {{"projectPath", "/p/a"}}).ok);
  EXPECT_EQ(runner.call("get_tunnel_status", {{"projectPath", "/p/a"}}).value, none);
  (*runner.manager()->lock())->remove("/p/a");

  state.tunnel_manager->poison_for_test();
  EXPECT_EQ(runner.call("get_tunnel_status", {{"projectPath", "/p/a"}}).text(),
            "Failed to acquire lock: Failed to acquire tunnel manager lock");

  // Off the search path it is found only in the usual install places.
  ::setenv("PATH", "/nonexistent", 1);
  bool installed = false;
  for (const char* place :
       {"/usr/local/bin/cloudflared", "/opt/homebrew/bin/cloudflared", "/usr/bin/cloudflared"})
    installed = installed || fs::exists(place);
  EXPECT_EQ(runner.call("check_cloudflared_installed", Json::object()).value, installed);
}

}  // namespace
}  // namespace tollbrook::tunnel
