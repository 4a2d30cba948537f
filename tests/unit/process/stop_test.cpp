#include "process/stop.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <string>

namespace tollbrook::process {
namespace {

using namespace std::chrono_literals;

// A process group of two sleepers, the leader and one it started; `trap`
// says how both take TERM. Returns once both run, the other one's pid in
// `child_pid`.
ProcessHandle shell_group(const std::string& trap, pid_t& child_pid) {
  auto spawned = ChildProcess::spawn(
      {"/bin/sh", {"-c", trap + " sleep 30 & echo $!; exec sleep 30"}, std::nullopt, true});
  EXPECT_TRUE(spawned.ok());
  utils::UniqueFd out = spawned->take_stdout();
  pollfd fd{out.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 10000), 1);
  char buffer[32] = {};
  EXPECT_GT(::read(out.get(), buffer, sizeof buffer - 1), 0);
  child_pid = std::stoi(buffer);
  return ProcessHandle::child(std::move(spawned).value());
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

TEST(TerminateGroup, TermEndsAGroupThatHeedsIt) {
  pid_t child = 0;
  ProcessHandle leader = shell_group("", child);
  const pid_t pid = static_cast<pid_t>(*leader.pid());
  const auto child_id = proc::identify(child);
  ASSERT_TRUE(child_id.has_value());
  const auto began = std::chrono::steady_clock::now();
  terminate_group(leader, pid, 5s, "test");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s) << "no wait for the whole grace";
  EXPECT_EQ(leader.try_wait().state, WaitState::Exited);
  EXPECT_TRUE(ends(*child_id)) << "the group's other member got the TERM too";
}

TEST(TerminateGroup, KillFollowsTheGraceWhenTermIsIgnored) {
  pid_t child = 0;
  ProcessHandle leader = shell_group("trap '' TERM;", child);
  const pid_t pid = static_cast<pid_t>(*leader.pid());
  const auto child_id = proc::identify(child);
  ASSERT_TRUE(child_id.has_value());
  const auto began = std::chrono::steady_clock::now();
  terminate_group(leader, pid, 300ms, "test");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  EXPECT_EQ(leader.try_wait().state, WaitState::Exited);
  EXPECT_TRUE(ends(*child_id)) << "the KILL went to the whole group";
}

TEST(KillSurvivors, SignalsOnlyTheProcessesStillTheSame) {
  pid_t child = 0;
  ProcessHandle leader = shell_group("trap '' TERM;", child);
  const pid_t pid = static_cast<pid_t>(*leader.pid());
  const auto tree = proc::tree(pid);
  ASSERT_TRUE(in_tree(tree, child));
  EXPECT_FALSE(in_tree(tree, pid)) << "the leader is not part of its own tree";
  kill_survivors(tree, pid, "test");
  EXPECT_TRUE(ends(tree.front()));
  EXPECT_EQ(leader.try_wait().state, WaitState::Running) << "the leader was left alone";
}

}  // namespace
}  // namespace tollbrook::process
