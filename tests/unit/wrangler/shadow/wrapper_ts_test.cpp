#include "wrangler/shadow/wrapper_ts.hpp"

#include "unit/wrangler/shadow/sample_configs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tollbrook::wrangler::shadow {
namespace {

using testing::expect_golden;
using testing::full_config;
using testing::minimal_config;

const std::filesystem::path kDevEntry = "/repo/packages/tollbrook-api/src/index.ts";
const std::filesystem::path kBundled = "/usr/share/tollbrook/tollbrook-api.js";
const std::filesystem::path kUserModule = "/home/dev/shop/src/index.ts";

std::string text_before(const std::string& text, const std::string& marker) {
  return text.substr(0, text.find(marker));
}

TEST(WrapperTs, DevelopmentLayoutWithClassesAndWorkflows) {
  auto text = create_wrapper_ts(kDevEntry, kUserModule, full_config());
  ASSERT_TRUE(text.ok()) << text.error().display();
  expect_golden("wrapper_dev_layout.ts", *text);
  EXPECT_EQ(
      text_before(*text, "\n\nconst API_PREFIX"),
      "// Auto-generated Tollbrook wrapper - combines Tollbrook API with user's worker\n"
      "import tollbrookApi from \"/repo/packages/tollbrook-api/src/index.ts\";\n"
      "import userWorker from \"/home/dev/shop/src/index.ts\";\n"
      "import { logRequest } from \"/repo/packages/tollbrook-api/src/routes/logs.ts\";\n"
      "import { isProfilingEnabled } from "
      "\"/repo/packages/tollbrook-api/src/routes/traces.ts\";\n"
      "// Re-export Durable Object classes from user's worker\n"
      "export { Counter } from \"/home/dev/shop/src/index.ts\";\n"
      "// Import original Workflow classes to wrap with tracing\n"
      "import { CheckoutFlow as OriginalCheckoutFlow } from \"/home/dev/shop/src/index.ts\";");
  EXPECT_NE(text->find("// Traced wrapper for CheckoutFlow\nexport class CheckoutFlow extends "
                       "OriginalCheckoutFlow {"),
            std::string::npos);
}

TEST(WrapperTs, BundledLayoutWithoutClassesHasOnlyImportLines) {
  auto text = create_wrapper_ts(kBundled, kUserModule, minimal_config());
  ASSERT_TRUE(text.ok());
  expect_golden("wrapper_bundled.ts", *text);
  EXPECT_EQ(text_before(*text, "\n\nconst API_PREFIX"),
            "// Auto-generated Tollbrook wrapper - combines Tollbrook API with user's worker\n"
            "import tollbrookApi from \"/usr/share/tollbrook/tollbrook-api.js\";\n"
            "import userWorker from \"/home/dev/shop/src/index.ts\";\n"
            "import { logRequest, isProfilingEnabled } from "
            "\"/usr/share/tollbrook/tollbrook-api.js\";");
  EXPECT_EQ(text->find("Workflow wrappers"), std::string::npos);
}

TEST(WrapperTs, ClassesAreListedOnceAndOtherWorkersClassesLeftOut) {
  auto config = minimal_config();
  config.durable_objects = config::DurableObjectsConfig{{{"A", "Counter", std::nullopt},
                                                         {"B", "Counter", std::nullopt},
                                                         {"C", "Remote", "other-worker"}}};
  config.workflows = {{"F1", "flow-one", "Flow"}, {"F2", "flow-two", "Flow"}};
  auto text = create_wrapper_ts(kBundled, kUserModule, config);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("export { Counter } from"), std::string::npos);
  EXPECT_NE(text->find("import { Flow as OriginalFlow } from"), std::string::npos);
  EXPECT_EQ(text->find("Remote"), std::string::npos);
  EXPECT_EQ(text->find("export class Flow "), text->rfind("export class Flow "));
}

TEST(WrapperTs, RejectsClassNamesThatAreNotIdentifiers) {
  auto bad_do = minimal_config();
  bad_do.durable_objects = config::DurableObjectsConfig{{{"A", "my-counter", std::nullopt}}};
  auto bad_workflow = minimal_config();
  bad_workflow.workflows = {{"F", "flow", "Flow } from 'x'; //"}};
  for (const auto& config : {bad_do, bad_workflow}) {
    auto text = create_wrapper_ts(kBundled, kUserModule, config);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().display().find("must be a valid JavaScript identifier"),
              std::string::npos);
  }
}

TEST(WrapperTs, PathsAreStringLiteralsWithForwardSlashes) {
  auto text = create_wrapper_ts("C:\\tb\\packages\\tollbrook-api\\src\\index.ts",
                                "/home/dev/bob's \"worker\"\n/src/index.ts", minimal_config());
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("import tollbrookApi from \"C:/tb/packages/tollbrook-api/src/index.ts\";"),
            std::string::npos);
  EXPECT_NE(
      text->find("import userWorker from \"/home/dev/bob's \\\"worker\\\"\\n/src/index.ts\";"),
      std::string::npos);
}

TEST(ConnectWrapperTs, HandsEveryRequestToThePackage) {
  const auto text = create_connect_wrapper_ts(kDevEntry);
  expect_golden("connect.ts", text);
  EXPECT_EQ(text.find("userWorker"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
