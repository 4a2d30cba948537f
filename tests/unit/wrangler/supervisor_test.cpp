/*
 * Drives the real commands for starting, stopping and restarting a dev server against a fake
 * wrangler, and checks the processes, ports, registry entries and console lines they leave. Where
 * a test sets FAKE_WRANGLER_MODE before a start, it picks how the fake server behaves; record(pid)
 * gives back what that process saw, such as its arguments and PATH. The tests let go of the
 * manager's guard before they wait or call a command that takes the manager. Failed and stopped
 * starts are checked for leftovers such as entries or reserved ports. Two cases without the
 * fixture test how the server's PATH is built.
 */
#include "harness.hpp"
#include "process/lines.hpp"
#include "wrangler/console.hpp"
#include "wrangler/executor.hpp"
#include "wrangler/registry.hpp"
#include "wrangler/shadow/start_vars.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace tollbrook::supervisor_test {
namespace {

// The value has to be the element right after the flag, so "--port=80" does not count, and a flag
// given several times is matched on each use. Writing i + 1 < size avoids size - 1, which would
// wrap round for an empty list.
bool has_pair(const nlohmann::json& argv, const std::string& flag, const std::string& value) {
  for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
    if (argv[i] == flag && argv[i + 1] == value)
      return true;
  }
  return false;
}

TEST_F(SupervisorTest, StartIsReadyInItsOwnGroupAndStopCleansUp) {
  const std::uint16_t port = free_port();
  const auto project = make_project("app", port);
  // Parent folders get onto PATH only if they exist, so this one is made before the start.
  fs::create_directories(project.parent_path() / "node_modules/.bin");
  auto started = start(project);
  ASSERT_TRUE(started.ok()) << started.error().display();
  const auto& status = started->status;
  EXPECT_TRUE(status.running);
  EXPECT_TRUE(status.ready);
  EXPECT_EQ(status.port, port);
  EXPECT_FALSE(started->port_conflict.has_value());
  const auto pid = static_cast<pid_t>(*status.pid);

  const auto rec = record(pid);
  EXPECT_EQ(rec["pgid"], pid) << "leader of its own process group";
  EXPECT_EQ(rec["stdin"], "/dev/null");
  // The project's own tools first, then its parents', as npm runs scripts.
  const std::string path = rec["path"].get<std::string>();
  // rfind with position 0 looks at the start alone, so the result 0 means that path begins with
  // these two entries in this order.
  EXPECT_EQ(path.rfind((project / "node_modules/.bin").string() + ":" +
                           (project.parent_path() / "node_modules/.bin").string() + ":",
                       0),
            0u)
      << path;
  EXPECT_TRUE(path.ends_with(":" + wrangler::cached_node_path())) << path;
  EXPECT_TRUE(has_pair(rec["argv"], "--port", std::to_string(port)));
  EXPECT_TRUE(has_pair(rec["argv"], "--var", "__TOLLBROOK_PORT:" + std::to_string(port)));
  // The secret and the nonce reach the worker through the private folder:
  // a command line is readable by every local user.
  const auto vars = wrangler::shadow::read_start_vars(home_ / ".tollbrook/projects/app");
  ASSERT_TRUE(vars.has_value());
  EXPECT_EQ(vars->secret.size(), 64u);
  EXPECT_FALSE(vars->nonce.empty());
  for (const auto& a : rec["argv"]) {
    const auto arg = a.get<std::string>();
    EXPECT_EQ(arg.find(vars->secret), std::string::npos) << arg;
    EXPECT_EQ(arg.find(vars->nonce), std::string::npos) << arg;
    EXPECT_EQ(arg.find("TOLLBROOK_HEALTH_NONCE"), std::string::npos) << arg;
  }
  // Masked to the nine permission bits this is 0600: group and others get nothing.
  EXPECT_EQ(
      fs::status(home_ / ".tollbrook/projects/app/start-vars.json").permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);

  auto tracked = wrangler::registry::load_tracked_processes();
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0].pid, static_cast<std::uint32_t>(pid));
  EXPECT_EQ(tracked[0].port, port);

  // Output is collected while the server runs, so the line can arrive after start has returned.
  // Logs come newest first and front() is the latest line.
  EXPECT_TRUE(wait_until([&] {
    auto logs = wrangler::console::get_console_logs(project.string(), 10);
    return !logs.empty() && logs.front().message.starts_with("Ready on");
  }));

  // Port 1 and connect mode are both asked for and both ignored, since a running project answers
  // with its present status.
  auto again = start(project, "--port 1", "connect");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status.pid, status.pid) << "already running: the running server answers";
  EXPECT_EQ(again->status.mode, wrangler::ProcessMode::Managed);

  ASSERT_TRUE(commands::wrangler::stop_wrangler(project.string(), manager_, watcher_).ok());
  EXPECT_FALSE(pid_alive(pid));
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
  // The port is free right away without polling, so the stop must have waited for the server to be
  // gone.
  EXPECT_TRUE(process::is_port_available(port));
  auto guard = manager_->lock();
  EXPECT_TRUE((*guard)->reserved_ports().empty());
  EXPECT_FALSE((*guard)->status(project.string()).running);
}

TEST_F(SupervisorTest, StopEscalatesAndSweepsTheGroup) {
  ::setenv("FAKE_WRANGLER_MODE", "ignore-term", 1);
  // The first server inherited its mode when it was spawned, so changing the variable for the
  // second start does not affect it.
  const auto stubborn = make_project("stubborn", free_port());
  auto a = start(stubborn);
  ASSERT_TRUE(a.ok()) << a.error().display();
  ::setenv("FAKE_WRANGLER_MODE", "child", 1);
  const auto parent = make_project("parent", free_port());
  auto b = start(parent);
  ASSERT_TRUE(b.ok()) << b.error().display();
  // The fake server records the pid of its child, a process the manager did not start itself and
  // can reach through the group.
  const auto child = record(static_cast<pid_t>(*b->status.pid))["children"][0].get<pid_t>();
  EXPECT_TRUE(pid_alive(child));

  {
    auto guard = manager_->lock();
    (*guard)->stop_all();
  }
  EXPECT_FALSE(pid_alive(static_cast<pid_t>(*a->status.pid))) << "SIGKILL after the grace";
  EXPECT_FALSE(pid_alive(static_cast<pid_t>(*b->status.pid)));
  // Once its parent is dead the child is reaped by whichever process adopts it, at a time the test
  // does not control, so it is polled for.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(child); }));
}

TEST_F(SupervisorTest, OutsideKillIsReportedOnceWithTheEntrysMode) {
  const std::uint16_t port = free_port();
  const auto project = make_project("app", std::nullopt);
  // The free port named here must be ignored: a connect start listens on kConnectModePort and
  // hands on no extra arguments.
  auto started = start(project, "--port=" + std::to_string(port), "connect");
  ASSERT_TRUE(started.ok()) << started.error().display();
  EXPECT_EQ(started->status.port,
            wrangler::kConnectModePort == port ? port : wrangler::kConnectModePort)
      << "connect mode passes no extra arguments";
  EXPECT_EQ(started->status.mode, wrangler::ProcessMode::Connect);
  const auto pid = static_cast<pid_t>(*started->status.pid);
  ::kill(-pid, SIGKILL);

  wrangler::WranglerStatus first;
  // status() reports the death a single time and forgets the entry with it, so the answer that
  // ends the loop has to be kept in first. The guard is taken anew for each poll, which leaves the
  // manager free in between.
  ASSERT_TRUE(wait_until([&] {
    auto guard = manager_->lock();
    first = (*guard)->status(project.string());
    return !first.running;
  }));
  EXPECT_EQ(first.error, "Wrangler stopped unexpectedly");
  EXPECT_EQ(first.mode, wrangler::ProcessMode::Connect);
  EXPECT_FALSE(first.port.has_value());
  auto second = commands::wrangler::get_wrangler_status(project.string(), manager_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, wrangler::WranglerStatus::not_running());
  // ordered_json keeps the fields in the order they were written, so the string pins the names,
  // their order and the nulls of an idle project.
  EXPECT_EQ(nlohmann::ordered_json(*second).dump(),
            R"({"running":false,"port":null,"pid":null,"ready":false,"external":false,)"
            R"("mode":"managed","error":null,"ip":null,"local_protocol":null})");
  auto guard = manager_->lock();
  EXPECT_TRUE((*guard)->reserved_ports().empty());
}

// Every port the command line names, in both flag forms.
std::vector<std::string> port_arguments(const nlohmann::json& argv) {
  std::vector<std::string> ports;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string a = argv[i];
    // "--port=8080" loses its seven leading characters and gives "8080", a final "--port" without
    // a value is ignored, and "--inspector-port" matches neither test because both compare from
    // the start.
    if (a == "--port" && i + 1 < argv.size())
      ports.push_back(argv[i + 1]);
    else if (a.starts_with("--port="))
      ports.push_back(a.substr(7));
  }
  return ports;
}

TEST_F(SupervisorTest, ExtraPortChoosesThePortInBothForms) {
  const auto project = make_project("app", free_port());
  const std::uint16_t port = free_port();
  auto started = start(project, "--port=" + std::to_string(port) + " --inspector-port 0");
  ASSERT_TRUE(started.ok()) << started.error().display();
  EXPECT_EQ(started->status.port, port);
  const auto argv = record(static_cast<pid_t>(*started->status.pid))["argv"];
  // A single element shows that the configured port was not passed along beside the extra one.
  EXPECT_EQ(port_arguments(argv), std::vector<std::string>{std::to_string(port)})
      << "the port reaches wrangler once";
  // The last argument is the value of --inspector-port, so the rest of the extra text survives the
  // handling of the port.
  EXPECT_EQ(argv.back(), "0");
}

TEST_F(SupervisorTest, ExtraPortThatIsBusyMovesToTheSettledPort) {
  const std::uint16_t port = free_port_with_next();
  Helper holder = listener(port);
  const auto project = make_project("app", free_port());
  // With false as the last argument a busy port makes the start move on instead of reporting a
  // conflict.
  auto moved = start(project, "--port " + std::to_string(port), std::nullopt, false);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  ASSERT_TRUE(moved->status.port.has_value());
  EXPECT_NE(*moved->status.port, port);
  const auto argv = record(static_cast<pid_t>(*moved->status.pid))["argv"];
  EXPECT_EQ(port_arguments(argv), std::vector<std::string>{std::to_string(*moved->status.port)});
}

TEST_F(SupervisorTest, BusyPortGivesConflictOrTheNextFreePort) {
  const std::uint16_t port = free_port_with_next();
  Helper holder = listener(port);
  const auto project = make_project("app", port);

  // With true a busy port is an answer and not an error: the result is ok, holds the conflict, and
  // its status says that nothing runs.
  auto conflict = start(project, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(conflict.ok());
  ASSERT_TRUE(conflict->port_conflict.has_value());
  EXPECT_EQ(conflict->port_conflict->port, port);
  EXPECT_EQ(conflict->port_conflict->configured_port, port);
  EXPECT_EQ(conflict->port_conflict->pid, static_cast<std::uint32_t>(holder.pid()));
  EXPECT_EQ(conflict->port_conflict->process_name, "node");
  EXPECT_EQ(conflict->status, wrangler::WranglerStatus::not_running());

  auto checked = commands::wrangler::check_port_conflict(project.string(), manager_);
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(*checked, conflict->port_conflict);

  auto moved = start(project, std::nullopt, std::nullopt, false);
  ASSERT_TRUE(moved.ok()) << moved.error().display();
  ASSERT_TRUE(moved->status.port.has_value());
  // The new port lies 1 to 99 above the configured one. The sum is an int, so a high port does not
  // wrap round.
  EXPECT_GT(*moved->status.port, port);
  EXPECT_LT(*moved->status.port, port + 100);
}

TEST(DevServerPath, TheProjectsOwnFolderComesFirstAsItIs) {
  // The own folder is expected in normal form: "/nowhere/./c/../b" becomes "/nowhere/b", a
  // trailing slash adds no second one, and a relative project is taken from the current folder.
  const struct {
    std::string project;
    std::string own;
  } cases[] = {
      {"/nowhere/a/b", "/nowhere/a/b/node_modules/.bin"},
      {"/nowhere/a/b/", "/nowhere/a/b/node_modules/.bin"},
      {"/nowhere/./c/../b", "/nowhere/b/node_modules/.bin"},
      {"rel", (fs::current_path() / "rel/node_modules/.bin").string()},
  };
  for (const auto& c : cases) {
    const std::string path = wrangler::dev_server_path(c.project, "/usr/bin");
    EXPECT_EQ(path.rfind(c.own + ":", 0), 0u) << path;
    EXPECT_TRUE(path.ends_with(":/usr/bin")) << path;
    // Parents that do not exist add nothing.
    EXPECT_EQ(path.find("/nowhere/node_modules"), std::string::npos) << path;
  }
  EXPECT_EQ(wrangler::dev_server_path("/", "/bin"), "/node_modules/.bin:/bin");
  // An empty entry at the end of PATH would stand for the current folder, so an empty inherited
  // PATH must leave no trailing colon.
  EXPECT_FALSE(wrangler::dev_server_path("/nowhere/a", "").ends_with(":"));
}

// What a parent folder's node_modules/.bin holds runs as this user (wrangler
// itself starts through `env node`), so it goes on PATH only where no other
// user could have put it there or can change it. Real folders, some given to
// another user: that takes root, as the tests run in CI.
TEST(DevServerPath, AParentsToolsOnlyWhereNoOtherUserControlsThem) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user \"nobody\" to own the foreign folders";
  // ASSERT_EQ leaves just the lambda, so the loop below asks HasFatalFailure before it goes on.
  // chown changes this one path and not what lies in it, which the cases with a foreign folder
  // use.
  const auto give_away = [&](const fs::path& path) {
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0)
        << path << ": " << std::strerror(errno) << " (the test must run as root)";
  };
  // chmod sets the exact mode, where a mode given at creation would be cut by the umask.
  const auto set_mode = [](const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  const auto tool_file = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    set_mode(path, 0755);
  };
  // Each case: `above`/low holds node_modules/.bin and the project.
  const struct {
    const char* name;
    // Called once a sound layout has been created, to change one thing about it or nothing;
    // on_path tells whether the parent's .bin may still appear afterwards.
    std::function<void(const fs::path& above, const fs::path& folder)> make;
    bool on_path;
  } cases[] = {
      {"sound", [](const fs::path&, const fs::path&) {}, true},
      {"node_modules of another user",
       [&](const fs::path&, const fs::path& folder) { give_away(folder / "node_modules"); }, false},
      {".bin of another user",
       [&](const fs::path&, const fs::path& folder) { give_away(folder / "node_modules/.bin"); },
       false},
      {"group-writable node_modules",
       [&](const fs::path&, const fs::path& folder) { set_mode(folder / "node_modules", 0775); },
       false},
      {"world-writable .bin",
       [&](const fs::path&, const fs::path& folder) {
         set_mode(folder / "node_modules/.bin", 0777);
       },
       false},
      {"sticky world-writable .bin",
       [&](const fs::path&, const fs::path& folder) {
         // The sticky bit keeps others from removing or renaming files there, but they could still
         // add a tool of their own. For a folder above, as in the /tmp case, it is enough because
         // the existing folder below cannot be swapped.
         set_mode(folder / "node_modules/.bin", 01777);
       },
       false},
      {"node_modules a link to a sound folder",
       [](const fs::path& above, const fs::path& folder) {
         // The target is left as it was, so the link alone has to keep the folder off PATH.
         fs::rename(folder / "node_modules", above / "real_modules");
         fs::create_directory_symlink(above / "real_modules", folder / "node_modules");
       },
       false},
      {"folder of another user",
       [&](const fs::path&, const fs::path& folder) { give_away(folder); }, false},
      {"folder writable by others",
       [&](const fs::path&, const fs::path& folder) { set_mode(folder, 0777); }, false},
      {"a folder above writable by others",
       [&](const fs::path& above, const fs::path&) { set_mode(above, 0777); }, false},
      {"a folder above of another user",
       [&](const fs::path& above, const fs::path&) { give_away(above); }, false},
      {"a sticky folder above writable by others, as /tmp",
       [&](const fs::path& above, const fs::path&) { set_mode(above, 01777); }, true},
      // What the start runs from .bin, followed wherever its links lead.
      {".bin/wrangler linking into its package, as npm makes it",
       [&](const fs::path&, const fs::path& folder) {
         // The link target is relative to .bin, so it resolves to
         // node_modules/wrangler/bin/wrangler.js in the same sound tree.
         tool_file(folder / "node_modules/wrangler/bin/wrangler.js");
         fs::create_symlink("../wrangler/bin/wrangler.js", folder / "node_modules/.bin/wrangler");
       },
       true},
      {".bin/node linking to the system's file",
       [](const fs::path&, const fs::path& folder) {
         fs::create_symlink("/usr/bin/env", folder / "node_modules/.bin/node");
       },
       true},
      {".bin/node linking into a folder of another user",
       [&](const fs::path& above, const fs::path& folder) {
         // The folder changes owner while the file keeps its own. The folder's owner could still
         // put another file under the same name.
         tool_file(above / "foreign/node");
         give_away(above / "foreign");
         fs::create_symlink(above / "foreign/node", folder / "node_modules/.bin/node");
       },
       false},
      {".bin/npx linking to a file of another user",
       [&](const fs::path& above, const fs::path& folder) {
         tool_file(above / "npx");
         give_away(above / "npx");
         fs::create_symlink(above / "npx", folder / "node_modules/.bin/npx");
       },
       false},
      {".bin/wrangler a file of another user",
       [&](const fs::path&, const fs::path& folder) {
         tool_file(folder / "node_modules/.bin/wrangler");
         give_away(folder / "node_modules/.bin/wrangler");
       },
       false},
      {".bin/node linking to a file others can write",
       [&](const fs::path& above, const fs::path& folder) {
         tool_file(above / "node");
         set_mode(above / "node", 0775);
         fs::create_symlink(above / "node", folder / "node_modules/.bin/node");
       },
       false},
      {".bin/node linking through a link in another user's folder to a sound file",
       [&](const fs::path& above, const fs::path& folder) {
         // The chain goes from .bin/node to foreign/hop to above/node. Its end is sound, but the
         // owner of foreign can point hop elsewhere, so looking at the final file would not be
         // enough.
         tool_file(above / "node");
         fs::create_directory(above / "foreign");
         fs::create_symlink(above / "node", above / "foreign/hop");
         give_away(above / "foreign");
         fs::create_symlink(above / "foreign/hop", folder / "node_modules/.bin/node");
       },
       false},
      {".bin/node linking to nothing yet in a folder of another user",
       [&](const fs::path& above, const fs::path& folder) {
         // foreign/node does not exist, yet the folder's owner could create it later, so a
         // dangling link counts against the parent too.
         fs::create_directory(above / "foreign");
         give_away(above / "foreign");
         fs::create_symlink(above / "foreign/node", folder / "node_modules/.bin/node");
       },
       false},
  };
  testing::TempDir root;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Case names double as folder names and must differ. A slash in a name makes one more level:
    // ".bin/node linking to the system's file" lies in root/.bin. A name beginning with a slash
    // would replace root.
    const fs::path above = root / c.name;
    const fs::path folder = above / "low";
    const fs::path project = folder / "project";
    fs::create_directories(folder / "node_modules/.bin");
    fs::create_directories(project / "node_modules/.bin");
    c.make(above, folder);
    // A failed chown or chmod leaves the layout unfinished, and the expectations below would then
    // blame the wrong thing.
    if (::testing::Test::HasFatalFailure())
      return;
    const std::string path = wrangler::dev_server_path(project, "/usr/bin");
    const std::string own = (project / "node_modules/.bin").string() + ":";
    // The colons on both sides make this match a whole entry. The parent cannot be first or last,
    // as the project's own folder leads and /usr/bin ends the list.
    const std::string parent = ":" + (folder / "node_modules/.bin").string() + ":";
    EXPECT_EQ(path.rfind(own, 0), 0u) << path;
    EXPECT_EQ(path.find(parent) != std::string::npos, c.on_path) << path;
    EXPECT_TRUE(path.ends_with(":/usr/bin")) << path;
  }
  // The project's own folder stays whoever can write to it.
  const fs::path project = root / "sound/low/project";
  // Reuses the folders the "sound" case left under root, which is why root is declared outside the
  // loop.
  ASSERT_EQ(::chmod((project / "node_modules/.bin").c_str(), 0777), 0);
  give_away(project / "node_modules");
  EXPECT_EQ(wrangler::dev_server_path(project, "/usr/bin")
                .rfind((project / "node_modules/.bin").string() + ":", 0),
            0u);
}

TEST_F(SupervisorTest, ExitDuringStartupFailsWithWranglersLastLinesAndLeavesNothingReserved) {
  ::setenv("FAKE_WRANGLER_MODE", "exit-early", 1);
  const auto project = make_project("app", free_port());
  auto started = start(project);
  ASSERT_FALSE(started.ok());
  // The expected text joins the exit reason with the server's last printed line, so a start that
  // dies early also tells why.
  EXPECT_EQ(started.error().display(),
            "Wrangler started but health check failed: Process exited during startup: "
            "Wrangler stopped unexpectedly\n✘ [ERROR] Could not resolve the worker");
  auto guard = manager_->lock();
  EXPECT_TRUE((*guard)->reserved_ports().empty());
  EXPECT_EQ((*guard)->find(project.string()), nullptr);
}

TEST_F(SupervisorTest, AForeignHealthAnswerNeverMakesTheStartReady) {
  ::setenv("FAKE_WRANGLER_MODE", "wrong-nonce", 1);
  const auto project = make_project("app", free_port());
  auto policy = fast_policy();
  // Enough attempts for a loaded machine to bring the stand-in up, so the
  // last answer seen is its foreign one rather than a refused connection.
  policy.attempts = 40;
  auto started = start_with(project, {}, policy);
  ASSERT_FALSE(started.ok());
  // The answer is checked for the nonce of this start, so another server on the port cannot pass
  // for the one launched.
  EXPECT_NE(started.error().display().find("is not the one this start launched"), std::string::npos)
      << started.error().display();
  auto guard = manager_->lock();
  EXPECT_EQ((*guard)->find(project.string()), nullptr) << "the server was stopped";
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
}

// Wrangler opens its port only when it is nearly ready: a start probes once
// the server says "Ready on", not at its next backed-off attempt, by which
// time this server has gone again.
TEST_F(SupervisorTest, AStartProbesAsSoonAsTheServerSaysItIsReady) {
  ::setenv("FAKE_WRANGLER_MODE", "ready-briefly", 1);
  const auto project = make_project("app", free_port());
  // Uses the policy of a real start with its backed-off attempts, since a policy of quick probes
  // might meet the brief ready time by chance.
  auto started = start_with(project, {}, wrangler::start_health_policy());
  ASSERT_TRUE(started.ok()) << started.error().display();
  EXPECT_TRUE(started->status.ready);
}

TEST_F(SupervisorTest, RestartKeepsPortModeAndArgumentsDespiteALingeringConnection) {
  const std::uint16_t port = free_port();
  const auto project = make_project("app", port);
  auto started = start(project, "--var GREETING:hello");
  ASSERT_TRUE(started.ok()) << started.error().display();
  Helper connected = client(port);  // keeps a connection to the old server

  // Neither port nor mode nor arguments are passed; the restart has to take them from what is
  // known of the running server.
  auto restarted = commands::wrangler::restart_wrangler(project.string(), manager_, watcher_);
  ASSERT_TRUE(restarted.ok()) << restarted.error().display();
  EXPECT_EQ(restarted->status.port, port);
  EXPECT_TRUE(restarted->status.ready);
  EXPECT_NE(restarted->status.pid, started->status.pid);
  EXPECT_TRUE(has_pair(record(static_cast<pid_t>(*restarted->status.pid))["argv"], "--var",
                       "GREETING:hello"));
  EXPECT_TRUE(pid_alive(connected.pid()));
}

TEST_F(SupervisorTest, RestartAfterAStopComesBackAsTheServerRan) {
  const std::uint16_t configured = free_port_with_next();
  Helper holder = listener(configured);  // the configured port is taken: the start moves on
  const auto project = make_project("app", configured);
  auto started = start(project, "--var GREETING:hello", std::nullopt, false);
  ASSERT_TRUE(started.ok()) << started.error().display();
  ASSERT_TRUE(started->status.port.has_value());
  const std::uint16_t port = *started->status.port;
  ASSERT_NE(port, configured);
  ASSERT_TRUE(commands::wrangler::stop_wrangler(project.string(), manager_, watcher_).ok());

  auto restarted = commands::wrangler::restart_wrangler(project.string(), manager_, watcher_);
  ASSERT_TRUE(restarted.ok()) << restarted.error().display();
  // The configured port is still held, so a restart that went by the configuration again would
  // meet a conflict. The port and arguments of the last run outlive the stop.
  EXPECT_FALSE(restarted->port_conflict.has_value());
  EXPECT_EQ(restarted->status.port, port);
  EXPECT_TRUE(restarted->status.ready);
  EXPECT_TRUE(has_pair(record(static_cast<pid_t>(*restarted->status.pid))["argv"], "--var",
                       "GREETING:hello"));
}

TEST_F(SupervisorTest, FloodedOutputIsDrainedBoundedAndClean) {
  ::setenv("FAKE_WRANGLER_MODE", "flood", 1);
  const auto project = make_project("app", free_port());
  auto started = start(project);
  ASSERT_TRUE(started.ok()) << started.error().display()
                            << ": a reader that stopped draining blocks the server";
  ASSERT_TRUE(wait_until([&] {
    auto logs = wrangler::console::get_console_logs(project.string(), 1);
    return !logs.empty() && logs.front().message.starts_with("Ready on");
  }));
  {
    auto guard = manager_->lock();
    (*guard)->stop(project.string());  // the final unterminated line arrives at end of stream
  }
  ASSERT_TRUE(wait_until([&] {
    auto logs = wrangler::console::get_console_logs(project.string(), 1);
    return !logs.empty() && logs.front().message == "no newline at the end";
  }));
  // Newest first: index 0 is the unterminated line, 1 the ready line, and the flood begins at 5.
  // Since 5000 lines are asked for, the size shows the cap on what is kept.
  const auto logs = wrangler::console::get_console_logs(project.string(), 5000);
  EXPECT_EQ(logs.size(), wrangler::console::kMaxLogsPerProject);
  EXPECT_EQ(logs[1].message, "Ready on http://127.0.0.1:" + std::to_string(*started->status.port));
  EXPECT_EQ(logs[2].message, std::string(process::kMaxLineBytes, 'x'));
  // EF BF BD is U+FFFD in UTF-8, the replacement character for bytes that do not decode.
  EXPECT_EQ(logs[3].message, "bad\xEF\xBF\xBD\xEF\xBF\xBD!");
  EXPECT_EQ(logs[4].message, "first line");
  EXPECT_EQ(logs[5].level, "warn");
  EXPECT_EQ(logs[5].message.rfind("flood line 19999", 0), 0u);
}

TEST_F(SupervisorTest, KillAndStartFreesTheShownPortAndSparesItsClients) {
  const std::uint16_t port = free_port();
  Helper holder = listener(port);
  Helper connected = client(port);
  const auto project = make_project("app", std::nullopt);
  auto db = make_shared_state<database::AppDatabase>(
      database::AppDatabase::open_at(home_ / "test.db").value());
  // The configuration names no port and the call below passes no arguments, so the port can come
  // from this stored setting alone.
  ASSERT_TRUE((*db->lock())
                  ->set_setting("extra_args:" + project.string(), "--port " + std::to_string(port))
                  .ok());
  auto started = commands::wrangler::kill_and_start_wrangler(project.string(), std::nullopt,
                                                             std::nullopt, manager_, watcher_, db);
  ASSERT_TRUE(started.ok()) << started.error().display();
  EXPECT_EQ(started->status.port, port) << "the stored --port is the port the user was shown";
  EXPECT_TRUE(started->status.ready);
  EXPECT_FALSE(pid_alive(holder.pid()));
  // The client has a socket with the same port number, so freeing the port has to pick out the
  // listener.
  EXPECT_TRUE(pid_alive(connected.pid()));
}

TEST_F(SupervisorTest, ABuildFailureEndsTheStartWithItsErrorLines) {
  ::setenv("FAKE_WRANGLER_MODE", "build-error", 1);
  const auto project = make_project("app", free_port());
  auto policy = fast_policy();
  policy.attempts = 20;  // each probe of the held port waits out its second
  auto started = start_with(project, {}, policy);
  ASSERT_FALSE(started.ok());
  // These lines carry no colour codes, while the console keeps them, as the check for "\x1b[31m"
  // below shows.
  EXPECT_EQ(started.error().display(),
            "Failed to start wrangler: ✘ [ERROR] Build failed with 1 error:\n"
            "  ✘ [ERROR] Expected \"}\" but found \"new\"\n"
            "      src/index.ts:83:33:\n"
            "        83 │ export default { fetch( { return new Response(\"x\") }\n"
            "           │                                  ~~~\n"
            "           ╵                                  }");
  const auto logs = wrangler::console::get_console_logs(project.string(), 100);
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back().message.rfind("\x1b[31m✘ ", 0), 0u) << "kept as the server printed it";
  auto guard = manager_->lock();
  EXPECT_EQ((*guard)->find(project.string()), nullptr) << "the server was stopped";
  EXPECT_TRUE((*guard)->reserved_ports().empty());
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
}

TEST_F(SupervisorTest, AFailedStartReportsOnlyItsOwnOutput) {
  const auto project = make_project("app", std::nullopt);
  const std::string port = "--port " + std::to_string(free_port());
  ASSERT_TRUE(start(project, port).ok());
  // Without this wait the first run might have no output yet, and the zero at the end would prove
  // nothing.
  ASSERT_TRUE(wait_until([&] {
    auto logs = wrangler::console::get_console_logs(project.string(), 1);
    return !logs.empty() && logs.front().message.starts_with("Ready on");
  }));
  ASSERT_TRUE(commands::wrangler::stop_wrangler(project.string(), manager_, watcher_).ok());

  // The next start fails before a server prints anything.
  fs::remove(project / "wrangler.toml");
  // No new output can push the old lines out here, so the start itself has to clear them.
  auto again = start(project, port);
  ASSERT_FALSE(again.ok());
  const auto shown = commands::wrangler::get_wrangler_console_logs(project.string(), 50);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->total, 0u) << "the previous run's output is not this start's";
}

TEST_F(SupervisorTest, AStopBeforeTheSpawnStartsNothing) {
  const auto project = make_project("app", free_port());
  // As when the stop lands while the start still looks for wrangler.
  ASSERT_TRUE(commands::wrangler::stop_wrangler(project.string(), manager_, watcher_).ok());
  auto started =
      start_with(project, {wrangler::ProcessMode::Managed, std::nullopt, true, std::nullopt, 0},
                 fast_policy());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().display(),
            "Failed to start wrangler: the dev server was stopped before it was ready");
  // A server that runs leaves a file named after its pid in records, so an empty folder shows that
  // none did.
  EXPECT_TRUE(fs::is_empty(home_ / "records")) << "no server was spawned";
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
}

TEST_F(SupervisorTest, AStopDuringARestartsPauseCancelsItsStart) {
  const auto project = make_project("app", free_port());
  // The project's own stop, and a stop of all while the project has no server.
  const std::vector<std::pair<std::string, std::function<Status()>>> stops = {
      {"stop_wrangler",
       [&] { return commands::wrangler::stop_wrangler(project.string(), manager_, watcher_); }},
      {"stop_all_wrangler", [&] { return commands::wrangler::stop_all_wrangler(manager_); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    auto started = start(project);
    ASSERT_TRUE(started.ok()) << started.error().display();
    const auto first = static_cast<pid_t>(*started->status.pid);
    // The thread fills this and the test reads it after join(), which keeps the two accesses
    // apart.
    std::optional<Result<wrangler::StartResult>> restarted;
    std::thread restarter([&] {
      restarted.emplace(commands::wrangler::restart_wrangler(project.string(), manager_, watcher_));
    });
    // The restart's own stop is done; it now pauses before starting again.
    ASSERT_TRUE(wait_until([&] { return !pid_alive(first); }));
    // No server exists at this moment, so the stop has nothing to kill and must still be noticed
    // by the start that follows.
    ASSERT_TRUE(stop().ok());
    restarter.join();
    ASSERT_FALSE(restarted->ok());
    EXPECT_EQ(restarted->error().display(),
              "Failed to start wrangler: the dev server was stopped before it was ready");
    EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
    auto guard = manager_->lock();
    EXPECT_EQ((*guard)->find(project.string()), nullptr);
  }
}

TEST_F(SupervisorTest, AStopWhileKillAndStartFreesThePortCancelsItsStart) {
  const std::uint16_t port = free_port();
  Helper holder = listener(port);
  const auto project = make_project("app", port);
  auto db = make_shared_state<database::AppDatabase>(
      database::AppDatabase::open_at(home_ / "test.db").value());
  std::optional<Result<wrangler::StartResult>> started;
  std::thread starter([&] {
    started.emplace(commands::wrangler::kill_and_start_wrangler(
        project.string(), std::nullopt, std::nullopt, manager_, watcher_, db));
  });
  // The holder is killed; the start now waits for the port before spawning.
  ASSERT_TRUE(wait_until([&] { return !pid_alive(holder.pid()); }));
  ASSERT_TRUE(commands::wrangler::stop_wrangler(project.string(), manager_, watcher_).ok());
  starter.join();
  ASSERT_FALSE(started->ok());
  EXPECT_EQ(started->error().display(),
            "Failed to start wrangler: the dev server was stopped before it was ready");
  EXPECT_TRUE(fs::is_empty(home_ / "records")) << "no server was spawned";
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
}

// The pid of the one fake server started so far, once it has recorded itself.
std::optional<pid_t> started_server(const fs::path& records) {
  // The stem of the file name is the pid, so a name such as "4242.json" gives 4242. The value
  // stays empty if nothing is recorded in time, and with several files the last one visited wins.
  std::optional<pid_t> pid;
  wait_until([&] {
    for (const auto& entry : fs::directory_iterator(records))
      pid = std::stoi(entry.path().stem().string());
    return pid.has_value();
  });
  return pid;
}

// A start whose server never becomes ready, on a thread of its own.
class PendingStart : public SupervisorTest {
 protected:
  // The order matters: joining first would wait through the start's many attempts. outcome() may
  // have joined already, hence the check, and a std::thread destroyed while joinable ends the
  // program.
  void TearDown() override {
    SupervisorTest::TearDown();  // its stops end the start
    if (starter_.joinable())
      starter_.join();
  }
  // The pid of its server, once that has recorded itself.
  std::optional<pid_t> begin(const fs::path& project) {
    ::setenv("FAKE_WRANGLER_MODE", "wrong-nonce", 1);
    auto policy = fast_policy();
    policy.attempts = 2000;  // far longer than the test waits
    // project and policy are copied because begin() returns while the thread still runs. The
    // fixture itself is shared through this, so the thread must end before the fixture does.
    starter_ =
        std::thread([this, project, policy] { outcome_.emplace(start_with(project, {}, policy)); });
    return started_server(home_ / "records");
  }
  // Can be called once: a second join() would throw, and the result is moved out.
  Result<wrangler::StartResult> outcome() {
    starter_.join();
    return std::move(*outcome_);
  }

 private:
  std::thread starter_;
  std::optional<Result<wrangler::StartResult>> outcome_;
};

TEST_F(PendingStart, AStopBeforeReadyEndsTheStartWithAnErrorAndLeavesNothing) {
  const auto project = make_project("app", free_port());
  const auto pid = begin(project);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(commands::wrangler::stop_wrangler(project.string(), manager_, watcher_).ok());
  const auto outcome = this->outcome();
  ASSERT_FALSE(outcome.ok()) << "a stopped start never answers a status";
  EXPECT_EQ(outcome.error().display(),
            "Failed to start wrangler: the dev server was stopped before it was ready");
  EXPECT_FALSE(pid_alive(*pid));
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
  auto guard = manager_->lock();
  EXPECT_EQ((*guard)->find(project.string()), nullptr);
  EXPECT_TRUE((*guard)->reserved_ports().empty());
}

TEST_F(PendingStart, ShutDownEndsAPendingStartAndRefusesLaterOnes) {
  const auto project = make_project("app", free_port());
  const auto pid = begin(project);
  ASSERT_TRUE(pid.has_value());

  // The clock starts before the shutdown. Left alone, the start would go on for up to 2000
  // attempts, so a short time shows that it was ended.
  const auto quit = std::chrono::steady_clock::now();
  (*manager_->lock())->shut_down();
  const auto outcome = this->outcome();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, 10s);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(), "Failed to start wrangler: Tollbrook is quitting");
  EXPECT_FALSE(pid_alive(*pid));

  // Shutting down is final: the manager turns down new starts, even for a project with no server
  // running.
  auto later = start(project);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().display(), "Failed to start wrangler: Tollbrook is quitting");
}

}  // namespace
}  // namespace tollbrook::supervisor_test
