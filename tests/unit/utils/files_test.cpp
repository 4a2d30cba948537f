#include "utils/files.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace tollbrook::utils::files {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void touch(const fs::path& path, std::chrono::minutes age) {
  std::ofstream(path) << "partial";
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(ReplaceFile, WritesWholeWithItsModeAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path file = dir / ".dev.vars";
  std::ofstream(file) << "OLD=1\n";
  ASSERT_FALSE(replace_file(file, "NEW=2\n", {.mode = 0600}));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "NEW=2\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".dev.vars"}));
}

TEST(ReplaceFile, RemovesOnlyItsOwnStaleTemporaryFiles) {
  TempDir dir;
  const fs::path file = dir / ".dev.vars";
  touch(dir / "..dev.vars.tmp-0123456789ab", std::chrono::minutes(5));      // stale: removed
  touch(dir / "..dev.vars.tmp-ba9876543210", std::chrono::minutes(0));      // may be in use: kept
  touch(dir / ".wrangler.toml.tmp-0123456789ab", std::chrono::minutes(5));  // another file's
  touch(dir / "..dev.vars.tmp-notours", std::chrono::minutes(5));           // not our pattern
  ASSERT_FALSE(replace_file(file, "A=1\n", {}));
  EXPECT_EQ(entries(dir.path()),
            (std::set<std::string>{".dev.vars", "..dev.vars.tmp-ba9876543210",
                                   ".wrangler.toml.tmp-0123456789ab", "..dev.vars.tmp-notours"}));
}

// A writer killed at any moment leaves either the old or the new file and no
// partial copy beside it.
TEST(ReplaceFile, KilledWriterLeavesNoPartialCopy) {
  TempDir dir;
  const fs::path file = dir / ".dev.vars";
  std::ofstream(file) << "OLD=1\n";
  const std::string big(64 * 1024 * 1024, 'x');
  for (int round = 0; round < 3; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;)
        (void)replace_file(file, big, {.mode = 0600});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 25 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".dev.vars"}));
  }
}

}  // namespace
}  // namespace tollbrook::utils::files
