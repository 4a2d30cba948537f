/*
 * Checks how a project path leads to the port of its running server through the shared process
 * manager, and how the path helpers write a key and find the data folder. The last test changes
 * environment variables of the whole process and puts HOME back at its end.
 */
#include "services/context.hpp"
#include "utils/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tollbrook::services::context {
namespace {

TEST(ProjectContext, OnlyAReadyServerCounts) {
  auto manager = wrangler::create_process_manager();
  {
    // from_string takes the same lock, so the guard must be released before the lookups start.
    auto guard = manager->lock();
    (*guard)->insert("/a/app", {8787, true});
    (*guard)->insert("/a/other", {8790, true});
    (*guard)->insert("/a/starting", {8788, false});
  }
  // Extra slashes and "/./" lead to the same entry. "/a/starting" is listed but not ready, and
  // "/a/ap" and "/a/app/sub" show that a partial match does not count.
  struct Case {
    std::string path;
    int port;  // 0: not running
  } cases[] = {
      {"/a/app", 8787},   {"/a/app/", 8787},  {"/a//app", 8787},
      {"/a/./app", 8787}, {"/a/other", 8790}, {"/a/starting", 0},
      {"/a/never", 0},    {"/a/ap", 0},       {"/a/app/sub", 0},
  };
  for (const auto& c : cases) {
    auto context = ProjectContext::from_string(c.path, manager);
    if (c.port == 0) {
      ASSERT_FALSE(context.ok()) << c.path;
      EXPECT_EQ(context.error().display(), "Wrangler not running");
    } else {
      ASSERT_TRUE(context.ok()) << c.path;
      EXPECT_EQ(context->client.port(), c.port);
    }
  }
}

TEST(ProjectContext, PoisonedLockIsALockError) {
  auto manager = wrangler::create_process_manager();
  manager->poison_for_test();
  // No server was added either, so getting the lock error rather than "Wrangler not running" shows
  // that the lock is checked first.
  auto context = ProjectContext::from_string("/a/app", manager);
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().display(), "Failed to acquire process manager lock");
}

TEST(PathKey, ComponentWiseForms) {
  EXPECT_EQ(utils::paths::path_key("/a/app/"), "/a/app");
  EXPECT_EQ(utils::paths::path_key("/"), "/");
  // A leading "./" stays, although a "." inside a path is dropped.
  EXPECT_EQ(utils::paths::path_key("./a"), "./a");
  EXPECT_NE(utils::paths::path_key("/a/app"), utils::paths::path_key("/a/App"));
  // ".." is not resolved, so these two spellings remain different keys.
  EXPECT_NE(utils::paths::path_key("/a/b/../app"), utils::paths::path_key("/a/app"));
}

TEST(DataFolders, HomeFallsBackToPasswordDatabase) {
  const char* saved_home = std::getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string home = saved_home ? saved_home : "";
  ::setenv("HOME", "/tmp/somewhere", 1);
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative XDG_DATA_HOME is ignored, so the folder comes from HOME.
  EXPECT_EQ(utils::paths::app_data_dir(), "/tmp/somewhere/.local/share/tollbrook");
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(utils::paths::app_data_dir(), "/xdg/tollbrook");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const auto fallback = utils::paths::home_dir();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_FALSE(fallback->empty());
  if (!home.empty())
    ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace tollbrook::services::context
