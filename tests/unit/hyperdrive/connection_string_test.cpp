// Reading and masking connection strings, and scrubbing client error texts.

#include "hyperdrive/connection_string.hpp"

#include <gtest/gtest.h>

namespace tollbrook::hyperdrive {
namespace {

TEST(ConnectionString, PartsOfUrlForms) {
  struct Case {
    const char* text;
    bool readable;
    const char* host;
    std::uint16_t port;
    const char* database;
    const char* user;
  };
  // A missing port becomes 5432, and a missing database or user becomes an empty string. Parts
  // come back as written: "us%40er" is not decoded, "[::1]" keeps its brackets, though the extra
  // slash in "//twice" is dropped. Port 99999 exceeds 65535, so the whole text counts as
  // unreadable.
  const Case cases[] = {
      {"postgres://u:p@db.local:6543/app", true, "db.local", 6543, "app", "u"},
      {"postgres://db.local/app", true, "db.local", 5432, "app", ""},
      {"postgres://u@db.local", true, "db.local", 5432, "", "u"},
      {"postgresql://u@h//twice", true, "h", 5432, "twice", "u"},
      {"mysql://u:p@h:1/x?sslmode=disable", true, "h", 1, "x", "u"},
      {"postgres://us%40er:p@[::1]:7/d", true, "[::1]", 7, "d", "us%40er"},
      {"host=h port=5432 dbname=d user=u", false, "", 0, "", ""},
      {"postgres://u:p@/d", false, "", 0, "", ""},
      {"postgres://h:99999/d", false, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    const auto parts = parse_connection_string(c.text);
    ASSERT_EQ(parts.has_value(), c.readable) << c.text;
    // Rows that are meant to be unreadable end here, as there are no parts to compare.
    if (!parts)
      continue;
    EXPECT_EQ(parts->host, c.host) << c.text;
    EXPECT_EQ(parts->port, c.port) << c.text;
    EXPECT_EQ(parts->database, c.database) << c.text;
    EXPECT_EQ(parts->user, c.user) << c.text;
  }
}

TEST(ConnectionString, MaskHidesEveryPassword) {
  // In "u:a:b@c@h" everything from the first colon to the last "@" is hidden, so no piece of
  // "a:b@c" shows. An escaped quote does not end a quoted value, a "#" does not end a query value,
  // and "%70assword" counts as the password key because %70 is "p". The key keeps its spelling and
  // only the value is replaced.
  const std::pair<const char*, const char*> cases[] = {
      {"postgres://u:secret@h:5432/d", "postgres://u:****@h:5432/d"},
      {"postgres://u@h/d", "postgres://u@h/d"},
      {"postgres://h/d", "postgres://h/d"},
      {"postgres://u:a:b@c@h/d", "postgres://u:****@h/d"},
      {"postgres://h/d?user=u&password=s3cret&sslmode=disable",
       "postgres://h/d?user=u&password=****&sslmode=disable"},
      {"host=h password=s3cret dbname=d", "host=h password=**** dbname=d"},
      {"host=h password = 'a b\\' c' dbname=d", "host=h password = **** dbname=d"},
      {"host=h dbname=d", "host=h dbname=d"},
      // The client ends the user information at the first "@", so the rest is the query's.
      {"postgresql://u@localhost/db?password=LEAKME9pw@x",
       "postgresql://u@localhost/db?password=****"},
      {"postgres://h/d?password=s3#cret", "postgres://h/d?password=****"},
      {"postgres://h/d?%70assword=s3cret&x=1", "postgres://h/d?%70assword=****&x=1"},
      {"postgresql://[a?b]/d?password=hidden", "postgresql://[a?b]/d?password=****"},
      // Not a URL to the client, which reads it in the keyword form.
      {"mysql://h password=s3cret", "mysql://h password=****"},
      // A key right after the closing quote stays a key of its own.
      {"password='a b'dbname=d password=x", "password='****'dbname=d password=****"},
  };
  for (const auto& [text, masked] : cases)
    EXPECT_EQ(mask_connection_string(text), masked) << text;
}

TEST(ConnectionString, ScrubRemovesTheStringAndPiecesOfThePassword) {
  // The password decodes to "Zq7:w@x". The error below quotes the full string, the decoded
  // password and fragments in both spellings, since a client may echo any of them.
  const std::string text = "postgres://u:Zq7%3Aw%40x@h/d";
  const std::string error =
      "invalid URI \"" + text + "\": near Zq7:w@x, also \"Zq7\" and w%40x and x";
  const std::string scrubbed = scrub_error(error, text);
  // The single letter x is not in this list: the test makes no demand on a piece that short.
  for (const char* needle : {"Zq7", "%3Aw", "w@x", "w%40x"})
    EXPECT_EQ(scrubbed.find(needle), std::string::npos) << needle << " in " << scrubbed;
  // The connection string is replaced by its masked form, not deleted, and the surrounding words
  // stay, so the message can still be understood.
  EXPECT_NE(scrubbed.find("postgres://u:****@h/d"), std::string::npos) << scrubbed;
  EXPECT_NE(scrubbed.find("invalid URI"), std::string::npos);
}

}  // namespace
}  // namespace tollbrook::hyperdrive
