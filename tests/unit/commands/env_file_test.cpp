#include "commands/env_file.hpp"

#include <gtest/gtest.h>

namespace tollbrook::commands::env {
namespace {

struct ParseCase {
  std::string text;
  std::vector<std::pair<std::string, std::string>> expected;
};

std::vector<std::pair<std::string, std::string>> pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const EnvVariable& v : parse_env_file(text))
    out.emplace_back(v.key, v.value);
  return out;
}

TEST(EnvFileParse, Table) {
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"\n\n# only a comment\n   # indented comment\n", {}},
      {"NOEQUALS\n=v\nK=\nK2=a=b\n", {{"", "v"}, {"K", ""}, {"K2", "a=b"}}},
      {"A=value # note\n", {{"A", "value # note"}}},
      {"  KEY  =  \" spaced \"  \n", {{"KEY", " spaced "}}},
      {"Q=\"\nO=\"open\nM=\"mixed'\n", {{"Q", "\""}, {"O", "\"open"}, {"M", "\"mixed'"}}},
      {"D=\"say \\\"hi\\\"\"\nS='a\\\"b'\nU=a\\\"b\n",
       {{"D", "say \"hi\""}, {"S", "a\\\"b"}, {"U", "a\\\"b"}}},
      {"A=1\r\nB=2\r\nC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"K=1\nK=2\n", {{"K", "1"}, {"K", "2"}}},
      {"N=\"line1\\nline2\\r\"\n", {{"N", "line1\nline2\r"}}},
      {"\xc2\xa0K=v\xe3\x80\x80\n", {{"K", "v"}}},
  };
  for (const ParseCase& c : cases)
    EXPECT_EQ(pairs(c.text), c.expected) << c.text;
}

TEST(EnvFileParse, MultiLineQuotedValueIsOneEntry) {
  const std::string text =
      "A=1\nPEM=\"-----BEGIN KEY-----\nMIIBOgIBAAJBAK==\n-----END KEY-----\"\nB=2\n";
  EXPECT_EQ(pairs(text), (std::vector<std::pair<std::string, std::string>>{
                             {"A", "1"},
                             {"PEM", "-----BEGIN KEY-----\nMIIBOgIBAAJBAK==\n-----END KEY-----"},
                             {"B", "2"}}));
}

TEST(EnvFileParse, UnclosedQuoteDoesNotSwallowLaterEntries) {
  EXPECT_EQ(pairs("A=\"open\nB=1\nC=\"x\"\n"), (std::vector<std::pair<std::string, std::string>>{
                                                   {"A", "\"open"}, {"B", "1"}, {"C", "x"}}));
}

TEST(EnvFileSecretRule, Table) {
  for (const char* key :
       {"api_key", "GithubToken", "MONKEY", "Private_Url", "db_password", "MY_SECRET",
        "\xc5\xbf"
        "ecret"}) {
    EXPECT_TRUE(is_secret_key(key)) << key;
  }
  for (const char* key : {"PORT", "DB_PASS", "", "K_E_Y"})
    EXPECT_FALSE(is_secret_key(key)) << key;
  EXPECT_TRUE(parse_env_file("api_token=1\n").front().is_secret);
}

TEST(EnvFileSerialize, EmptyListIsTheHeader) {
  EXPECT_EQ(serialize_env_file({}), std::string(kDevVarsHeader));
  EXPECT_EQ(kDevVarsHeader.size(), 83u);
}

TEST(EnvFileSerialize, ValuesRoundTrip) {
  const std::vector<std::string> values = {
      "plain",      "with space",    "say \"hi\"",
      "it's",       "a#b",           "",
      "tab\tin",    "back\\slash=x", "line1\nline2",
      "cr\rlf\r\n", "lit \\n esc",   "\"",
      "'q'",        "end\\",         "-----BEGIN-----\nABC==\n-----END-----"};
  for (const std::string& value : values) {
    const auto read = parse_env_file(serialize_env_file({{"K", value, false}}));
    ASSERT_EQ(read.size(), 1u) << value;
    EXPECT_EQ(read.front().value, value);
  }
}

TEST(EnvFileSerialize, QuotingRules) {
  EXPECT_EQ(serialize_env_file({{"A", "x y", false}}).substr(kDevVarsHeader.size()), "A=\"x y\"\n");
  EXPECT_EQ(serialize_env_file({{"A", "a\"b", false}}).substr(kDevVarsHeader.size()),
            "A=\"a\\\"b\"\n");
  // White space at an end would be trimmed away unquoted.
  EXPECT_EQ(serialize_env_file({{"A", "t\\=\t", false}}).substr(kDevVarsHeader.size()),
            "A=\"t\\=\t\"\n");
  EXPECT_EQ(serialize_env_file({{"A", "t\\=x", false}}).substr(kDevVarsHeader.size()), "A=t\\=x\n");
  for (const std::string value : {"\tlead", "trail\t", "nbsp\xc2\xa0"}) {
    const auto read = parse_env_file(serialize_env_file({{"K", value, false}}));
    ASSERT_EQ(read.size(), 1u) << value;
    EXPECT_EQ(read.front().value, value);
  }
  EXPECT_EQ(serialize_env_file({{"A", "a\nb", false}}).substr(kDevVarsHeader.size()),
            "A=\"a\\nb\"\n");
}

TEST(EnvFileSerialize, LiteralEscapeWithApostropheRoundTrips) {
  for (const std::string value : {"it's C:\\new", "'\\r'", "a\\n'b c"}) {
    const auto read = parse_env_file(serialize_env_file({{"K", value, false}}));
    ASSERT_EQ(read.size(), 1u) << value;
    EXPECT_EQ(read.front().value, value);
  }
}

TEST(EnvFileValues, LineBreakWithLiteralEscapeIsRefused) {
  // A pretty-printed service account JSON: real line breaks and escaped ones.
  EXPECT_TRUE(value_problem("{\n  \"key\": \"-----BEGIN-----\\nMII\"\n}").has_value());
  EXPECT_TRUE(value_problem("a\rb\\r").has_value());
  for (const char* value : {"a\nb", "lit \\n", "it's \\n", "", "end\\"})
    EXPECT_FALSE(value_problem(value).has_value()) << value;
}

TEST(EnvFileKeys, Refusals) {
  for (const char* key : {"", "A=B", "A B", "A\tB", "#A", "A\nB", "A\rB",
                          "A\xc2\xa0"
                          "B"})
    EXPECT_TRUE(key_problem(key).has_value()) << key;
  EXPECT_TRUE(key_problem(std::string("A\0B", 3)).has_value());
  for (const char* key : {"API_KEY", "a.b-c", "K#"})
    EXPECT_FALSE(key_problem(key).has_value()) << key;
}

const std::string kRichFile =
    "# Local settings\r\n"
    "\r\n"
    "FIRST=1\r\n"
    "# the signing key\r\n"
    "PEM=\"-----BEGIN KEY-----\r\nMIIBOgIBAAJBAK==\r\n-----END KEY-----\"\r\n"
    "  odd line without equals\r\n"
    "LAST='single quoted'";

TEST(EnvFileEdits, AppendKeepsEverythingAndAddsOneLine) {
  const std::string out = append_entry(kRichFile, {"NEW", "v", false});
  EXPECT_EQ(out, kRichFile + "\r\nNEW=v\r\n");
  EXPECT_EQ(append_entry("", {"K", "v", false}), std::string(kDevVarsHeader) + "K=v\n");
}

TEST(EnvFileEdits, ReplaceTouchesOnlyTheEntry) {
  const auto entries = parse_env_entries(kRichFile);
  ASSERT_EQ(entries.size(), 3u);
  const std::string out = replace_entry(kRichFile, entries[0], {"FIRST", "one two", false});
  std::string expected = kRichFile;
  expected.replace(expected.find("FIRST=1"), 7, "FIRST=\"one two\"");
  EXPECT_EQ(out, expected);
  // The last line has no line end and gets none.
  EXPECT_EQ(replace_entry(kRichFile, entries[2], {"LAST", "x", false}),
            kRichFile.substr(0, kRichFile.find("LAST=")) + "LAST=x");
}

TEST(EnvFileEdits, RemoveTakesWholeMultiLineEntry) {
  const auto entries = parse_env_entries(kRichFile);
  std::string expected = kRichFile;
  const std::size_t begin = expected.find("PEM=");
  expected.erase(begin, expected.find("  odd") - begin);
  EXPECT_EQ(remove_entries(kRichFile, {entries[1]}), expected);
}

TEST(EnvFileEdits, MergeKeepsUnchangedBytesAndAppendsNew) {
  auto variables = parse_env_file(kRichFile);
  variables[0].value = "2";                // FIRST changes
  variables.erase(variables.begin() + 2);  // LAST goes
  variables.push_back({"ADDED", "a", false});
  const std::string out = merge_entries(kRichFile, variables);
  EXPECT_NE(out.find("# Local settings\r\n\r\nFIRST=2\r\n# the signing key\r\nPEM=\"-----BEGIN"),
            std::string::npos);
  EXPECT_NE(out.find("-----END KEY-----\"\r\n  odd line without equals\r\n"), std::string::npos);
  EXPECT_EQ(out.find("LAST"), std::string::npos);
  EXPECT_EQ(parse_env_file(out),
            (std::vector<EnvVariable>{variables[0], variables[1], {"ADDED", "a", false}}));
}

TEST(EnvFileEdits, MergeMatchesDuplicatesInOrder) {
  const std::string text = "K=1\nK=2\n";
  EXPECT_EQ(merge_entries(text, {{"K", "1", false}}), "K=1\n");
  EXPECT_EQ(merge_entries(text, {{"K", "1", false}, {"K", "3", false}}), "K=1\nK=3\n");
}

}  // namespace
}  // namespace tollbrook::commands::env
