/*
 * Feeds configurations built in memory to the TOML and manifest generators and checks what they
 * write. Several tests look at one result twice: the golden file pins the exact text, then the
 * text is parsed again and single values are looked up, so that layout and meaning are both held.
 * The connect tests use the same input to show what that variant leaves out. The path test covers
 * the step that runs before generation, where relative paths get the project folder in front.
 */
#include "wrangler/shadow/config_paths.hpp"
#include "wrangler/shadow/manifest.hpp"
#include "wrangler/shadow/shadow_toml.hpp"

#include "unit/wrangler/shadow/sample_configs.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace tollbrook::wrangler::shadow {
namespace {

using testing::expect_golden;
using testing::full_config;
using testing::minimal_config;

// Nothing in these tests creates these paths. They are fixed so that the golden files come out the
// same on every machine.
const std::filesystem::path kWrapper = "/home/dev/.tollbrook/projects/abc/_tollbrook_wrapper.ts";
const std::filesystem::path kConnect =
    "/home/dev/.tollbrook/projects/abc-connect/_tollbrook_connect.ts";

// A parse error is recorded as a non-fatal failure together with the whole text. The empty table
// returned then lets value_or lookups fall back to their defaults instead of ending the test with
// an exception.
toml::table parse(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    ADD_FAILURE() << "generated TOML does not parse: " << error.description() << "\n" << text;
    return {};
  }
}

// With only a name set, the output still needs a compatibility date, so 2024-01-01 is expected as
// the default.
TEST(ShadowToml, NameOnlyConfiguration) {
  const auto text = create_shadow_toml(minimal_config(), kWrapper);
  expect_golden("shop_minimal.toml", text);
  const auto table = parse(text);
  EXPECT_EQ(table["name"].value_or(""), std::string("tollbrook-wrapped-shop"));
  EXPECT_EQ(table["compatibility_date"].value_or(""), std::string("2024-01-01"));
  // The manifest is compared as text, so key order and the lack of spaces count too. An unused
  // list must appear as [] and an unset AI binding as null; neither may be left out.
  EXPECT_EQ(table["vars"]["TOLLBROOK_MANIFEST"].value_or(""),
            std::string(R"({"ai":null,"d1":[],"durable_objects":[],"kv":[],"name":"shop",)"
                        R"("queues":[],"r2":[],"workflows":[]})"));
}

// The sample has relative paths, so they are anchored first: "./static" has to arrive in the
// output as /home/dev/shop/static.
TEST(ShadowToml, EveryBlockInOrder) {
  const auto config = with_absolute_paths(full_config(), "/home/dev/shop");
  const auto text = create_shadow_toml(config, kWrapper);
  expect_golden("shop_full.toml", text);
  const auto table = parse(text);
  // The fallback is the opposite of the expected value, so a missing key fails here instead of
  // passing as false.
  EXPECT_EQ(table["node_compat"].value_or(true), false);  // set to false is written
  EXPECT_EQ(table["assets"]["directory"].value_or(""), std::string("/home/dev/shop/static"));
  EXPECT_EQ(table["tail_consumers"].as_array()->size(), 2u);
  // The sample does set dev, so its absence here shows that it was dropped on purpose.
  EXPECT_FALSE(table.contains("dev"));
  // Binding 1 is REMOTE, which the sample ties to the script "other-worker". The class name must
  // survive while script_name goes.
  EXPECT_EQ(table["durable_objects"]["bindings"][1]["class_name"].value_or(""),
            std::string("Remote"));
  EXPECT_FALSE(table["durable_objects"]["bindings"][1].as_table()->contains("script_name"));
}

TEST(ShadowToml, AssetsSettingsAreRepeatedAndAListOfWorkerRoutesKeepsTheWrappersOwn) {
  const std::string spa = R"("single-page-application")";
  struct Case {
    const char* written;    // run_worker_first as JSON text, empty when absent
    const char* generated;  // as JSON text, empty when absent
  } cases[] = {
      {"", ""},
      {"false", "false"},
      {"true", "true"},
      {R"(["/api/*","!/__tollbrook/*"])", R"(["/api/*","/__tollbrook/*"])"},
      {R"(["/__tollbrook/*","/api/*"])", R"(["/__tollbrook/*","/api/*"])"},
  };
  for (const auto& c : cases) {
    auto config = minimal_config();
    config.assets = config::AssetsConfig{"/home/dev/shop/public", "ASSETS", {}};
    // Values are JSON text, which is why the strings carry their own quotes. The last entry covers
    // a key that TOML must quote and a nested object with mixed number and string items.
    config.assets->settings = {{"not_found_handling", spa},
                               {"html_handling", R"("drop-trailing-slash")"},
                               {"quoted key", R"({"a":[1,2.5,"x"]})"}};
    // An empty text means the setting is not given at all, which differs from giving it as false.
    if (*c.written)
      config.assets->settings.emplace_back("run_worker_first", c.written);
    const auto table = parse(create_shadow_toml(config, kWrapper));
    const auto& assets = *table["assets"].as_table();
    EXPECT_EQ(assets["directory"].value_or(""), std::string("/home/dev/shop/public"));
    EXPECT_EQ(assets["binding"].value_or(""), std::string("ASSETS"));
    EXPECT_EQ(assets["not_found_handling"].value_or(""), std::string("single-page-application"));
    EXPECT_EQ(assets["html_handling"].value_or(""), std::string("drop-trailing-slash"));
    EXPECT_EQ(assets["quoted key"]["a"][1].value_or(0.0), 2.5);
    EXPECT_EQ(assets["quoted key"]["a"][2].value_or(""), std::string("x"));
    std::string generated;
    // The TOML node goes through JSON and is dumped again in compact form, so spacing in the
    // generated file cannot affect the comparison. A missing key leaves the string empty, which
    // matches the first case.
    if (const toml::node* routes = assets.get("run_worker_first")) {
      std::ostringstream json;
      json << toml::json_formatter(*routes, toml::format_flags::none);
      generated = nlohmann::json::parse(json.str()).dump();
    }
    EXPECT_EQ(generated, c.generated) << c.written;
  }
}

// Queues with consumers alone must yield no producers key, and tables that are present but hold
// nothing must yield no header.
TEST(ShadowToml, ConsumersOnlyQueuesAndEmptyTables) {
  auto config = minimal_config();
  config.queues =
      config::QueuesConfig{{}, {{"jobs", std::nullopt, std::nullopt, std::nullopt, {}}}};
  config.triggers = config::TriggersConfig{};
  config.durable_objects = config::DurableObjectsConfig{};
  config.compatibility_flags = {};
  const auto text = create_shadow_toml(config, kWrapper);
  expect_golden("consumers_only.toml", text);
  // The consumer has only a queue name, so its inline table must not mention the unset options.
  EXPECT_NE(text.find("[queues]\nconsumers = [\n  { queue = \"jobs\" },\n]\n"), std::string::npos);
  EXPECT_EQ(text.find("producers"), std::string::npos);
  EXPECT_EQ(text.find("[triggers]"), std::string::npos);
  EXPECT_EQ(text.find("[durable_objects]"), std::string::npos);
  EXPECT_EQ(text.find("compatibility_flags"), std::string::npos);
  // The result is not needed; the call is there to report text that is not valid TOML.
  parse(text);
}

// Names and values from the user's configuration must never change the
// file's structure: every one reads back exactly as it was given.
TEST(ShadowToml, UserTextReadsBackUnchanged) {
  auto config = minimal_config("bob's \"worker\"");
  // Holds a newline, a backslash, a quote, a tab, a control character and a line shaped like a
  // table header. Written without escapes, it would end the string early and open a table named
  // evil.
  const std::string tricky = "line1\nline2\\\"end\ttab\x01 ]\n[evil]\nx = 1";
  // Unquoted, "dotted.key" would become a nested table, while a key with a space or an empty key
  // would be a syntax error.
  config.vars = {{"PLAIN", tricky}, {"with space", "v"}, {"dotted.key", "d"}, {"", "empty"}};
  config.build = config::BuildConfig{"echo \"hi\"\nrm -rf x", std::nullopt, std::nullopt};
  config.d1_databases = {{"DB\"", "name\"\nx", "id"}};
  config.hyperdrive = {{"PG", "id", "postgres://u:p\"w@h/db\n"}};
  config.compatibility_flags = {"a\"b"};
  const auto text = create_shadow_toml(config, kWrapper);
  expect_golden("escaping.toml", text);
  const auto table = parse(text);
  EXPECT_EQ(table["name"].value_or(""), std::string("tollbrook-wrapped-bob's \"worker\""));
  EXPECT_EQ(table["vars"]["PLAIN"].value_or(""), tricky);
  EXPECT_EQ(table["vars"]["with space"].value_or(""), std::string("v"));
  EXPECT_EQ(table["vars"]["dotted.key"].value_or(""), std::string("d"));
  EXPECT_EQ(table["vars"][""].value_or(""), std::string("empty"));
  EXPECT_FALSE(table.contains("evil"));
  EXPECT_EQ(table["build"]["command"].value_or(""), std::string("echo \"hi\"\nrm -rf x"));
  EXPECT_EQ(table["d1_databases"][0]["database_name"].value_or(""), std::string("name\"\nx"));
  EXPECT_EQ(table["hyperdrive"][0]["localConnectionString"].value_or(""),
            std::string("postgres://u:p\"w@h/db\n"));
  EXPECT_EQ(table["compatibility_flags"][0].value_or(""), std::string("a\"b"));
}

// TOML forbids defining a key twice, so writing both values would already fail in parse. The
// inequality then shows that the generated manifest wins over the project's value.
TEST(ShadowToml, ProjectManifestVariableIsReplacedNotDuplicated) {
  auto config = minimal_config();
  config.vars = {{"TOLLBROOK_MANIFEST", "mine"}};
  const auto table = parse(create_shadow_toml(config, kWrapper));
  EXPECT_NE(table["vars"]["TOLLBROOK_MANIFEST"].value_or(""), std::string("mine"));
}

// In a TOML basic string a backslash starts an escape; the expected path has forward slashes
// instead.
TEST(ShadowToml, BackslashesInTheMainPathBecomeSlashes) {
  const auto table = parse(create_shadow_toml(minimal_config(), "C:\\t\\_tollbrook_wrapper.ts"));
  EXPECT_EQ(table["main"].value_or(""), std::string("C:/t/_tollbrook_wrapper.ts"));
}

// The relative paths can stay as they are here, because the path settings tsconfig, build, site
// and assets are among the keys that must vanish.
TEST(ConnectToml, KeepsOnlyWhatTheApiNeeds) {
  const auto text = create_connect_shadow_toml(full_config(), kConnect);
  expect_golden("shop_connect.toml", text);
  const auto table = parse(text);
  EXPECT_EQ(table["name"].value_or(""), std::string("tollbrook-connect-shop"));
  // The sample sets each of these keys, so a missing one was left out by the generator and not
  // merely unset.
  for (const char* key : {"minify", "tsconfig", "build", "site", "assets", "rules", "triggers",
                          "durable_objects", "migrations", "services", "ai", "workflows"})
    EXPECT_FALSE(table.contains(key)) << key;
  EXPECT_FALSE(table["queues"].as_table()->contains("consumers"));
  EXPECT_EQ(table["hyperdrive"].as_array()->size(), 2u);
}

// Consumers are dropped in this variant, so with no producers nothing is left to write and the
// header must go as well.
TEST(ConnectToml, ConsumersOnlyWritesNoQueues) {
  auto config = minimal_config();
  config.queues = config::QueuesConfig{{}, {{"jobs", 1, {}, {}, {}}}};
  EXPECT_EQ(create_connect_shadow_toml(config, kConnect).find("[queues]"), std::string::npos);
}

// The sample consumes "orders" and "audit" but produces only to "orders", so a single entry is
// expected. Both durable objects are listed, including the one that belongs to another script.
TEST(Manifest, ListsProducersButNeverConsumers) {
  const auto manifest = nlohmann::json::parse(create_manifest_json(full_config()));
  EXPECT_EQ(manifest["queues"],
            nlohmann::json::parse(R"([{"binding":"ORDERS","queue_name":"orders"}])"));
  EXPECT_EQ(manifest["durable_objects"].size(), 2u);
  EXPECT_EQ(manifest["ai"], nlohmann::json::parse(R"({"binding":"AI"})"));
  EXPECT_EQ(manifest["workflows"][0].dump(),
            R"({"binding":"CHECKOUT","class_name":"CheckoutFlow","name":"checkout-flow"})");
}

// Covers each path setting once. An absolute path must be kept, "./static" must lose its dot
// segment, and the build command is no path and stays untouched.
TEST(ConfigPaths, RelativePathsAreAnchoredAtTheConfigurationFolder) {
  auto config = full_config();
  config.build->watch_dir = "/abs/watch";
  const auto resolved = with_absolute_paths(config, "/home/dev/shop");
  EXPECT_EQ(resolved.tsconfig, "/home/dev/shop/tsconfig.json");
  EXPECT_EQ(resolved.assets->directory, "/home/dev/shop/static");
  EXPECT_EQ(resolved.site->bucket, "/home/dev/shop/public");
  EXPECT_EQ(resolved.build->cwd, "/home/dev/shop/web");
  EXPECT_EQ(resolved.build->watch_dir, "/abs/watch");
  EXPECT_EQ(resolved.build->command, config.build->command);
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
