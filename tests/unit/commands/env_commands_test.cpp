/*
 * Checks reading and editing of a project's .dev.vars file, and the listing of variables from its
 * wrangler configuration. Tests call the command functions on temporary folders and mostly compare
 * the file byte for byte afterwards, because an edit may change just the lines of its own key.
 * Where quoting is involved, the value is also read back, since the written form may differ from
 * the typed one. Refused edits must leave the file as it was.
 */
#include "commands/env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

namespace tollbrook::commands::env {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the zeroed struct gives 0, which none of the expected modes equals.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Neither case is an error: a project without the file has no variables yet. file_exists is what
// tells this from a file that is present but empty.
TEST(EnvCommands, MissingFileOrFolderReadsEmpty) {
  TempDir dir;
  for (const std::string& project : {dir.path().string(), (dir / "nope").string()}) {
    auto config = get_env_variables(project);
    ASSERT_TRUE(config.ok());
    EXPECT_TRUE(config->variables.empty());
    EXPECT_FALSE(config->file_exists);
  }
}

TEST(EnvCommands, UnreadableFileFailsWithPath) {
  TempDir dir;
  // A folder under the file's name can be opened but not read, which gives a read error even when
  // the tests run as root.
  std::filesystem::create_directory(dir / ".dev.vars");
  auto config = get_env_variables(dir.path().string());
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().display(),
            "Failed to read configuration: " + (dir / ".dev.vars").string() +
                ": Is a directory (os error 21)");

  TempDir other;
  // The byte 0xFF cannot occur in UTF-8. The read must fail instead of replacing it, or a later
  // edit would write the altered text back.
  write_file(other / ".dev.vars", "K=\xff\n");
  auto bad = get_env_variables(other.path().string());
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().display().find("stream did not contain valid UTF-8"), std::string::npos);
}

TEST(EnvCommands, FirstAddCreatesPrivateFileWithHeader) {
  TempDir dir;
  auto config = add_env_variable(dir.path().string(), "API_TOKEN", "abc", false);
  ASSERT_TRUE(config.ok()) << config.error().display();
  EXPECT_TRUE(config->file_exists);
  ASSERT_EQ(config->variables.size(), 1u);
  EXPECT_FALSE(config->variables[0].is_secret);  // the caller's flag
  EXPECT_EQ(read_file(dir / ".dev.vars"), std::string(kDevVarsHeader) + "API_TOKEN=abc\n");
  // The file can hold secrets, so a new one is readable and writable by its owner alone.
  EXPECT_EQ(mode_of(dir / ".dev.vars"), 0600u);
  // The written line has no room for the flag, so what the caller passed lasts for that reply
  // only; a fresh read works it out again and here says true.
  EXPECT_TRUE(get_env_variables(dir.path().string())->variables[0].is_secret);  // the rule's
}

TEST(EnvCommands, EditsKeepUntouchedLinesByteForByte) {
  TempDir dir;
  // Combines what an edit must carry through untouched: CRLF line ends, a comment, a blank line, a
  // quoted value over three lines and a line that is no assignment.
  const std::string original =
      "# keep me\r\n\r\nA=1\r\nPEM=\"-----BEGIN KEY-----\r\nMIIB==\r\n-----END KEY-----\"\r\n"
      "junk line\r\nB=2\r\n";
  write_file(dir / ".dev.vars", original);
  ::chmod((dir / ".dev.vars").c_str(), 0640);
  const std::string project = dir.path().string();

  ASSERT_TRUE(add_env_variable(project, "C", "3", false).ok());
  // The appended line takes over the CRLF ending of the file.
  EXPECT_EQ(read_file(dir / ".dev.vars"), original + "C=3\r\n");
  ASSERT_TRUE(update_env_variable(project, "A", "x y", true).ok());
  std::string expected = original + "C=3\r\n";
  // The value now holds a space, so it is written in double quotes; the bytes around the entry
  // stay the same.
  expected.replace(expected.find("A=1"), 3, "A=\"x y\"");
  EXPECT_EQ(read_file(dir / ".dev.vars"), expected);
  auto after = delete_env_variable(project, "B");
  ASSERT_TRUE(after.ok());
  // The five characters are `B=2` plus its CRLF: a deletion takes the line end along and leaves no
  // blank line.
  expected.erase(expected.find("B=2\r\n"), 5);
  EXPECT_EQ(read_file(dir / ".dev.vars"), expected);
  // An existing file keeps its mode; 0600 applies to newly created files.
  EXPECT_EQ(mode_of(dir / ".dev.vars"), 0640u);
  ASSERT_EQ(after->variables.size(), 3u);
  // Line breaks inside a quoted value read as \n even though the file has \r\n there, and the
  // bytes on disk stay CRLF.
  EXPECT_EQ(after->variables[1].value, "-----BEGIN KEY-----\nMIIB==\n-----END KEY-----");
}

// A key on two lines names neither: edit and delete are refused and every
// line stays; the other keys still edit as before.
TEST(EnvCommands, KeyWrittenTwiceIsNotEditedOrDeleted) {
  TempDir dir;
  const std::string original = "K=1\n# note\nK=2\nO=3\n";
  write_file(dir / ".dev.vars", original);
  const std::string project = dir.path().string();
  const std::string text =
      "Environment variable 'K' is written 2 times in .dev.vars; keep one of its lines to edit it "
      "here";
  const auto updated = update_env_variable(project, "K", "9", false);
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().display(), text);
  const auto deleted = delete_env_variable(project, "K");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().display(), text);
  EXPECT_EQ(read_file(dir / ".dev.vars"), original);
  ASSERT_TRUE(update_env_variable(project, "O", "4", false).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"), "K=1\n# note\nK=2\nO=4\n");
  // Reading does not merge the double key: both K lines are listed, and O makes three.
  EXPECT_EQ(get_env_variables(project)->variables.size(), 3u);
}

TEST(EnvCommands, RefusalsLeaveFileUnchanged) {
  TempDir dir;
  write_file(dir / ".dev.vars", "K=1\n");
  const std::string project = dir.path().string();
  struct Case {
    Result<EnvConfig> outcome;
    std::string text;
  };
  // The calls run in order while this list is built, before the loop looks at a single outcome, so
  // the file check at the end covers them together. Keys are case-sensitive, so "k" is not found
  // beside "K". A line break is whitespace too but gets its own message, which means it is tested
  // first.
  const std::vector<Case> cases = {
      {add_env_variable(project, "K", "2", false), "Environment variable 'K' already exists"},
      {update_env_variable(project, "k", "2", false), "Environment variable not found: k"},
      {delete_env_variable(project, "X"), "Environment variable not found: X"},
      {add_env_variable(project, "", "v", false), "Invalid value for key: must not be empty"},
      {add_env_variable(project, "A=B", "v", false), "Invalid value for key: must not contain '='"},
      {add_env_variable(project, "A B", "v", false),
       "Invalid value for key: must not contain whitespace"},
      {add_env_variable(project, "A\nB", "v", false),
       "Invalid value for key: must not contain a line break"},
      {add_env_variable(project, "#A", "v", false),
       "Invalid value for key: must not start with '#'"},
      {add_env_variable(project, "caf\xc3\xa9", "v", false),
       "Invalid value for key: must hold only letters, digits, '_', '.' and '-'"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome.ok()) << c.text;
    EXPECT_EQ(c.outcome.error().display(), c.text);
  }
  // The list is checked as a whole before writing: the bad key " B" stops the valid K entry as
  // well.
  EXPECT_FALSE(save_env_variables(project, {{"K", "1", false}, {" B", "1", false}}).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"), "K=1\n");
}

// In double quotes the literal \n would read back as a line break, and the value contains the
// single quote and the backtick that would close the other two quoted forms. Refusing is better
// than storing a key that silently changes.
TEST(EnvCommands, ValueThatWouldReadBackChangedIsRefused) {
  TempDir dir;
  write_file(dir / ".dev.vars", "K=1\n");
  const std::string project = dir.path().string();
  // Every kind of quote, a line break and a literal \n: no form carries it.
  const std::string value = "{\n  \"private_key\": \"-----BEGIN-----\\nMII\"\n} `it's`";
  const std::string text =
      "Invalid value for value: cannot be written so that wrangler reads it back unchanged: no "
      "form (bare, \"...\", '...' or `...`) carries it whole";
  auto added = add_env_variable(project, "SA", value, true);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().display(), text);
  EXPECT_FALSE(update_env_variable(project, "K", value, false).ok());
  // A save is refused for one such value even though the K entry beside it could be written.
  EXPECT_FALSE(save_env_variables(project, {{"K", "1", false}, {"SA", value, true}}).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"), "K=1\n");
}

TEST(EnvCommands, QuotesReachTheReaderAsTyped) {
  TempDir dir;
  const std::string project = dir.path().string();
  // The value holds both double and single quotes, so backticks are the one quoted form that can
  // take it without a clash.
  const std::string value = "she said \"hi\" and 'bye'";
  ASSERT_TRUE(add_env_variable(project, "QUOTES", value, false).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"),
            std::string(kDevVarsHeader) + "QUOTES=`she said \"hi\" and 'bye'`\n");
  EXPECT_EQ(get_env_variables(project)->variables[0].value, value);
}

TEST(EnvCommands, ExportLinesShowTheirKeyAndKeepThePrefix) {
  TempDir dir;
  write_file(dir / ".dev.vars", "export KEY=value\nexport OTHER=1\n");
  const std::string project = dir.path().string();
  auto config = get_env_variables(project);
  ASSERT_EQ(config->variables.size(), 2u);
  EXPECT_EQ(config->variables[0].key, "KEY");
  EXPECT_EQ(config->variables[0].value, "value");
  // The prefix is not part of the key, so KEY finds the line, and the edit replaces the value
  // behind it without dropping `export`.
  ASSERT_TRUE(update_env_variable(project, "KEY", "new", false).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"), "export KEY=new\nexport OTHER=1\n");
}

TEST(EnvCommands, EditThatWouldChangeANeighbourIsRefused) {
  TempDir dir;
  // `A:` with nothing after it would take an appended line as its value.
  write_file(dir / ".dev.vars", "A:\n");
  const std::string project = dir.path().string();
  // Key and value are fine in themselves; the refusal is on account of A, whose reading would
  // change. The edited text therefore has to be judged as a whole, not just the new line.
  auto outcome = add_env_variable(project, "B", "2", false);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(),
            "Invalid value for value: after this edit wrangler would read other entries of the "
            "file differently (a malformed line nearby); correct the file by hand first");
  EXPECT_EQ(read_file(dir / ".dev.vars"), "A:\n");
}

TEST(EnvCommands, ValueWithApostropheAndLiteralEscapeRoundTrips) {
  TempDir dir;
  const std::string project = dir.path().string();
  // The apostrophe rules out single quotes, and in double quotes the \n of C:\new would become a
  // line break. The test leaves the choice of form open and checks just the value read back.
  ASSERT_TRUE(add_env_variable(project, "P", "it's C:\\new", false).ok());
  auto config = get_env_variables(project);
  ASSERT_EQ(config->variables.size(), 1u);
  EXPECT_EQ(config->variables[0].value, "it's C:\\new");
}

TEST(EnvCommands, ValueWithLineBreakSurvivesRoundTrip) {
  TempDir dir;
  const std::string project = dir.path().string();
  ASSERT_TRUE(add_env_variable(project, "MULTI", "a\nb\r\nc", false).ok());
  // A second entry shows that the first one ends where it should and does not swallow the line
  // after it.
  ASSERT_TRUE(add_env_variable(project, "NEXT", "x", false).ok());
  auto config = get_env_variables(project);
  ASSERT_EQ(config->variables.size(), 2u);
  EXPECT_EQ(config->variables[0].value, "a\nb\r\nc");
  // The breaks are written as \n and \r\n escapes on a single line. That keeps the \r, which a raw
  // line break inside quotes would lose on reading.
  EXPECT_NE(read_file(dir / ".dev.vars").find("MULTI=\"a\\nb\\r\\nc\"\n"), std::string::npos);
}

TEST(EnvCommands, SaveKeepsCommentsAndWritesTheList) {
  TempDir dir;
  write_file(dir / ".dev.vars", "# note\nA=1\nB=2\n");
  const std::string project = dir.path().string();
  // The list is the complete wanted state, not a set of changes: A is missing from it and loses
  // its line, B is changed in place and C is appended.
  ASSERT_TRUE(save_env_variables(project, {{"B", "3", false}, {"C", "4", false}}).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"), "# note\nB=3\nC=4\n");
  // An empty list removes the variables but not the comment.
  ASSERT_TRUE(save_env_variables(project, {}).ok());
  EXPECT_EQ(read_file(dir / ".dev.vars"), "# note\n");

  TempDir fresh;
  // Saving nothing in a project without the file still creates it, with the header as its whole
  // content.
  ASSERT_TRUE(save_env_variables(fresh.path().string(), {}).ok());
  EXPECT_EQ(read_file(fresh / ".dev.vars"), std::string(kDevVarsHeader));
}

TEST(EnvCommands, WritesThroughSymlinkToTarget) {
  TempDir dir;
  write_file(dir / "shared.env", "A=1\n");
  std::filesystem::create_directory(dir / "project");
  // A relative link target is resolved from the folder of the link, so it leads from project/ up
  // to shared.env. Replacing the link by a regular file would cut the project off from the shared
  // one, which the two checks below rule out.
  std::filesystem::create_symlink("../shared.env", dir / "project/.dev.vars");
  ASSERT_TRUE(add_env_variable((dir / "project").string(), "B", "2", false).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "project/.dev.vars"));
  EXPECT_EQ(read_file(dir / "shared.env"), "A=1\nB=2\n");
}

TEST(EnvCommands, MissingProjectFolderFailsToWrite) {
  TempDir dir;
  const std::string project = (dir / "gone").string();
  auto outcome = add_env_variable(project, "A", "1", false);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().display(), "Failed to write configuration: " + project +
                                           "/.dev.vars: No such file or directory (os error 2)");
  // The missing folder is not created, and no helper file is left beside it.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// An add reads the file, changes the text and writes it back. If two threads did this at once from
// the same text, the later write would drop the other's line, so the edits must be serialized.
TEST(EnvCommands, ConcurrentAddsLoseNothing) {
  TempDir dir;
  const std::string project = dir.path().string();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 5; ++j)
        (void)add_env_variable(project, "K" + std::to_string(i) + "_" + std::to_string(j), "v",
                               false);
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(get_env_variables(project)->variables.size(), 40u);
}

// Having no configuration file is a success with an empty config_file, not an error.
TEST(EnvCommands, TomlVars) {
  TempDir none;
  auto empty = get_toml_vars(none.path().string());
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->config_file.has_value());

  TempDir json;
  write_file(json / "wrangler.json", R"({"name": "app", "vars": {"A": "1"}})");
  auto from_json = get_toml_vars(json.path().string());
  ASSERT_TRUE(from_json.ok()) << from_json.error().display();
  EXPECT_EQ(from_json->config_file, "wrangler.json");
  ASSERT_EQ(from_json->variables.size(), 1u);

  TempDir both;
  write_file(both / "wrangler.toml",
             testing::minimal_toml("app") + "\n[vars]\nGREETING = \"hi\"\n");
  // This file has no vars, so finding GREETING proves that the TOML was read: it takes precedence
  // when both files exist.
  write_file(both / "wrangler.json", R"({"name": "app"})");
  auto from_toml = get_toml_vars(both.path().string());
  ASSERT_TRUE(from_toml.ok());
  EXPECT_EQ(from_toml->config_file, "wrangler.toml");
  ASSERT_EQ(from_toml->variables.size(), 1u);
  EXPECT_EQ(from_toml->variables[0].key, "GREETING");
  EXPECT_EQ(from_toml->variables[0].value, "hi");
}

}  // namespace
}  // namespace tollbrook::commands::env
