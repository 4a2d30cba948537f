/*
 * Pins the small functions that the generated folders and files depend on: project hash, TOML
 * escaping, class name check, data folder, API entry lookup and path text. Tables of inputs and
 * exact results cover the pure functions. The lookups that depend on the environment run against
 * temporary folders, with HOME and TOLLBROOK_API_PATH set for a limited scope.
 */
#include "wrangler/shadow/helpers.hpp"

#include "support/temp_dir.hpp"
#include "unit/wrangler/shadow/scoped_env.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tollbrook::wrangler::shadow {
namespace {

using testing::ScopedEnv;

// The hash names the project's folder under .tollbrook/projects, so a changed result would send an
// existing project to a new folder. The path is not normalised first, and leading zeros are not
// padded.
TEST(ProjectHash, MatchesKnownValuesAndKeepsPathTextAsGiven) {
  const struct {
    const char* path;
    const char* hash;
  } cases[] = {
      {"/Users/dev/my-worker", "f46c1e492fb02955"},
      {"/Users/dev/my-worker/", "6f29ff2574c52f7a"},  // a trailing separator is another project
      {"/Users/dev/project-17", "e7904d5a2a06ec9"},   // below 2^60: 15 digits, no padding
  };
  for (const auto& c : cases)
    EXPECT_EQ(get_project_hash(c.path), c.hash) << c.path;
}

// The lone byte 0xff counts as U+FFFD, whose UTF-8 form is ef bf bd, so both spellings hash alike.
// The second check shows that the byte is replaced and not simply dropped.
TEST(ProjectHash, HashesInvalidUtf8AsReplacementCharacter) {
  EXPECT_EQ(get_project_hash("/tmp/a\xff"), get_project_hash("/tmp/a\xef\xbf\xbd"));
  EXPECT_NE(get_project_hash("/tmp/a"), get_project_hash("/tmp/a\xff"));
}

TEST(EscapeTomlString, EscapesQuotesBackslashesAndEveryControlCharacter) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"\\\"", "\\\\\\\""},  // backslash then quote: three backslashes, then the quote
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x1f\x7f\b\f", "\\u0001\\u001F\\u007F\\b\\f"},
      {"bob's-worker", "bob's-worker"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_toml_string(c.input), c.expected) << c.input;
}

// Letters, digits, _ and $ are accepted, with no digit in front. The rule is narrower than
// JavaScript's own, which would also allow "Café".
TEST(ValidateClassName, AcceptsAsciiIdentifiersOnly) {
  for (const char* name : {"Counter", "_counter", "$Counter2", "$", "a1_$"})
    EXPECT_TRUE(validate_class_name(name).ok()) << name;
  for (const char* name : {"", "2Counter", "my-counter", "my.counter", "My Counter", "Caf\xc3\xa9",
                           "\xc3\x89t\xc3\xa9", "a;b", "A}from'x'"})
    EXPECT_FALSE(validate_class_name(name).ok()) << name;
}

TEST(ValidateClassName, ReportsTheFieldAndTheName) {
  const auto status = validate_class_name("my-counter");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(),
            "Invalid value for class_name: Invalid Durable Object class name 'my-counter': must "
            "be a valid JavaScript identifier");
}

// HOME points at an empty temporary folder, so the last check can tell whether the call made the
// directory.
TEST(DataDir, IsDotTollbrookInHome) {
  testing::TempDir home;
  ScopedEnv env("HOME", home.path().string());
  auto dir = get_tollbrook_data_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, home.path() / ".tollbrook");
  EXPECT_FALSE(std::filesystem::exists(*dir));  // only named, not created
}

// Gives each test an empty root and clears TOLLBROOK_API_PATH, so that a value from the
// developer's shell cannot decide the lookup.
class FindApiPath : public ::testing::Test {
 protected:
  testing::TempDir root;
  ScopedEnv no_override{"TOLLBROOK_API_PATH", std::nullopt};

  // The stream is a temporary that closes at the end of its statement, so the file is complete on
  // return.
  std::filesystem::path make_file(const std::string& relative) {
    const auto path = root.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "export default {};\n";
    return path;
  }
};

TEST_F(FindApiPath, FindsTheDevelopmentEntry) {
  const auto entry = make_file("packages/tollbrook-api/src/index.ts");
  auto found = find_tollbrook_api_path(root.path());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, entry);
}

TEST_F(FindApiPath, FailsWhenNoLayoutHasThePackage) {
  auto found = find_tollbrook_api_path(root.path());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().display(), "Resource not found: tollbrook-api");
}

// The development entry exists throughout, so the first block proves precedence and the second
// proves the fallback: an override naming a missing file is passed over without an error. Each
// block ends its own override.
TEST_F(FindApiPath, OverrideWinsWhenItNamesAFileAndIsSkippedOtherwise) {
  const auto entry = make_file("packages/tollbrook-api/src/index.ts");
  const auto bundled = make_file("elsewhere/tollbrook-api.js");
  {
    ScopedEnv env("TOLLBROOK_API_PATH", bundled.string());
    auto found = find_tollbrook_api_path(root.path());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, bundled);
  }
  {
    ScopedEnv env("TOLLBROOK_API_PATH", (root.path() / "missing.js").string());
    auto found = find_tollbrook_api_path(root.path());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, entry);
  }
}

TEST(GeneratedPathText, UsesForwardSlashesAndValidUtf8) {
  EXPECT_EQ(generated_path_text("C:\\work\\app\\index.ts"), "C:/work/app/index.ts");
  EXPECT_EQ(generated_path_text("/tmp/x\xff.ts"), "/tmp/x\xef\xbf\xbd.ts");
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
