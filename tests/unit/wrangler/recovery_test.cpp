/*
 * Checks what a new manager does with processes that an earlier run left behind. Most tests start
 * real helper processes, write their pids into the tracking file or the legacy pid file, and then
 * call recover_tracked_processes on a fresh manager. The outcome is read from which pids are still
 * alive and what the registry still lists. A server of ours that answers with its own nonce is
 * adopted, one that fails the check is stopped with its group, and a process that isn't ours is
 * left running.
 */
#include "harness.hpp"
#include "process/proc.hpp"
#include "wrangler/registry.hpp"
#include "wrangler/shadow/start_vars.hpp"

namespace tollbrook::supervisor_test {
namespace {

using wrangler::registry::TrackedProcess;

class RecoveryTest : public SupervisorTest {
 protected:
  // A dev server left by an earlier run: our command line, its own group.
  Helper leftover(std::uint16_t port, const std::string& nonce) {
    // The folder name is fixed, so a second leftover in the same test would overwrite the
    // configuration and nonce of the first.
    const fs::path config = home_ / ".tollbrook/projects/left/wrangler.toml";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "name = \"x\"\n";
    // Written before the spawn, because the server has no other source for the nonce it must
    // answer with.
    EXPECT_TRUE(
        wrangler::shadow::write_start_vars(config.parent_path(), {"left-secret", nonce, ""}).ok());
    return Helper({(kFixtures / "wrangler").string(), "dev", "-c", config.string(), "--port",
                   std::to_string(port), "--var", "__TOLLBROOK_PORT:" + std::to_string(port)});
  }
};

TEST_F(RecoveryTest, AdoptsOursAndSignalsNothingElse) {
  const std::uint16_t port = free_port();
  Helper ours = leftover(port, "n0nce");
  Helper unrelated({"/bin/sleep", "1000"}, false);
  // Linux hands out pids below pid_max, so an entry with this very value can't match a running
  // process: with 32768 the highest pid is 32767.
  const auto pid_max =
      static_cast<std::uint32_t>(std::stoul(read_text("/proc/sys/kernel/pid_max")));
  // One entry each for a dead pid, a live pid that belongs to another program, and a real server.
  // Only the last is in Connect mode, so the status check below shows that the mode comes from its
  // own entry.
  wrangler::registry::rewrite_tracking_file({
      {pid_max, 9, "/gone", wrangler::ProcessMode::Managed, std::nullopt, std::nullopt},
      {static_cast<std::uint32_t>(unrelated.pid()), free_port(), "/reused",
       wrangler::ProcessMode::Managed, std::nullopt, std::nullopt},
      {static_cast<std::uint32_t>(ours.pid()), port, "/ours", wrangler::ProcessMode::Connect,
       std::nullopt, std::nullopt},
  });

  auto manager = make_manager();
  (*manager->lock())->recover_tracked_processes();

  EXPECT_TRUE(pid_alive(unrelated.pid())) << "a reused pid is never signalled";
  const auto kept = wrangler::registry::load_tracked_processes();
  // Ends the test here if the list is empty, since the next line reads its first element.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].project_path, "/ours");
  // This lock is held until the test ends, so the later calls go through guard instead of locking
  // again.
  auto guard = manager->lock();
  const auto status = (*guard)->status("/ours");
  EXPECT_TRUE(status.running);
  EXPECT_TRUE(status.ready);
  EXPECT_EQ(status.pid, static_cast<std::uint32_t>(ours.pid()));
  EXPECT_EQ(status.mode, wrangler::ProcessMode::Connect);
  EXPECT_EQ((*guard)->check_port_conflict(port)->port, port);
  // The adopted server keeps its start's values, read from its wrapper folder.
  const auto target = (*guard)->health_target("/ours");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->nonce, "n0nce");
  EXPECT_EQ(target->secret, "left-secret");

  (*guard)->stop("/ours");
  // The server is a child of this test and nobody reaps it yet, so after its death it stays a
  // zombie; the wait ends because pid_alive counts zombies as dead.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(ours.pid()); }));
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
}

TEST_F(RecoveryTest, AServerAnsweringWithoutItsNonceIsStopped) {
  const std::uint16_t port = free_port();
  ::setenv("FAKE_WRANGLER_MODE", "wrong-nonce", 1);
  // Spawned after the mode is set, as a process gets its environment when it starts.
  Helper ours = leftover(port, "n0nce");
  wrangler::registry::rewrite_tracking_file(
      {{static_cast<std::uint32_t>(ours.pid()), port, "/p", wrangler::ProcessMode::Managed,
        std::nullopt, std::nullopt}});
  auto manager = make_manager();
  (*manager->lock())->recover_tracked_processes();
  EXPECT_TRUE(wait_until([&] { return !pid_alive(ours.pid()); }));
  EXPECT_TRUE(wrangler::registry::load_tracked_processes().empty());
}

TEST_F(RecoveryTest, AnUnhealthyServerIsStoppedWithTheProcessesItStarted) {
  const std::uint16_t port = free_port();
  ::setenv("FAKE_WRANGLER_MODE", "child", 1);
  Helper ours = leftover(port, "n0nce");
  // The fake server lists the pids of its own children in its record; this is how the test learns
  // of a process it didn't start itself.
  const auto children = record(ours.pid())["children"];
  ASSERT_EQ(children.size(), 1u);
  const auto runtime = children[0].get<pid_t>();
  // Without this check the last expectation would also hold for a runtime that had never been
  // alive.
  ASSERT_TRUE(pid_alive(runtime));
  // Recorded as https while it serves http: its health check fails.
  wrangler::registry::rewrite_tracking_file(
      {{static_cast<std::uint32_t>(ours.pid()), port, "/p", wrangler::ProcessMode::Managed,
        std::nullopt, std::string("https")}});
  auto manager = make_manager();
  (*manager->lock())->recover_tracked_processes();
  EXPECT_TRUE(wait_until([&] { return !pid_alive(ours.pid()); }));
  EXPECT_TRUE(wait_until([&] { return !pid_alive(runtime); }))
      << "the runtime the server started outlives it";
}

TEST_F(RecoveryTest, GroupOfADeadLeaderIsStoppedWhenItHoldsOurRuntime) {
  const fs::path workerd = home_ / "bin/workerd";
  fs::create_directories(workerd.parent_path());
  // A copy of sleep under the name workerd runs as a process of that name, which lets it pass for
  // our runtime.
  fs::copy_file("/bin/sleep", workerd);
  // With sh -c, the first argument after the script becomes $0, here the path of the copy. A shell
  // without job control keeps the background process in its own group; "ready" then ends the
  // helper's wait, and the shell exits while the copy runs on.
  Helper leader({"/bin/sh", "-c", "\"$0\" 1000 & echo ready", workerd.string()});
  // Reaping removes the leader's pid entirely, so that recovery finds a group without its leader.
  leader.reap();
  std::vector<pid_t> members;
  ASSERT_TRUE(wait_until([&] {
    members = process::proc::group_members(leader.pid());
    return !members.empty();
  }));
  wrangler::registry::rewrite_tracking_file(
      {{static_cast<std::uint32_t>(leader.pid()), 9, "/p", wrangler::ProcessMode::Managed,
        std::nullopt, std::nullopt}});
  auto manager = make_manager();
  (*manager->lock())->recover_tracked_processes();
  EXPECT_TRUE(wait_until([&] { return process::proc::group_members(leader.pid()).empty(); }));
  // A failed expectation doesn't end the test, so this loop still kills members that recovery left
  // running; after a success there are none.
  for (pid_t member : process::proc::group_members(leader.pid()))
    ::kill(member, SIGKILL);
}

TEST_F(RecoveryTest, AnAdoptedPidTakenOverByAnotherProcessIsNeverSignalled) {
  // Its own group, like any server we started; the start time recorded at
  // adoption is not this process's, as after the server died and its pid
  // was handed out again.
  Helper other({"/bin/sleep", "1000"}, false);
  auto id = process::proc::identify(other.pid());
  ASSERT_TRUE(id.has_value());
  // A pid and its start time together identify a process. With the time off by one, say 5001 for
  // 5000, the handle has a live pid but names a different process.
  id->start_time += 1;
  const std::uint16_t port = free_port();
  auto guard = manager_->lock();
  wrangler::ProjectProcess adopted;
  adopted.port = port;
  adopted.ready = true;
  adopted.handle = process::ProcessHandle::external(*id);
  (*guard)->insert("/adopted", std::move(adopted));
  (*guard)->stop("/adopted");
  EXPECT_TRUE(pid_alive(other.pid()));

  // The first entry was moved into the manager, so another is built. This time status is asked
  // without a stop before it, and it has to notice the mismatch by itself.
  wrangler::ProjectProcess again;
  again.port = port;
  again.handle = process::ProcessHandle::external(*id);
  (*guard)->insert("/adopted", std::move(again));
  EXPECT_FALSE((*guard)->status("/adopted").running);
  EXPECT_TRUE(pid_alive(other.pid()));
}

TEST_F(RecoveryTest, LegacyPidFileSignalsOnlyOurServersAndIsDeleted) {
  Helper unrelated({"/bin/sleep", "1000"}, false);
  const auto legacy = *wrangler::registry::legacy_pid_file_path();
  fs::create_directories(legacy.parent_path());
  // The second line is no number; it must neither disturb the handling of the first nor keep the
  // file from being deleted.
  std::ofstream(legacy) << unrelated.pid() << "\nabc\n";
  auto manager = make_manager();
  (*manager->lock())->recover_tracked_processes();
  EXPECT_TRUE(pid_alive(unrelated.pid()));
  EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(RecoveryTest, UnparsableRegistryStaysAndNothingStarts) {
  const auto path = *wrangler::registry::tracking_file_path();
  fs::create_directories(path.parent_path());
  // The closing bracket is missing, so the text doesn't parse. Recovery must leave the file byte
  // for byte as it was and reserve no port from it.
  std::ofstream(path) << "[{\"pid\": 1}";
  auto manager = make_manager();
  (*manager->lock())->recover_tracked_processes();
  EXPECT_EQ(read_text(path), "[{\"pid\": 1}");
  EXPECT_TRUE((*manager->lock())->reserved_ports().empty());
}

}  // namespace
}  // namespace tollbrook::supervisor_test
