// Quitting the program while a start still waits for its dev server: the
// program ends promptly and nothing of that server is left running.

#include "e2e/devserver/harness.hpp"
#include "process/child.hpp"
#include "process/lines.hpp"

#include <condition_variable>

namespace tollbrook::testing {
namespace {

using namespace std::chrono_literals;

// The program's output, drained as it comes so that it never blocks on it.
struct Output {
  // Guards `text`. The reader callbacks append under it and then signal `grew`, so a waiter never
  // searches a half-written string.
  std::mutex mutex;
  std::condition_variable grew;
  std::string text;

  // Searches everything received so far before it sleeps, so a line that came before the call is
  // found too. Returns nothing when the limit passes.
  std::optional<std::string> wait_for_line_with(const std::string& needle,
                                                std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    std::optional<std::string> found;
    grew.wait_for(hold, limit, [&] {
      const auto at = text.find(needle);
      if (at == std::string::npos)
        return false;
      // Cuts out the whole line around the match. In "a\nb?token=1\n" the needle is at 3, the line
      // breaks are at 1 and 11, and the 9 characters from 2 on give "b?token=1". A match in the
      // first line has no break before it and starts at 0.
      const auto begin = text.rfind('\n', at);
      const auto end = text.find('\n', at);
      found = text.substr(begin == std::string::npos ? 0 : begin + 1,
                          end == std::string::npos
                              ? std::string::npos
                              : end - (begin == std::string::npos ? 0 : begin + 1));
      return true;
    });
    return found;
  }
};

// Builds the child's environment from the current one, with the given entries taking precedence.
// Inherited entries of the same name are dropped, since with two HOME entries it would depend on
// the reader which one counts.
std::vector<std::string> environment_with(std::vector<std::string> set) {
  std::vector<std::string> env;
  for (auto& entry : process::current_environment()) {
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& wanted : set)
      replaced = replaced || wanted.substr(0, wanted.find('=')) == name;
    if (!replaced)
      env.push_back(std::move(entry));
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

TEST(Quit, SigtermDuringAStartsHealthCheckEndsItAndItsServer) {
  TempDir home;
  const fs::path project = home / "app";
  const fs::path records = home / "records";
  fs::create_directories(project / "node_modules/.bin");
  fs::create_directories(records);
  std::ofstream(project / "wrangler.toml") << "name = \"app\"\n";
  // Puts the fake where a project's own wrangler is installed, so the start runs it instead of the
  // real one.
  fs::create_symlink(source_dir() / "tests/fixtures/fake-wrangler/wrangler",
                     project / "node_modules/.bin/wrangler");

  process::SpawnRequest request{
      TOLLBROOK_BINARY,
      {"--serve"},
      environment_with({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                        "XDG_CONFIG_HOME=" + (home / "config").string(), "NO_COLOR=1",
                        "WRANGLER_SEND_METRICS=false",
                        // Answers, but never as the server this start launched.
                        "FAKE_WRANGLER_MODE=wrong-nonce",
                        "FAKE_WRANGLER_RECORD_DIR=" + records.string()}),
      true};
  auto spawned = process::ChildProcess::spawn(request);
  ASSERT_TRUE(spawned.ok()) << spawned.error().display();
  process::ChildProcess app = std::move(spawned).value();
  // Every line callback holds a share, so the buffer lives as long as any reader still uses it,
  // even after the test has returned.
  auto output = std::make_shared<Output>();
  auto drain = [output](utils::UniqueFd stream) {
    process::LineSinks sinks;
    sinks.line = [output](std::string line) {
      std::lock_guard<std::mutex> hold(output->mutex);
      // Adds the line break that the search above needs to tell lines apart.
      output->text += line + "\n";
      output->grew.notify_all();
    };
    sinks.read_error = [](const std::string&) {};
    sinks.done = [] {};
    process::spawn_line_reader(std::move(stream), std::move(sinks));
  };
  drain(app.take_stdout());
  drain(app.take_stderr());
  const auto launch = output->wait_for_line_with("?token=", 60s);
  ASSERT_TRUE(launch.has_value()) << output->text;
  const auto url_at = launch->find("http://");
  // Without a space after the address, the length becomes larger than the rest of the line, and
  // `substr` then simply runs to its end.
  const std::string url = launch->substr(url_at, launch->find(' ', url_at) - url_at);
  const std::string origin = url.substr(0, url.find("/?token="));
  const std::string token = url.substr(url.find("?token=") + 7);

  // The request stays open as long as the start is pending, so it needs its own thread. Its
  // outcome is dropped, because the quit is expected to cut it off.
  std::thread start([&] {
    auto call =
        utils::http::Request::json("POST", origin + "/ipc/start_wrangler",
                                   {{"projectPath", project.string()},
                                    {"extraArgs", "--port " + std::to_string(free_port())}});
    call.headers.emplace_back("X-Tollbrook-Token", token);
    (void)utils::http::Client({std::chrono::seconds(300), std::chrono::seconds(5)}).send(call);
  });

  // The server is up and the start polls it.
  pid_t server = 0;
  ASSERT_TRUE(eventually(
      [&] {
        // The name of a record file, without extension, is the pid of the fake server. Zero means
        // that none has been written yet.
        for (const auto& entry : fs::directory_iterator(records))
          server = std::stoi(entry.path().stem().string());
        return server != 0;
      },
      60s));
  std::this_thread::sleep_for(500ms);
  // Without a live group before the signal, an empty one afterwards would prove nothing.
  ASSERT_FALSE(group_members(server).empty());

  const auto quit = std::chrono::steady_clock::now();
  ::kill(app.pid(), SIGTERM);
  const bool ended =
      eventually([&] { return app.try_wait().state != process::WaitState::Running; }, 60s);
  // Taken before the join, so that the time the request thread needs to finish is not counted as
  // part of the quit.
  const auto took = std::chrono::steady_clock::now() - quit;
  start.join();
  // The survivors are recorded first and killed next, before any fatal check can leave the test.
  // The negative pid sends the signal to the whole process group.
  const auto left = group_members(server);
  if (!left.empty())
    ::kill(-server, SIGKILL);
  ASSERT_TRUE(ended);
  // The wait above allows 60 seconds, far more than this limit, so a slow quit is reported as slow
  // and not as a program that never ended.
  EXPECT_LT(took, 10s) << "the quit waited for the start's health check";
  EXPECT_TRUE(left.empty()) << "the pending start's server outlived the program";
}

}  // namespace
}  // namespace tollbrook::testing
