/*
 * Exercises the two steps of wrapper setup separately, on a copy of the e2e test project. The
 * folder is prepared first, which also brings the .dev.vars link up to date; the files are then
 * written into the folder that this step returned. The remaining tests need no disk and check the
 * command line and the dev settings taken from a configuration.
 */
#include "wrangler/shadow/shadow_setup.hpp"

#include "wrangler/shadow/helpers.hpp"

#include "support/temp_dir.hpp"
#include "unit/wrangler/shadow/e2e_support.hpp"
#include "unit/wrangler/shadow/scoped_env.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tollbrook::wrangler::shadow {
namespace {

using namespace tollbrook::testing;

// A failed stat leaves the zeroed structure, so the result is 0 and no expected mode matches.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Declaration order matters, since temp must exist before the members that build paths from it.
// The project is a copy, so state folders and removed files do not touch the source tree. Its name
// has an apostrophe to carry a quote character into the generated text.
class ShadowSetup : public ::testing::Test {
 protected:
  TempDir temp;
  ScopedEnv home{"HOME", (temp.path() / "home").string()};
  // The override names an entry in the e2e folder, so these tests do not use the real API package.
  ScopedEnv api{"TOLLBROOK_API_PATH", (e2e_dir() / "stand-in-api/src/index.ts").string()};
  std::filesystem::path project = copy_fixture_project(temp.path() / "bob's-worker");
};

// Both modes are prepared before either is written, so they have to live side by side. The folder
// names differ only by the "-connect" ending.
TEST_F(ShadowSetup, ModesGetTheirOwnPrivateFoldersAndFiles) {
  auto managed_dir = prepare_wrapper_folder(project, WrapperMode::Managed);
  auto connect_dir = prepare_wrapper_folder(project, WrapperMode::Connect);
  ASSERT_TRUE(managed_dir.ok() && connect_dir.ok());
  EXPECT_EQ(*managed_dir, temp.path() / "home/.tollbrook/projects" / get_project_hash(project));
  EXPECT_EQ(connect_dir->filename().string(), managed_dir->filename().string() + "-connect");

  auto managed = write_wrapper_files(*managed_dir, project, project / "wrangler.toml",
                                     fixture_project_config(), temp.path(), WrapperMode::Managed);
  auto connect = write_wrapper_files(*connect_dir, project, project / "wrangler.toml",
                                     fixture_project_config(), temp.path(), WrapperMode::Connect);
  ASSERT_TRUE(managed.ok() && connect.ok());
  EXPECT_EQ(managed->wrapper_path.filename(), "_tollbrook_wrapper.ts");
  EXPECT_EQ(connect->wrapper_path.filename(), "_tollbrook_connect.ts");
  for (const auto* setup : {&*managed, &*connect}) {
    EXPECT_EQ(mode_of(setup->shadow_dir), 0700u);
    EXPECT_EQ(mode_of(setup->toml_path), 0600u);
    EXPECT_EQ(mode_of(setup->wrapper_path), 0600u);
    EXPECT_EQ(setup->persist_path, project / ".wrangler/state");
    EXPECT_TRUE(std::filesystem::is_directory(setup->persist_path));
  }
  // Relative paths of the project stand on their own in the wrapper folder.
  const auto toml = read_text(managed->toml_path);
  // The configuration says just "public", which would point into the wrapper folder if it were
  // copied unchanged.
  EXPECT_NE(toml.find("directory = \"" + (project / "public").string() + "\""), std::string::npos)
      << toml;
  EXPECT_NE(read_text(managed->wrapper_path).find((project / "src/index.ts").string()),
            std::string::npos);
}

// The link is brought up to date on each call: made while the project has a .dev.vars, taken away
// once that file is gone.
TEST_F(ShadowSetup, DevVarsLinkFollowsTheProject) {
  auto dir = prepare_wrapper_folder(project, WrapperMode::Managed);
  ASSERT_TRUE(dir.ok());
  const auto link = *dir / ".dev.vars";
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), project / ".dev.vars");

  std::filesystem::remove(project / ".dev.vars");
  ASSERT_TRUE(prepare_wrapper_folder(project, WrapperMode::Managed).ok());
  // is_symlink looks at the link itself and is true even for a dangling one, so this proves that
  // the link was removed and not just left without a target.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// The hyphen makes the name an invalid identifier. The error must come before the first write, so
// that no half-finished set of files is left in the folder.
TEST_F(ShadowSetup, RejectedClassNameWritesNoFiles) {
  auto dir = prepare_wrapper_folder(project, WrapperMode::Managed);
  ASSERT_TRUE(dir.ok());
  auto config = fixture_project_config();
  config.workflows[0].class_name = "Fixture-Flow";
  auto setup = write_wrapper_files(*dir, project, project / "wrangler.toml", config, temp.path(),
                                   WrapperMode::Managed);
  ASSERT_FALSE(setup.ok());
  EXPECT_FALSE(std::filesystem::exists(*dir / "_tollbrook_wrapper.ts"));
  EXPECT_FALSE(std::filesystem::exists(*dir / "wrangler.toml"));
}

// Pins every argument and its position.
TEST(WranglerArgs, FixedListThenAddressThenProtocol) {
  ShadowConfig setup{
      "/s",         "/s/wrangler.toml", "/s/_tollbrook_wrapper.ts", "/p/.wrangler/state",
      std::nullopt, std::nullopt};
  const std::vector<std::string> fixed{"dev",
                                       "-c",
                                       "/s/wrangler.toml",
                                       "--cwd",
                                       "/p",
                                       "--persist-to",
                                       "/p/.wrangler/state",
                                       "--port",
                                       "8787",
                                       "--local",
                                       "--inspector-port",
                                       "0",
                                       "--var",
                                       "__TOLLBROOK_PORT:8787"};
  EXPECT_EQ(setup.get_wrangler_args("/p/wrangler.toml", 8787), fixed);
  // A bare file name has an empty parent path, which must turn into "." because --cwd needs a
  // value.
  EXPECT_EQ(setup.get_wrangler_args("wrangler.toml", 8787)[4], ".");

  // The address adds two arguments to the fixed 14, giving 16 with the flag at index 14. The
  // protocol then adds two more, so its flag sits at index 16 and the total is 18.
  setup.ip = "0.0.0.0";
  auto with_ip = setup.get_wrangler_args("/p/wrangler.toml", 8787);
  ASSERT_EQ(with_ip.size(), 16u);
  EXPECT_EQ(with_ip[14], "--ip");
  setup.local_protocol = "https";
  auto with_both = setup.get_wrangler_args("/p/wrangler.toml", 8787);
  ASSERT_EQ(with_both.size(), 18u);
  EXPECT_EQ(with_both[16], "--local-protocol");
  EXPECT_EQ(with_both[17], "https");
}

// The result holds the state folder, address and protocol but no port, so the 9000 below has no
// effect. Without a dev section both optional values stay unset, and with one each is copied on
// its own.
TEST(ExtractDevConfig, CopiesAddressAndProtocolOnly) {
  auto config = minimal_config();
  auto [persist, ip, protocol] = ShadowConfig::extract_dev_config(config, "/p");
  EXPECT_EQ(persist, "/p/.wrangler/state");
  EXPECT_FALSE(ip || protocol);
  config.dev = config::DevConfig{9000, std::nullopt, "127.0.0.1"};
  auto [persist2, ip2, protocol2] = ShadowConfig::extract_dev_config(config, "/p");
  EXPECT_EQ(ip2, "127.0.0.1");
  EXPECT_FALSE(protocol2);
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
