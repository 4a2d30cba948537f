/*
 * Runs the built application headless as a child process and checks its exit status, its output
 * and the files it leaves behind. Two of the tests point the child at a temporary home, so the
 * database and logs land where the test can look at them. A child is started, where needed waited
 * for on stdout and signalled, and then collected with wait(), whose result holds the output to
 * search.
 */
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tollbrook {
namespace {

using testing::Subprocess;
using testing::TempDir;

// The search resumes one character after the last hit, not after its end, so overlapping matches
// count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

TEST(Startup, UnusableDatabaseLocationExits101) {
  TempDir home;
  // A file where the application folder belongs: no logs folder and no database.
  std::filesystem::create_directories(home / "data");
  // A regular file blocks creation of anything beneath it even for root, which a folder without
  // write permission would not.
  std::ofstream(home / "data/tollbrook") << "not a folder";
  Subprocess app({TOLLBROOK_BINARY, "--headless"},
                 {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string()});
  const auto result = app.wait();
  EXPECT_EQ(result.exit_status, 101);
  EXPECT_NE(result.err.find("Failed to initialize database"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("Logging initialized (console only)"), std::string::npos);
  EXPECT_EQ(result.out.find("Tollbrook is running"), std::string::npos);
}

TEST(Startup, QuitSignalRunsCleanupTwiceAndExitsNormally) {
  TempDir home;
  Subprocess app({TOLLBROOK_BINARY, "--headless"},
                 {"HOME=" + home.path().string(), "XDG_DATA_HOME=", "NO_COLOR=1"});
  // A SIGTERM that came during startup could end the process by its default action, with no
  // cleanup to observe.
  ASSERT_TRUE(app.wait_for_stdout("Tollbrook is running", std::chrono::seconds(30)));
  app.signal(SIGTERM);
  const auto result = app.wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(count(result.out, "All tunnels stopped"), 2u);
  EXPECT_EQ(count(result.out, "All wrangler processes stopped"), 2u);
  EXPECT_NE(result.out.find("App exit requested ("), std::string::npos);
  EXPECT_NE(result.out.find("App exiting ("), std::string::npos);
  EXPECT_EQ(result.out.find("\x1b["), std::string::npos) << "NO_COLOR=1 leaves no colour codes";

  const auto app_dir = home / ".local/share/tollbrook";
  EXPECT_TRUE(std::filesystem::exists(app_dir / "tollbrook.db"));
  std::vector<std::filesystem::path> logs;
  for (const auto& e : std::filesystem::directory_iterator(app_dir / "logs"))
    logs.push_back(e.path());
  // A fatal check, since logs[0] is read next.
  ASSERT_EQ(logs.size(), 1u);
  std::ifstream in(logs[0]);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The second cleanup must still reach the log file, so logging has to outlast both passes.
  EXPECT_EQ(count(text, "All wrangler processes stopped"), 2u);
  EXPECT_EQ(text.find("\x1b["), std::string::npos);
}

TEST(Startup, UnknownArgumentIsRefused) {
  Subprocess app({TOLLBROOK_BINARY, "--bogus-flag"}, {});
  const auto result = app.wait();
  EXPECT_EQ(result.exit_status, 101);
  EXPECT_NE(result.err.find("unknown argument: --bogus-flag"), std::string::npos);
}

}  // namespace
}  // namespace tollbrook
