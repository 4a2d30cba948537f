/*
 * Holds json_text for a file preview to the text that the JSON library gives for the same content.
 * The first test compares the two directly; the second compares the overload that takes over the
 * content's buffer with the one that copies, so it rests on the first.
 */
#include "commands/r2.hpp"
#include "utils/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tollbrook::commands::r2 {
namespace {

// The preview's own writer must give exactly the text the JSON library gives.
TEST(R2PreviewJson, SameTextAsTheJsonLibrary) {
  // Built character by character so that the NUL at the front is kept, giving 128 characters with
  // all the control codes that need escapes.
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c)
    every_ascii += static_cast<char>(c);
  const R2FileContent cases[] = {
      {"", "text/plain", 0, false},
      {"", "application/octet-stream", 0, true},
      {"aGk=", "image/png", 2, true},
      {every_ascii, "text/plain", every_ascii.size(), false},
      {"quote \" backslash \\ slash / tab\tend\n", "application/json", 36, false},
      {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xEF\xBF\xBD", "text/markdown", 19, false},
      {std::string(100000, 'x') + "\x01", "text/csv", 100001, false},
  };
  for (const R2FileContent& c : cases) {
    nlohmann::ordered_json value;
    to_json(value, c);
    EXPECT_EQ(json_text(c), utils::dump_json(value)) << c.content_type;
  }
}

// An answer written in the content's own buffer is the same text.
TEST(R2PreviewJson, MovedPreviewGivesTheSameText) {
  // The sizes are those of the decoded bytes: 1048576 base64 characters stand for 1048576 / 4 * 3
  // = 786432 bytes.
  const R2FileContent cases[] = {
      {"", "application/octet-stream", 0, true},
      {"iVBORw0KGgoAXCI=", "image/png", 11, true},
      {std::string(1 << 20, 'A'), "application/octet-stream", 786432, true},
      {"quote \" and \\", "text/plain", 13, false},
  };
  for (const R2FileContent& c : cases) {
    // The move may use up its argument, so it gets a copy and c stays whole for the comparison.
    R2FileContent moved = c;
    EXPECT_EQ(json_text(std::move(moved)), json_text(c)) << c.content_type;
  }
}

}  // namespace
}  // namespace tollbrook::commands::r2
