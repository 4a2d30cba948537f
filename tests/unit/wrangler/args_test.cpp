/*
 * Checks what becomes of the free text a user adds to the default command line. The text is split
 * into tokens, searched for a port, and merged with the defaults so that a user's flag replaces
 * the default one. A second form of the merge holds on to a port already chosen, and the redaction
 * functions hide variable values.
 */
#include "wrangler/args.hpp"

#include <gtest/gtest.h>

namespace tollbrook::wrangler::args {
namespace {

using Tokens = std::vector<std::string>;

TEST(ExtraArgs, SplitOnAnyWhiteSpaceRun) {
  EXPECT_EQ(split_extra_args("  --port\t 9000 \n--remote "),
            (Tokens{"--port", "9000", "--remote"}));
  // The separators here are a no-break space and an ideographic space in UTF-8. The literal is
  // broken up because a hex escape would otherwise swallow the following "b" or "c" as another
  // digit.
  EXPECT_EQ(split_extra_args("a\xC2\xA0"
                             "b\xE3\x80\x80"
                             "c"),
            (Tokens{"a", "b", "c"}));
  EXPECT_TRUE(split_extra_args(" \t\n").empty());
}

// Both spellings of the flag count, a leading plus is accepted, and the first of two valid ports
// wins. 70000 does not fit in 16 bits, so it gives no port, like text or a missing value.
TEST(ExtraArgs, PortChoiceTable) {
  struct Case {
    std::string extra;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"--port 9000", 9000},
      {"--port=9000", 9000},
      {"--port +8080", 8080},
      {"--port 70000", std::nullopt},
      {"--port abc", std::nullopt},
      {"--port", std::nullopt},
      {"--inspector-port 9229", std::nullopt},
      {"--inspector-port=9229 --port 9001", 9001},
      {"--portable 1", std::nullopt},
      {"--port 9002 --port 9003", 9002},
      {"--port=9004 --port 9005", 9004},
  };
  for (const auto& c : cases)
    EXPECT_EQ(port_from_extra_args(split_extra_args(c.extra)), c.port) << c.extra;
}

// A flag the user repeats is removed from the defaults together with its value, and the user's
// tokens go to the end. With "--port 9000" the pair "--port 8787" disappears, but the variable
// naming 8787 stays as it was. "--remote" displaces "--local", whereas "--local-protocol" leaves
// it alone.
TEST(ExtraArgs, OverridesReplaceWholeTokensOnly) {
  const Tokens defaults = {"dev",
                           "-c",
                           "gen.toml",
                           "--persist-to",
                           "/p",
                           "--port",
                           "8787",
                           "--local",
                           "--inspector-port",
                           "0",
                           "--var",
                           "__TOLLBROOK_PORT:8787"};
  struct Case {
    std::string extra;
    Tokens expected;
  } cases[] = {
      {"--port 9000",
       {"dev", "-c", "gen.toml", "--persist-to", "/p", "--local", "--inspector-port", "0", "--var",
        "__TOLLBROOK_PORT:8787", "--port", "9000"}},
      {"--port=9000",
       {"dev", "-c", "gen.toml", "--persist-to", "/p", "--local", "--inspector-port", "0", "--var",
        "__TOLLBROOK_PORT:8787", "--port=9000"}},
      // "--inspector-port" contains "--port" but is another flag.
      {"--inspector-port 9229",
       {"dev", "-c", "gen.toml", "--persist-to", "/p", "--port", "8787", "--local", "--var",
        "__TOLLBROOK_PORT:8787", "--inspector-port", "9229"}},
      {"--remote",
       {"dev", "-c", "gen.toml", "--persist-to", "/p", "--port", "8787", "--inspector-port", "0",
        "--var", "__TOLLBROOK_PORT:8787", "--remote"}},
      {"--local-protocol https",
       {"dev", "-c", "gen.toml", "--persist-to", "/p", "--port", "8787", "--local",
        "--inspector-port", "0", "--var", "__TOLLBROOK_PORT:8787", "--local-protocol", "https"}},
      {"   ", defaults},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply_extra_args(defaults, c.extra).args, c.expected) << c.extra;
}

// The default port 9001 survives and the user's port goes, value included. The other extras still
// apply, so "--remote" takes the place of "--local".
TEST(ExtraArgs, OnASettledPortTheUsersPortIsDropped) {
  const Tokens defaults = {"dev", "--port", "9001", "--local"};
  for (const std::string extra : {"--port 9000 --remote", "--port=9000 --remote"}) {
    EXPECT_EQ(apply_extra_args_on_port(defaults, extra).args,
              (Tokens{"dev", "--port", "9001", "--remote"}))
        << extra;
  }
}

// The name up to the first colon is kept and the rest hidden, so "TOKEN:abc:def" loses both later
// parts.
TEST(ExtraArgs, VarValuesAreRedacted) {
  EXPECT_EQ(redact_vars({"--var", "API_KEY:s3cret", "--var=TOKEN:abc:def", "--port", "1"}),
            (Tokens{"--var", "API_KEY:[redacted]", "--var=TOKEN:[redacted]", "--port", "1"}));
  // The text form joins its tokens with single spaces, so the double space is gone from the
  // result.
  EXPECT_EQ(redact_vars_text("--var  KEY:value --remote"), "--var KEY:[redacted] --remote");
}

}  // namespace
}  // namespace tollbrook::wrangler::args
