/*
 * Drives the file, dialog and opener commands through the bridge as a page in browser mode would.
 * Access follows from earlier dialog answers: a folder picked in an open dialog may be listed, and
 * a path chosen in a save dialog may be written. The order of calls within a test therefore
 * matters, since each dialog call changes what later calls may do. Every test gets a fresh
 * directory tree and a fresh core, so no grant carries over.
 */
#include "shell/context.hpp"
#include "shell/shell_core.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace tollbrook::shell {
namespace {

namespace fs = std::filesystem;

// Browser-mode calls through the bridge: the user "picks" by typing a path.
class FileScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart. Anything left by an earlier process with
    // the same id is removed first.
    root_ = fs::temp_directory_path() / ("tb-scope-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "picked" / "sub");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "picked" / "a.txt") << "a";
    std::ofstream(root_ / "outside" / "secret.txt") << "s";
    // A link inside the picked folder that leads out of it, used to show that a grant does not
    // follow links.
    fs::create_directory_symlink(root_ / "outside", root_ / "picked" / "link");
  }
  void TearDown() override { fs::remove_all(root_); }

  commands::CommandReply call(const std::string& name, nlohmann::json args) {
    // The callback refers to this local promise, so the call must not return before the reply.
    // get() blocks until then, and a command that never answers would hang the test.
    std::promise<commands::CommandReply> answer;
    core_.bridge().invoke(name, {std::move(args), false}, CallOrigin{},
                          [&](commands::CommandReply reply) { answer.set_value(reply); });
    return answer.get_future().get();
  }

  fs::path root_;
  // Must stay above core_: members are built in declaration order, and core_ is constructed from
  // this context.
  AppContext context_ = create_context(embedded_asset_table());
  ShellCore core_{context_, nullptr, "/nonexistent"};
};

TEST_F(FileScope, ReadDirOnlyAtOrUnderAPickedFolderAndNeverThroughLinks) {
  const std::string picked = (root_ / "picked").string();
  // The same path is refused here and listed below; the dialog answer in between makes the
  // difference.
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", picked}}).ok);
  const auto chosen =
      call("plugin:dialog|open", {{"options", {{"directory", true}}}, {"promptedPath", picked}});
  ASSERT_TRUE(chosen.ok) << chosen.body;
  EXPECT_EQ(chosen.body, nlohmann::json(picked).dump());

  const auto listing = call("plugin:fs|read_dir", {{"path", picked}});
  ASSERT_TRUE(listing.ok) << listing.body;
  const auto entries = nlohmann::json::parse(listing.body);
  // The entries are a.txt, link and sub, in name order. The link is listed, but as a link and not
  // as a directory, although its target is one.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["name"], "a.txt");
  EXPECT_EQ(entries[1]["name"], "link");
  EXPECT_EQ(entries[1]["isSymlink"], true);
  EXPECT_EQ(entries[1]["isDirectory"], false);

  EXPECT_TRUE(call("plugin:fs|read_dir", {{"path", picked + "/sub"}}).ok);
  // Refused in turn: a link leading out, a climb with "..", a folder never picked, and a relative
  // path.
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", picked + "/link"}}).ok);
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", picked + "/../outside"}}).ok);
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", (root_ / "outside").string()}}).ok);
  EXPECT_FALSE(call("plugin:fs|read_dir", {{"path", "picked"}}).ok);
}

TEST_F(FileScope, WriteTextFileOnlyToAPathChosenInASaveDialog) {
  const std::string target = (root_ / "export.json").string();
  EXPECT_FALSE(call("plugin:fs|write_text_file", {{"path", target}, {"contents", "{}"}}).ok);
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(call("plugin:dialog|save", {{"promptedPath", target}}).ok);
  ASSERT_TRUE(call("plugin:fs|write_text_file", {{"path", target}, {"contents", "{\"a\":1}"}}).ok);
  std::string written;
  std::getline(std::ifstream(target), written);
  EXPECT_EQ(written, "{\"a\":1}");
  // The grant covers the one chosen file, so a neighbour in the same folder stays closed.
  EXPECT_FALSE(call("plugin:fs|write_text_file",
                    {{"path", (root_ / "other.json").string()}, {"contents", "x"}})
                   .ok);
}

TEST_F(FileScope, TypedSaveOverAnExistingFileAsksFirst) {
  // The target does not exist, so a check that follows links would call this name free. It must
  // still count as existing.
  fs::create_symlink(root_ / "gone.txt", root_ / "dangling.txt");
  for (const fs::path& existing : {root_ / "picked" / "a.txt", root_ / "dangling.txt"}) {
    const std::string target = existing.string();
    const auto asked = call("plugin:dialog|save", {{"promptedPath", target}});
    ASSERT_TRUE(asked.ok) << asked.body;
    // Asking is a successful reply whose body is an object, {"exists": path}, where a granted save
    // answers with the path as a JSON string.
    EXPECT_EQ(nlohmann::json::parse(asked.body), (nlohmann::json{{"exists", target}}));
    // The question grants nothing.
    EXPECT_FALSE(call("plugin:fs|write_text_file", {{"path", target}, {"contents", "x"}}).ok);
    // Only the JSON value true confirms; the string "yes" gets the same question again.
    const auto refused =
        call("plugin:dialog|save", {{"promptedPath", target}, {"overwrite", "yes"}});
    EXPECT_EQ(nlohmann::json::parse(refused.body), (nlohmann::json{{"exists", target}}));

    const auto confirmed =
        call("plugin:dialog|save", {{"promptedPath", target}, {"overwrite", true}});
    ASSERT_TRUE(confirmed.ok) << confirmed.body;
    EXPECT_EQ(confirmed.body, nlohmann::json(target).dump());
    EXPECT_TRUE(call("plugin:fs|write_text_file", {{"path", target}, {"contents", "x"}}).ok);
  }
  // Nothing exists at this name, so the path is granted at once, without a question.
  const std::string fresh = (root_ / "new.txt").string();
  EXPECT_EQ(call("plugin:dialog|save", {{"promptedPath", fresh}}).body,
            nlohmann::json(fresh).dump());
}

TEST_F(FileScope, TypedDialogAnswersAreChecked) {
  // Refused are a relative path, a file where a folder was asked for, and a save into a folder
  // that does not exist. Leaving out promptedPath counts as cancelling: the call succeeds with
  // null.
  EXPECT_FALSE(call("plugin:dialog|open",
                    {{"options", {{"directory", true}}}, {"promptedPath", "relative/path"}})
                   .ok);
  EXPECT_FALSE(call("plugin:dialog|open", {{"options", {{"directory", true}}},
                                           {"promptedPath", (root_ / "picked" / "a.txt").string()}})
                   .ok);
  EXPECT_FALSE(call("plugin:dialog|save", {{"promptedPath", (root_ / "nope" / "x").string()}}).ok);
  const auto cancelled = call("plugin:dialog|open", nlohmann::json::object());
  ASSERT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.body, "null");
}

TEST_F(FileScope, ShellOpenAcceptsOnlyWebAddresses) {
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://example.com"}}).ok);
  EXPECT_FALSE(call("plugin:shell|open", {{"path", "file:///etc/passwd"}}).ok);
  // The address is fine here; naming the program to open it with is what gets the call refused.
  EXPECT_FALSE(
      call("plugin:shell|open", {{"path", "https://example.com"}, {"with", "firefox"}}).ok);
}

}  // namespace
}  // namespace tollbrook::shell
