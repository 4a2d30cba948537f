#include "process/stop.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <string>

namespace tollbrook::process {
namespace {

using namespace std::chrono_literals;

// A process group of two sleepers: the leader and one it started.
struct Group {
  ProcessHandle leader;
  pid_t pid = 0;
  proc::ProcessId other;
};

// Runs `script` as the leader of a new group; the script prints the pid of
// the other process. Returns once both run.
Group spawn_group(const std::string& script) {
  auto spawned = ChildProcess::spawn({"/bin/sh", {"-c", script}, std::nullopt, true});
  EXPECT_TRUE(spawned.ok());
  utils::UniqueFd out = spawned->take_stdout();
  pollfd fd{out.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 10000), 1);
  char buffer[32] = {};
  EXPECT_GT(::read(out.get(), buffer, sizeof buffer - 1), 0);
  const auto other = proc::identify(std::stoi(buffer));
  EXPECT_TRUE(other.has_value());
  Group group{ProcessHandle::child(std::move(spawned).value()), 0,
              other.value_or(proc::ProcessId{})};
  group.pid = static_cast<pid_t>(*group.leader.pid());
  return group;
}

// `trap` says how both sleepers take TERM.
Group sleepers(const std::string& trap) {
  return spawn_group(trap + " sleep 30 & echo $!; exec sleep 30");
}

// Waits up to 2 s for the process to be gone (or a zombie not yet collected).
bool ends(const proc::ProcessId& id) {
  for (int i = 0; i < 100; ++i) {
    const auto s = proc::stat(id.pid);
    if (!id.still_same() || (s && s->state == 'Z'))
      return true;
    ::usleep(20000);
  }
  return false;
}

TEST(TerminateGroup, TermThenKillAfterTheGraceEndTheWholeGroup) {
  struct Case {
    const char* trap;
    std::chrono::milliseconds grace;
    bool waits_for_grace;
  } cases[] = {
      {"", 5000ms, false},             // heeds TERM: no wait for the whole grace
      {"trap '' TERM;", 300ms, true},  // ignores TERM: KILL once the grace is over
  };
  for (const auto& c : cases) {
    Group group = sleepers(c.trap);
    const auto began = std::chrono::steady_clock::now();
    terminate_group(group.leader, group.pid, c.grace, "test");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(took >= c.grace, c.waits_for_grace) << c.trap;
    EXPECT_EQ(group.leader.try_wait().state, WaitState::Exited) << c.trap;
    EXPECT_TRUE(ends(group.other)) << c.trap << ": the signals went to the whole group";
  }
}

TEST(KillSurvivors, SignalsTheTreeButNotTheLeader) {
  Group group = sleepers("trap '' TERM;");
  const auto tree = proc::tree(group.pid);
  ASSERT_TRUE(in_tree(tree, group.other.pid));
  EXPECT_FALSE(in_tree(tree, group.pid)) << "the leader is not part of its own tree";
  kill_survivors(tree, group.pid, "test");
  EXPECT_TRUE(ends(group.other));
  EXPECT_EQ(group.leader.try_wait().state, WaitState::Running) << "the leader was left alone";
}

// Live members of the group, zombies left out.
std::vector<pid_t> living_members(pid_t group) {
  std::vector<pid_t> out;
  for (pid_t member : proc::group_members(group)) {
    if (auto s = proc::stat(member); s && s->state != 'Z')
      out.push_back(member);
  }
  return out;
}

TEST(KillSurvivors, ReturnsOnlyOnceNothingOfTheTreeOrTheGroupLives) {
  // The leader answers TERM by starting one more member of its group, which
  // no tree taken before the stop can know of.
  Group group = spawn_group(
      "trap 'sleep 31 & exit 0' TERM; sleep 30 & echo $!; while :; do sleep 0.05; done");
  const pid_t pid = group.pid;
  const auto tree = proc::tree(pid);
  ASSERT_TRUE(in_tree(tree, group.other.pid));

  terminate_group(group.leader, pid, 5000ms, "test");
  ASSERT_EQ(group.leader.try_wait().state, WaitState::Exited);
  kill_survivors(tree, pid, "test", pid);
  // No waiting here: what the call leaves is what a caller finds.
  EXPECT_TRUE(living_members(pid).empty()) << "a member started during the stop lives on";
  for (const auto& id : tree) {
    const auto s = proc::stat(id.pid);
    EXPECT_FALSE(id.still_same() && s && s->state != 'Z') << id.pid << " lives on";
  }
}

}  // namespace
}  // namespace tollbrook::process
