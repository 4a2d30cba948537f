// ShadowConfig::create and create_connect on real project folders: the
// configuration read from disk, the real inspection package found from the
// source root, the files written into a private HOME.

#include "wrangler/shadow/shadow_config.hpp"

#include "wrangler/shadow/helpers.hpp"

#include "support/temp_dir.hpp"
#include "unit/wrangler/shadow/scoped_env.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tollbrook::wrangler::shadow {
namespace {

using namespace tollbrook::testing;
namespace fs = std::filesystem;

// The structure starts zeroed, so a path that cannot be examined gives mode 0 and fails the
// checks. The mask strips the file type bits.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// A file that cannot be opened reads as empty text, so searches in it find nothing and the test
// fails with an expectation.
std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Members are initialised in the order they are declared, so temp has to come before the paths
// built from it. The constructor body runs after them and can already use project. The folder name
// has a space, so every test also covers such a path.
class ShadowConfigCreate : public ::testing::Test {
 protected:
  ShadowConfigCreate() {
    fs::create_directories(project / "src");
    std::ofstream(project / "src/index.ts")
        << "export default { fetch() { return new Response('x'); } };\n";
  }

  void write_config(const std::string& text) { std::ofstream(project / "wrangler.toml") << text; }
  fs::path projects_dir() const { return temp.path() / "home/.tollbrook/projects"; }

  TempDir temp;
  // HOME is redirected so that the generated folders land in the temporary directory and not in
  // the developer's own data. The fixture does not create this folder itself.
  ScopedEnv home{"HOME", (temp.path() / "home").string()};
  // The override is cleared so that the API entry is looked up from the source root.
  ScopedEnv api{"TOLLBROOK_API_PATH", std::nullopt};
  fs::path project = temp.path() / "my worker";
  fs::path root = TOLLBROOK_SOURCE_DIR;
};

// Leaves out main, which makes the entry fall back to src/index.ts, the file the fixture writes.
constexpr const char* kNoMain = "name = \"no-main\"\ncompatibility_date = \"2025-04-01\"\n";

// Follows a full managed run: the wrapper must import both the project's entry and the API package
// by absolute path, and the state folder must exist inside the project afterwards.
TEST_F(ShadowConfigCreate, WithoutMainTheWrapperImportsSrcIndex) {
  write_config(kNoMain);
  auto setup = ShadowConfig::create(project, root);
  ASSERT_TRUE(setup.ok()) << setup.error().display();
  EXPECT_EQ(setup->wrapper_path,
            projects_dir() / get_project_hash(project) / "_tollbrook_wrapper.ts");
  const std::string module = text_of(setup->wrapper_path);
  EXPECT_NE(module.find((project / "src/index.ts").string()), std::string::npos) << module;
  // The real package of the source tree, not a stand-in.
  EXPECT_NE(module.find((root / "packages/tollbrook-api/src/index.ts").string()),
            std::string::npos);
  EXPECT_NE(text_of(setup->toml_path).find("name = \"tollbrook-wrapped-no-main\""),
            std::string::npos);
  EXPECT_EQ(setup->persist_path, project / ".wrangler/state");
  EXPECT_TRUE(fs::is_directory(setup->persist_path));
}

// Fixes the order of the steps: the folder and its .dev.vars link are made before the
// configuration is read. A failure therefore leaves the folder behind, but no wrangler.toml in it.
TEST_F(ShadowConfigCreate, MissingConfigurationFailsAfterTheFolderIsMade) {
  std::ofstream(project / ".dev.vars") << "TOKEN=x\n";
  for (const bool connect : {false, true}) {
    SCOPED_TRACE(connect ? "connect" : "managed");
    auto setup =
        connect ? ShadowConfig::create_connect(project, root) : ShadowConfig::create(project, root);
    ASSERT_FALSE(setup.ok());
    EXPECT_EQ(setup.error().display(),
              "Configuration file not found: expected wrangler.toml or wrangler.json in " +
                  project.string());
    const auto folder = projects_dir() / (get_project_hash(project) + (connect ? "-connect" : ""));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(folder / ".dev.vars"));
    EXPECT_FALSE(fs::exists(folder / "wrangler.toml"));
  }
}

// The two modes must not overwrite each other's files, so connect gets the same hash with
// "-connect" added. Both still share the project's state folder.
TEST_F(ShadowConfigCreate, ManagedThenConnectLeaveTwoPrivateFolders) {
  write_config(kNoMain);
  auto managed = ShadowConfig::create(project, root);
  auto connect = ShadowConfig::create_connect(project, root);
  ASSERT_TRUE(managed.ok() && connect.ok());
  const std::string hash = get_project_hash(project);
  EXPECT_EQ(managed->shadow_dir, projects_dir() / hash);
  EXPECT_EQ(connect->shadow_dir, projects_dir() / (hash + "-connect"));
  EXPECT_EQ(connect->wrapper_path, connect->shadow_dir / "_tollbrook_connect.ts");
  EXPECT_EQ(connect->persist_path, managed->persist_path);
  EXPECT_NE(text_of(connect->toml_path).find("name = \"tollbrook-connect-no-main\""),
            std::string::npos);
  // Only the owner may enter the folders or read the files.
  for (const auto* setup : {&*managed, &*connect}) {
    EXPECT_EQ(mode_of(setup->shadow_dir), 0700u);
    EXPECT_EQ(mode_of(setup->toml_path), 0600u);
    EXPECT_EQ(mode_of(setup->wrapper_path), 0600u);
  }
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(projects_dir()))
    folders.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  // The exact list also proves that no other folder was left behind.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{hash, hash + "-connect"}));

  // A second start rewrites the same folder.
  auto again = ShadowConfig::create(project, root);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->shadow_dir, managed->shadow_dir);
}

// Each dev setting that is present adds a flag and its value at the end, address first. With both
// set, 14 + 4 = 18 arguments are expected. A port in the configuration adds nothing: the case with
// 9000 still runs on the 8787 passed in.
TEST_F(ShadowConfigCreate, DevSettingsDecideTheLengthOfTheCommandLine) {
  const struct {
    const char* dev;
    std::vector<std::string> tail;  // what follows the fourteen fixed arguments
  } cases[] = {
      {"", {}},
      {"[dev]\nport = 9000\n", {}},
      {"[dev]\nip = \"0.0.0.0\"\n", {"--ip", "0.0.0.0"}},
      {"[dev]\nlocal_protocol = \"https\"\n", {"--local-protocol", "https"}},
      {"[dev]\nip = \"::1\"\nlocal_protocol = \"https\"\n",
       {"--ip", "::1", "--local-protocol", "https"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dev);
    // The base text ends with a newline, so the table header starts on a line of its own. Each
    // write replaces the file from the case before.
    write_config(std::string(kNoMain) + c.dev);
    for (const bool connect : {false, true}) {
      auto setup = connect ? ShadowConfig::create_connect(project, root)
                           : ShadowConfig::create(project, root);
      ASSERT_TRUE(setup.ok()) << setup.error().display();
      const auto args = setup->get_wrangler_args(project / "wrangler.toml", 8787);
      ASSERT_EQ(args.size(), 14 + c.tail.size());
      EXPECT_EQ(args[2], setup->toml_path.string());
      // The working directory is the folder of the configuration file given to the call, not the
      // generated folder.
      EXPECT_EQ(args[4], project.string());
      EXPECT_EQ(args[6], (project / ".wrangler/state").string());
      EXPECT_EQ(std::vector<std::string>(args.begin() + 7, args.begin() + 9),
                (std::vector<std::string>{"--port", "8787"}));
      EXPECT_EQ(args[13], "__TOLLBROOK_PORT:8787");
      EXPECT_EQ(std::vector<std::string>(args.begin() + 14, args.end()), c.tail);
    }
  }
}

// A key without a value is a TOML syntax error. It must leave the same traces as a missing file:
// the folder is there, the generated configuration is not.
TEST_F(ShadowConfigCreate, UnreadableConfigurationIsReportedAfterTheFolderIsMade) {
  write_config("name = \n");
  auto setup = ShadowConfig::create(project, root);
  ASSERT_FALSE(setup.ok());
  EXPECT_TRUE(fs::is_directory(projects_dir() / get_project_hash(project)));
  EXPECT_FALSE(fs::exists(projects_dir() / get_project_hash(project) / "wrangler.toml"));
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
