#include "utils/files.hpp"

#include "support/special_files.hpp"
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

// A named pipe would hold a blocking open until a writer came, and a device
// would be read until the cap; each is refused by its kind, nothing read.
// Like a system error, the text leaves the path to the caller.
TEST(ReadFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  for (const testing::SpecialKind& kind : testing::special_kinds()) {
    const fs::path path = dir / kind.name;
    if (!kind.make(path))
      continue;  // no device nodes without the right to make them
    const auto read = read_file(path, 4096);
    ASSERT_FALSE(read.ok()) << kind.name;
    EXPECT_EQ(read.error().detail(), std::string("it is ") + kind.text + ", not a regular file")
        << kind.name;
  }
}

TEST(ReplaceFile, OnlyARegularFileIsReplaced) {
  TempDir dir;
  std::vector<testing::SpecialKind> kinds;
  for (const testing::SpecialKind& kind : testing::special_kinds()) {
    if (!std::string(kind.name).starts_with("link"))
      kinds.push_back(kind);
  }
  kinds.push_back(
      {"folder", "a folder", [](const fs::path& p) { return fs::create_directory(p); }});
  for (const testing::SpecialKind& kind : kinds) {
    const fs::path path = dir / kind.name;
    if (!kind.make(path))
      continue;  // no device nodes without the right to make them
    const mode_t type = testing::entry_type(path);
    const auto failed = replace_file(path, "new", {.keep_existing_mode = true});
    ASSERT_TRUE(failed) << kind.name;
    EXPECT_EQ(failed->step, ReplaceFailure::Step::Refused) << kind.name;
    EXPECT_EQ(failed->text(),
              "will not replace " + path.string() + ": it is " + kind.text + ", not a regular file")
        << kind.name;
    EXPECT_EQ(testing::entry_type(path), type) << kind.name;
  }
  for (const std::string& name : entries(dir.path()))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// A link that is not followed is replaced by the file; what it pointed to
// is never written.
TEST(ReplaceFile, UnfollowedLinkIsReplacedItself) {
  TempDir dir;
  std::ofstream(dir / "target") << "kept";
  ASSERT_TRUE(testing::make_zero_link(dir / "zero"));
  ASSERT_EQ(::symlink("target", (dir / "file").c_str()), 0);
  for (const char* name : {"zero", "file"}) {
    ASSERT_FALSE(replace_file(dir / name, "new", {.keep_existing_mode = true})) << name;
    EXPECT_EQ(testing::entry_type(dir / name), static_cast<mode_t>(S_IFREG)) << name;
    std::ifstream in(dir / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new") << name;
  }
  std::ifstream in(dir / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// Where links are followed, the kind that counts is the link's target's.
TEST(ReplaceFile, FollowedLinkToADeviceIsRefused) {
  TempDir dir;
  ASSERT_TRUE(testing::make_zero_link(dir / ".dev.vars"));
  const auto failed = replace_file(dir / ".dev.vars", "A=1\n", {.follow_links = true});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(),
            "will not replace /dev/zero: it is a character device, not a regular file");
  EXPECT_EQ(fs::read_symlink(dir / ".dev.vars"), "/dev/zero");
}

}  // namespace
}  // namespace tollbrook::utils::files
