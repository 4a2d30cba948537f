/*
 * Checks the port probes and the kill functions against real processes: helpers listen on or
 * connect to a port from free_port(), and the tests look at which process is found, killed or left
 * alone. A refusal is checked by its error text or by the target still being alive. After a
 * successful kill the tests wait for the process to disappear, as its end may lag behind the call.
 */
#include "process/port.hpp"
#include "unit/wrangler/harness.hpp"

#include <signal.h>

namespace tollbrook::supervisor_test {
namespace {

TEST(PortProbes, ListenerIsTheOwnerAndTheClientSurvivesTheKill) {
  const std::uint16_t port = free_port();
  EXPECT_TRUE(process::is_port_available(port));
  Helper server = listener(port);
  Helper connected = client(port);
  EXPECT_FALSE(process::is_port_available(port));

  // Server and client both have a socket tied to this port, so the lookup has to tell the
  // listening one from the connected one.
  auto owner = process::get_process_on_port(port);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(server.pid()));
  EXPECT_EQ(owner->name, "node");

  ASSERT_TRUE(process::kill_process_on_port(port).ok());
  EXPECT_TRUE(wait_until([&] { return !pid_alive(server.pid()); }));
  EXPECT_TRUE(pid_alive(connected.pid())) << "a client of the port is not its owner";
  EXPECT_TRUE(process::is_port_available(port));
}

// Binds the port by number with the given socket options and listens.
bool listens_on(std::uint16_t port, std::initializer_list<int> options) {
  testing::port_detail::Socket socket;
  const int on = 1;
  for (int option : options)
    ::setsockopt(socket.get(), SOL_SOCKET, option, &on, sizeof on);
  sockaddr_in address = testing::port_detail::loopback(port);
  // listen is tried only if bind succeeded; a failure of either gives false.
  return ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(socket.get(), 1) == 0;
}

TEST(PortProbes, AFreePortIsKeptFromOthersYetTakenByAServerThatNamesIt) {
  const std::uint16_t port = free_port();
  // A plain bind is what the kernel's own port picking must also pass: refused.
  EXPECT_FALSE(listens_on(port, {}));
  struct Case {
    const char* server;
    std::initializer_list<int> options;
  } cases[] = {{"reuse-address (workerd, node, postgres)", {SO_REUSEADDR}},
               {"reuse-port (httplib)", {SO_REUSEPORT}}};
  for (const auto& c : cases)
    EXPECT_TRUE(listens_on(port, c.options)) << c.server;
  // free_port() still keeps plain binds off the number, yet the probe calls the port available:
  // that hold does not count as use.
  EXPECT_TRUE(process::is_port_available(port));
}

TEST(PortProbes, ThisProcessIsNeverTheOwner) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port field is still zero here, so the kernel picks a free port, and getsockname below
  // reads back which one.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t port = ntohs(addr.sin_port);
  EXPECT_FALSE(process::is_port_available(port));
  EXPECT_FALSE(process::get_process_on_port(port).has_value());
  // The lookup leaves out the calling process, so there is no owner to kill and the call reports
  // an error instead of ending the test run.
  auto killed = process::kill_process_on_port(port);
  EXPECT_FALSE(killed.ok());
  EXPECT_EQ(killed.error().display(), "Failed to kill process on port " + std::to_string(port) +
                                          ": Could not kill process on port " +
                                          std::to_string(port));
  ::close(fd);
}

TEST(PortProbes, KillGuardsRefuseWhatIsNotAnotherProcess) {
  // Had any of these been signalled, this test process would be gone.
  const std::uint64_t refused[] = {0,
                                   1,
                                   static_cast<std::uint64_t>(::getpid()),
                                   static_cast<std::uint64_t>(::getpgrp()),
                                   2147483648ULL,
                                   4294967295ULL};
  for (std::uint64_t pid : refused) {
    auto result = process::kill_process(pid);
    ASSERT_FALSE(result.ok()) << pid;
    EXPECT_EQ(result.error().display().rfind("Invalid value for pid: ", 0), 0u)
        << result.error().display();
  }
  auto command = commands::wrangler::kill_port_process(0);
  ASSERT_FALSE(command.ok());
}

TEST(PortProbes, OnlyAListeningProcessOfThisUserIsKilled) {
  const std::uint16_t port = free_port();
  Helper server = listener(port);
  // exec keeps the shell's pid, so sleeper.pid() names the sleep itself.
  Helper sleeper({"/bin/sh", "-c", "echo ready; exec sleep 600"});
  // Pids are always below pid_max, so no process can hold it.
  const std::uint64_t pid_max = std::stoull(read_text("/proc/sys/kernel/pid_max"));
  const auto pid_text = [](auto pid) { return std::to_string(pid); };
  // Without a port, listening anywhere would be enough, and the sleeper fails even that. With a
  // port, the process must listen on that very one: the server holds `port`, so asking for port +
  // 1 is refused and the message names the number.
  struct Case {
    std::uint64_t pid;
    std::optional<std::uint16_t> port;
    std::string refusal;
  } cases[] = {
      {static_cast<std::uint64_t>(sleeper.pid()), std::nullopt,
       "process " + pid_text(sleeper.pid()) + " is not listening"},
      {static_cast<std::uint64_t>(server.pid()), static_cast<std::uint16_t>(port + 1),
       "process " + pid_text(server.pid()) + " is not listening on port " + pid_text(port + 1)},
  };
  for (const auto& c : cases) {
    auto result = process::kill_process(c.pid, c.port);
    ASSERT_FALSE(result.ok()) << c.pid;
    EXPECT_EQ(result.error().display(), "Invalid value for pid: " + c.refusal);
  }
  // An error alone would not show that no signal was sent, so both processes must still be alive.
  EXPECT_TRUE(pid_alive(sleeper.pid()));
  EXPECT_TRUE(pid_alive(server.pid()));

  auto command = commands::wrangler::kill_port_process(static_cast<std::uint32_t>(sleeper.pid()));
  EXPECT_FALSE(command.ok());
  EXPECT_TRUE(pid_alive(sleeper.pid())) << "a process holding no port is not a port's owner";

  // The same command that refused the sleeper accepts the server, as this pid does hold a
  // listening port.
  ASSERT_TRUE(commands::wrangler::kill_port_process(static_cast<std::uint32_t>(server.pid())).ok());
  EXPECT_TRUE(wait_until([&] { return !pid_alive(server.pid()); }));

  // A process that is gone holds no port any more: done, not refused.
  EXPECT_TRUE(process::kill_process(pid_max).ok());
  EXPECT_TRUE(commands::wrangler::kill_port_process(static_cast<std::uint32_t>(pid_max)).ok());
}

TEST(PortProbes, AListenerOfAnotherUserIsNeverKilled) {
  if (::getuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root to run a listener as another user";
  const std::uint16_t port = free_port();
  // setpriv and env each replace themselves with the next program, so foreign.pid() is the pid of
  // the node listener, now running as uid 65534.
  Helper foreign({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "/usr/bin/env", "node", (kFixtures / "listener.js").string(),
                  std::to_string(port)});
  // The kernel would let root signal this process, so the refusal has to come from the function's
  // own check of the owner.
  auto result = process::kill_process(static_cast<std::uint64_t>(foreign.pid()), port);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "Invalid value for pid: process " +
                                          std::to_string(foreign.pid()) +
                                          " belongs to another user");
  // Going by port instead of by pid must not get round that check.
  EXPECT_FALSE(process::kill_process_on_port(port).ok());
  EXPECT_TRUE(pid_alive(foreign.pid()));
}

}  // namespace
}  // namespace tollbrook::supervisor_test
