/*
 * Checks how env-file text is read, written and edited, in that order. Table tests compare the
 * pairs that parse_env_file gives with fixed expectations; the writing tests pin the quoting that
 * serialize_env_file chooses and then read its output back. The edit tests append, replace, remove
 * and merge entries in one text and compare the bytes around them. replace_entry and
 * remove_entries work on entries that parse_env_entries found in the very same text, so that parse
 * comes first.
 */
#include "commands/env_file.hpp"

#include <gtest/gtest.h>

namespace tollbrook::commands::env {
namespace {

struct ParseCase {
  std::string text;
  std::vector<std::pair<std::string, std::string>> expected;
};

// Leaves out is_secret so that a table row needs just key and value. Order and duplicates are
// kept: "K=1\nK=2\n" gives two pairs.
std::vector<std::pair<std::string, std::string>> pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const EnvVariable& v : parse_env_file(text))
    out.emplace_back(v.key, v.value);
  return out;
}

// Each expectation is what wrangler 4's reader (dotenv's parse) gives for the text.
TEST(EnvFileParse, Table) {
  // The bytes e2 80 a8 are U+2028. In a bare value they are plain content, so A holds "1", the
  // separator and "B=2"; after the closing quote of C they let D=2 begin an entry. The no-break
  // space (c2 a0) and the ideographic space (e3 80 80) are trimmed like blanks, and a leading byte
  // order mark is skipped. Those literals are split after \xa8 because a hex escape would also
  // take in the B or D that follows.
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"\n\n# only a comment\n   # indented comment\n", {}},
      // A key runs on to a '=' on the next line; a line with no key is no entry.
      {"NOEQUALS\n=v\nK=\nK2=a=b\n", {{"NOEQUALS", "v"}, {"K", ""}, {"K2", "a=b"}}},
      {"=v\n", {}},
      {"A=value # note\nH=a#b\nI=\"a\" # c\n", {{"A", "value"}, {"H", "a"}, {"I", "a"}}},
      {"  KEY  =  \" spaced \"  \n", {{"KEY", " spaced "}}},
      {"Q=\"\nO=\"open\nM=\"mixed'\n", {{"Q", "\""}, {"O", "\"open"}, {"M", "\"mixed'"}}},
      // A backslash before a quote is kept.
      {"D=\"say \\\"hi\\\"\"\nS='a\\\"b'\nU=a\\\"b\n",
       {{"D", "say \\\"hi\\\""}, {"S", "a\\\"b"}, {"U", "a\\\"b"}}},
      {"A=1\r\nB=2\r\nC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"A=1\rB=2\r", {{"A", "1"}, {"B", "2"}}},
      {"K=1\nK=2\n", {{"K", "1"}, {"K", "2"}}},
      {"N=\"line1\\nline2\\r\"\nX=\"a\\\\nb\"\n", {{"N", "line1\nline2\r"}, {"X", "a\\\nb"}}},
      {"\xc2\xa0K=v\xe3\x80\x80\n", {{"K", "v"}}},
      {"\xef\xbb\xbfK=1\n", {{"K", "1"}}},
      {"export KEY=value\n  export  SPACED = x\nexport=1\nexport\n",
       {{"KEY", "value"}, {"SPACED", "x"}, {"export", "1"}}},
      {"K: v\nL:\nnext\n", {{"K", "v"}, {"L", "next"}}},
      {"B=`it's \"x\"`\nC='a'b'\n", {{"B", "it's \"x\""}, {"C", "a'b"}}},
      // An empty value takes a quoted next line.
      {"E=\n  'taken'\nF=1\n", {{"E", "taken"}, {"F", "1"}}},
      {"A=1\xe2\x80\xa8"
       "B=2\nC='1'\xe2\x80\xa8"
       "D=2\n",
       {{"A",
         "1\xe2\x80\xa8"
         "B=2"},
        {"C", "1"},
        {"D", "2"}}},
      {"K.a-b=1\nk$=2\nMY KEY=3\n", {{"K.a-b", "1"}}},
  };
  for (const ParseCase& c : cases)
    EXPECT_EQ(pairs(c.text), c.expected) << c.text;
}

TEST(EnvFileParse, MultiLineQuotedValueIsOneEntry) {
  // The == inside the quotes must not be read as a key with an empty value, nor may the line ends
  // close the entry.
  const std::string text =
      "A=1\nPEM=\"-----BEGIN KEY-----\nMIIBOgIBAAJBAK==\n-----END KEY-----\"\nB=2\n";
  EXPECT_EQ(pairs(text), (std::vector<std::pair<std::string, std::string>>{
                             {"A", "1"},
                             {"PEM", "-----BEGIN KEY-----\nMIIBOgIBAAJBAK==\n-----END KEY-----"},
                             {"B", "2"}}));
}

TEST(EnvFileParse, UnclosedQuoteDoesNotSwallowLaterEntries) {
  // The first quote of C could pass for the end of A's value, which would swallow B. Instead the
  // lone quote stays as text and A ends at its own line end.
  EXPECT_EQ(pairs("A=\"open\nB=1\nC=\"x\"\n"), (std::vector<std::pair<std::string, std::string>>{
                                                   {"A", "\"open"}, {"B", "1"}, {"C", "x"}}));
}

TEST(EnvFileSecretRule, Table) {
  // The match ignores case and looks anywhere in the name, so MONKEY counts because it ends in
  // KEY. The bytes c5 bf are U+017F, the long s, which folds to a plain s and so makes the last
  // name match "secret".
  for (const char* key :
       {"api_key", "GithubToken", "MONKEY", "Private_Url", "db_password", "MY_SECRET",
        "\xc5\xbf"
        "ecret"}) {
    EXPECT_TRUE(is_secret_key(key)) << key;
  }
  // DB_PASS shows that the whole word is needed, and K_E_Y that the letters must stand together.
  for (const char* key : {"PORT", "DB_PASS", "", "K_E_Y"})
    EXPECT_FALSE(is_secret_key(key)) << key;
  EXPECT_TRUE(parse_env_file("api_token=1\n").front().is_secret);
}

TEST(EnvFileSerialize, EmptyListIsTheHeader) {
  EXPECT_EQ(serialize_env_file({}), std::string(kDevVarsHeader));
  // The comparison above would hold for whatever text the constant has, so the length is pinned as
  // well.
  EXPECT_EQ(kDevVarsHeader.size(), 83u);
}

TEST(EnvFileSerialize, ValuesRoundTrip) {
  // A backslash followed by n must come back as two characters and a real line break as one,
  // although a double-quoted \n is read as a break. The other values put quotes, comment signs,
  // white space or a byte order mark where a careless writer would lose them.
  const std::vector<std::string> values = {
      "plain",
      "with space",
      "say \"hi\"",
      "it's",
      "a#b",
      "",
      "tab\tin",
      "back\\slash=x",
      "line1\nline2",
      "cr\rlf\r\n",
      "lone\rcr",
      "lit \\n esc",
      "\"",
      "'q'",
      "end\\",
      "-----BEGIN-----\nABC==\n-----END-----",
      "she said \"hi\" and 'bye'",
      "{\n  \"key\": \"-----BEGIN-----\\nMII\"\n}",
      "it's C:\\new",
      "'\\r'",
      "a\\n'b c",
      "\tlead",
      "trail\t",
      "nbsp\xc2\xa0",
      "\xef\xbb\xbf"
      "bom",
      "a\xe2\x80\xa8'b'",
      "$HOME ${X}",
  };
  for (const std::string& value : values) {
    // A refused value has no written form to read back, so acceptance is settled first.
    ASSERT_FALSE(value_problem(value).has_value()) << value;
    // A quoted line after it must stay its own entry.
    const auto read = parse_env_file(serialize_env_file({{"K", value, false}}) + "  'next'\n");
    ASSERT_EQ(read.size(), 1u) << value;
    // For the empty value a bare K= would still give one entry, but with the value next taken from
    // the following line. The size check alone would miss that.
    EXPECT_EQ(read.front().value, value);
    // The same value now lands between two entries: A stays at index 0, K is at index 1 and B must
    // remain separate at index 2.
    const auto appended = parse_env_file(append_entry("A=1\n", {"K", value, false}) + "B='x'\n");
    ASSERT_EQ(appended.size(), 3u) << value;
    EXPECT_EQ(appended[1].value, value);
  }
}

TEST(EnvFileSerialize, QuotingRules) {
  struct Case {
    std::string value;
    std::string line;
  };
  // The rows show the order of choice: bare, double quotes, single quotes, backticks. White space
  // at an end or inside forces quotes, and so does an empty value. Double quotes turn real breaks
  // into \n and \r, so a value with a literal \n moves on to single quotes, where a real break
  // stays raw. A quote with a backslash before it does not close the value, which is why the last
  // row can keep double quotes.
  const std::vector<Case> cases = {
      {"x", "A=x"},
      {"t\\=x", "A=t\\=x"},
      {"end\\", "A=end\\"},
      {"", "A=\"\""},
      {"x y", "A=\"x y\""},
      {"t\\=\t", "A=\"t\\=\t\""},
      {"a\nb\rc", "A=\"a\\nb\\rc\""},
      {"a\"b", "A='a\"b'"},
      {"lit \\n", "A='lit \\n'"},
      {"she said \"hi\" and 'bye'", "A=`she said \"hi\" and 'bye'`"},
      {"x\\n\ny", "A='x\\n\ny'"},
      {"a \\\"b", "A=\"a \\\"b\""},
  };
  // Cutting the header off by its length leaves the one written line and its line end.
  for (const Case& c : cases)
    EXPECT_EQ(serialize_env_file({{"A", c.value, false}}).substr(kDevVarsHeader.size()),
              c.line + "\n")
        << c.value;
}

TEST(EnvFileValues, ValuesNoFormCarriesAreRefused) {
  for (const std::string value : {
           "'\"`\n\\n",  // every quote, and a line break beside a literal \n
           " a'b\"c`d",  // needs quotes (white space at an end) and holds all three
           "a'\"`\rb",   // CR goes only in double quotes, which cannot hold the bare "
           " x\\",       // needs quotes, and a closing quote after \ is escaped
       }) {
    EXPECT_TRUE(value_problem(value).has_value()) << value;
  }
}

TEST(EnvFileKeys, Refusals) {
  for (const char* key : {"", "A=B", "A B", "A\tB", "#A", "A\nB", "A\rB", "K#", "A$", "caf\xc3\xa9",
                          "A\xc2\xa0"
                          "B"})
    EXPECT_TRUE(key_problem(key).has_value()) << key;
  // The length is given because a string built from the bare literal would stop at the NUL and
  // become the valid key A.
  EXPECT_TRUE(key_problem(std::string("A\0B", 3)).has_value());
  // The word export is also a line prefix, yet it is accepted as a key, in step with the reader's
  // export=1 row.
  for (const char* key : {"API_KEY", "a.b-c", "export", "1"})
    EXPECT_FALSE(key_problem(key).has_value()) << key;
}

// Holds what an edit could damage: CRLF line ends, comments, a value over three lines, a line that
// is no entry and a last line without a line end. It parses to FIRST, PEM and LAST, and the tests
// below rely on those being indices 0, 1 and 2.
const std::string kRichFile =
    "# Local settings\r\n"
    "\r\n"
    "FIRST=1\r\n"
    "# the signing key\r\n"
    "PEM=\"-----BEGIN KEY-----\r\nMIIBOgIBAAJBAK==\r\n-----END KEY-----\"\r\n"
    "  odd line without equals\r\n"
    "LAST='single quoted'";

TEST(EnvFileEdits, AppendKeepsEverythingAndAddsOneLine) {
  // The open last line is first closed with CRLF, the file's own line end, and the new line ends
  // the same way. An empty text gets the header and a plain \n instead.
  const std::string out = append_entry(kRichFile, {"NEW", "v", false});
  EXPECT_EQ(out, kRichFile + "\r\nNEW=v\r\n");
  EXPECT_EQ(append_entry("", {"K", "v", false}), std::string(kDevVarsHeader) + "K=v\n");
}

TEST(EnvFileEdits, ReplaceTouchesOnlyTheEntry) {
  const auto entries = parse_env_entries(kRichFile);
  ASSERT_EQ(entries.size(), 3u);
  const std::string out = replace_entry(kRichFile, entries[0], {"FIRST", "one two", false});
  std::string expected = kRichFile;
  // 7 is the length of "FIRST=1", so the CRLF after it stays in the expected text.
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
  // The entry reaches up to the start of the next line, so the line end after the closing quote
  // goes too. The comment above PEM stays.
  expected.erase(begin, expected.find("  odd") - begin);
  EXPECT_EQ(remove_entries(kRichFile, {entries[1]}), expected);
}

TEST(EnvFileEdits, MergeKeepsUnchangedBytesAndAppendsNew) {
  // The list starts as FIRST, PEM, LAST, so index 2 is LAST in the erase below.
  auto variables = parse_env_file(kRichFile);
  variables[0].value = "2";                // FIRST changes
  variables.erase(variables.begin() + 2);  // LAST goes
  variables.push_back({"ADDED", "a", false});
  const std::string out = merge_entries(kRichFile, variables).text;
  // PEM is unchanged and must keep its raw line breaks; writing it anew would put them on one line
  // as escapes.
  EXPECT_NE(out.find("# Local settings\r\n\r\nFIRST=2\r\n# the signing key\r\nPEM=\"-----BEGIN"),
            std::string::npos);
  EXPECT_NE(out.find("-----END KEY-----\"\r\n  odd line without equals\r\n"), std::string::npos);
  EXPECT_EQ(out.find("LAST"), std::string::npos);
  EXPECT_EQ(parse_env_file(out),
            (std::vector<EnvVariable>{variables[0], variables[1], {"ADDED", "a", false}}));
}

TEST(EnvFileEdits, MergeMatchesDuplicatesInOrder) {
  const std::string text = "K=1\nK=2\n";
  // Entries pair with lines by key and position. A lone K takes the first line and the second is
  // dropped; with two, the second line is rewritten in place.
  EXPECT_EQ(merge_entries(text, {{"K", "1", false}}).text, "K=1\n");
  EXPECT_EQ(merge_entries(text, {{"K", "1", false}, {"K", "3", false}}).text, "K=1\nK=3\n");
  EXPECT_EQ(merge_entries(text, {{"K", "2", false}}).text, "K=2\n");
  // Reversed and interleaved: each key's n-th entry still takes its n-th line.
  const std::string many = "A=1\nB=1\nA=2\nB=2\nA=3\n";
  // A has the entries 1 and y, which take A=1 and A=2; B has x and 2, which take B=1 and B=2. A=3
  // has no partner left and is removed.
  const MergedFile merged = merge_entries(
      many, {{"B", "x", false}, {"A", "1", false}, {"A", "y", false}, {"B", "2", false}});
  EXPECT_EQ(merged.text, "A=1\nB=x\nA=y\nB=2\n");
  // The returned list follows the lines of the file, not the order the caller gave.
  EXPECT_EQ(merged.variables,
            (std::vector<EnvVariable>{
                {"A", "1", false}, {"B", "x", false}, {"A", "y", false}, {"B", "2", false}}));
}

TEST(EnvFileEdits, ExportPrefixIsKeptOnRewrite) {
  const std::string text = "# x\nexport A=1\r\n  export B=2\nC=3\n";
  const auto entries = parse_env_entries(text);
  ASSERT_EQ(entries.size(), 3u);
  // The prefix is no part of the key, so a caller replaces A without knowing about export.
  EXPECT_EQ(entries[0].variable.key, "A");
  EXPECT_EQ(replace_entry(text, entries[0], {"A", "x y", false}),
            "# x\nexport A=\"x y\"\r\n  export B=2\nC=3\n");
  auto variables = parse_env_file(text);
  variables[1].value = "9";
  // Only the value of B differs, so its indent and prefix stay, as does the CRLF on the line of A.
  EXPECT_EQ(merge_entries(text, variables).text, "# x\nexport A=1\r\n  export B=9\nC=3\n");
}

}  // namespace
}  // namespace tollbrook::commands::env
