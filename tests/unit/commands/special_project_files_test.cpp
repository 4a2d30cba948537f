// A project file that is not a regular file (a named pipe, a socket, a device
// node, a link to the zero device) is refused at once by every command that
// reads it, through the real dispatcher, and left as it is.

#include "support/command_runner.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>

namespace tollbrook {
namespace {

namespace fs = std::filesystem;

class SpecialProjectFiles : public ::testing::Test {
 protected:
  SpecialProjectFiles() : runner_(state()) {}

  commands::ManagedState state() {
    commands::ManagedState s;
    s.process_manager = wrangler::create_process_manager();
    s.db = make_shared_state<database::AppDatabase>(
        database::AppDatabase::open_at(data_ / "app.db").value());
    return s;
  }

  // Each command's answer for the project: a refusal that says the kind and,
  // where it names `file`, names it once. The configuration reader gives the
  // bare I/O error, the readers of one named file put the path before it.
  void expect_refused(const std::vector<std::pair<std::string, nlohmann::json>>& calls,
                      const fs::path& file, const std::string& kind) {
    const std::string refusal = "it is " + kind + ", not a regular file";
    for (const auto& [name, args] : calls) {
      const testing::Answer answer = runner_.call(name, args);
      EXPECT_FALSE(answer.ok) << name << " on " << kind;
      const bool names_file = answer.text().starts_with("Failed to read configuration: ");
      EXPECT_EQ(answer.text(),
                names_file ? "Failed to read configuration: " + file.string() + ": " + refusal
                           : "IO error: " + refusal)
          << name;
    }
  }

  testing::TempDir data_;
  testing::TempDir work_;
  testing::CommandRunner runner_;
};

TEST_F(SpecialProjectFiles, ConfigurationFileIsRefusedWithoutWaiting) {
  int made = 0;
  for (const std::string name : {"wrangler.toml", "wrangler.json"}) {
    for (const testing::SpecialKind& kind : testing::special_kinds()) {
      const fs::path project = work_ / (name + " " + kind.name);
      fs::create_directories(project);
      const fs::path file = project / name;
      if (!kind.make(file))
        continue;  // no device nodes without the right to make them
      ++made;
      const mode_t type = testing::entry_type(file);
      const nlohmann::json at = {{"projectPath", project.string()}};
      expect_refused({{"add_project", {{"path", project.string()}}},
                      {"get_toml_vars", at},
                      {"get_wrangler_config_content", at}},
                     file, kind.text);
      EXPECT_EQ(testing::entry_type(file), type) << kind.name;
    }
  }
  EXPECT_GE(made, 6);
}

TEST_F(SpecialProjectFiles, DevVarsIsRefusedAndLeftAsItIs) {
  for (const testing::SpecialKind& kind : testing::special_kinds()) {
    const fs::path project = work_ / kind.name;
    testing::write_file(project / "wrangler.toml", testing::minimal_toml("p"));
    const fs::path file = project / ".dev.vars";
    if (!kind.make(file))
      continue;
    const mode_t type = testing::entry_type(file);
    const nlohmann::json at = {{"projectPath", project.string()}};
    nlohmann::json add = at;
    add.update({{"key", "K"}, {"value", "v"}, {"isSecret", false}});
    expect_refused({{"get_env_variables", at}, {"add_env_variable", add}}, file, kind.text);
    EXPECT_EQ(testing::entry_type(file), type) << kind.name;
  }
}

// The content command reads with the same cap as the configuration reader.
TEST_F(SpecialProjectFiles, ConfigurationContentHasTheReadersCap) {
  const fs::path project = work_ / "big";
  testing::write_file(project / "wrangler.toml",
                      testing::minimal_toml("big") + "# " + std::string(5 << 20, 'x') + "\n");
  const testing::Answer answer =
      runner_.call("get_wrangler_config_content", {{"projectPath", project.string()}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text(), "Failed to read configuration: " + (project / "wrangler.toml").string() +
                               ": file is larger than 4194304 bytes");
}

}  // namespace
}  // namespace tollbrook
