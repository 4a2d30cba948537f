/*
 * Checks the text of the generated worker modules and the template filling behind them, without
 * compiling or running anything. A case builds a module from a package path, a user module path
 * and a configuration, then compares the import lines and workflow classes with literal text. The
 * helpers cut those varying places out, so that what is left can be compared with the golden file.
 * The last cases call the template's fill directly with a callback in the generator's role.
 */
#include "wrangler/shadow/wrapper_ts.hpp"

#include "wrangler/shadow/wrapper_template.hpp"

#include "unit/wrangler/shadow/sample_configs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollbrook::wrangler::shadow {
namespace {

using testing::expect_golden;
using testing::full_config;
using testing::golden_dir;
using testing::minimal_config;
using testing::read_text;

// An index.ts under src gives the development layout, where logRequest and isProfilingEnabled are
// imported from their own route files. With kBundled both come from the one bundled file.
const std::filesystem::path kDevEntry = "/repo/packages/tollbrook-api/src/index.ts";
const std::filesystem::path kBundled = "/usr/share/tollbrook/tollbrook-api.js";
const std::filesystem::path kUserModule = "/home/dev/shop/src/index.ts";

// wrapper_bundled.ts is the one whole generated module kept as a file; the
// other cases compare what they fill in and check that the rest is the same.
constexpr std::string_view kWorkflowBlock = "// Workflow wrappers with binding tracing\n";
// The leading newline belongs to this marker and not to the block, so a block still ends in the
// "}\n" of its last class.
constexpr std::string_view kAfterWorkflowBlock = "\nfunction createTracedEnv(";

// With no match find gives npos and substr returns the whole text, so a missing marker shows as a
// failed comparison.
std::string text_before(const std::string& text, const std::string& marker) {
  return text.substr(0, text.find(marker));
}

std::string workflow_block(const std::string& text) {
  const auto start = text.find(kWorkflowBlock);
  if (start == std::string::npos)
    return {};
  return text.substr(start, text.find(kAfterWorkflowBlock) - start);
}

// The module with its import lines and its workflow classes taken out.
std::string fixed_part(std::string text) {
  const auto block = workflow_block(text);
  if (!block.empty())
    text.erase(text.find(block), block.size());
  const auto imports_start = text.find('\n') + 1;
  // The first line is kept and the erased range stops at the newline right before const
  // API_PREFIX. A bundled and a development module therefore both shrink to the heading, an empty
  // line and the shared code.
  return text.erase(imports_start, text.find("\nconst API_PREFIX") - imports_start);
}

TEST(WrapperTs, BundledLayoutWithoutClassesHasOnlyImportLines) {
  auto text = create_wrapper_ts(kBundled, kUserModule, minimal_config());
  ASSERT_TRUE(text.ok());
  expect_golden("wrapper_bundled.ts", *text);
  // The marker holds two newlines, so the expected text ends at the last semicolon. userModule is
  // not imported, because no class has to be read from the user's module.
  EXPECT_EQ(text_before(*text, "\n\nconst API_PREFIX"),
            "// Auto-generated Tollbrook wrapper - combines Tollbrook API with user's worker\n"
            "import tollbrookApi from \"/usr/share/tollbrook/tollbrook-api.js\";\n"
            "import userWorker from \"/home/dev/shop/src/index.ts\";\n"
            "import { logRequest, isProfilingEnabled } from "
            "\"/usr/share/tollbrook/tollbrook-api.js\";\n"
            "import startVars from \"./start-vars.json\";");
  EXPECT_EQ(text->find("Workflow wrappers"), std::string::npos);
}

TEST(WrapperTs, DevelopmentLayoutWithClassesAndWorkflows) {
  auto text = create_wrapper_ts(kDevEntry, kUserModule, full_config());
  ASSERT_TRUE(text.ok()) << text.error().display();
  // Classes are looked up by name on the namespace import. The Durable Object is exported again
  // under its own name, while the workflow class is held as OriginalCheckoutFlow because the
  // tracing subclass takes the name CheckoutFlow.
  EXPECT_EQ(
      text_before(*text, "\n\nconst API_PREFIX"),
      "// Auto-generated Tollbrook wrapper - combines Tollbrook API with user's worker\n"
      "import tollbrookApi from \"/repo/packages/tollbrook-api/src/index.ts\";\n"
      "import userWorker from \"/home/dev/shop/src/index.ts\";\n"
      "import { logRequest } from \"/repo/packages/tollbrook-api/src/routes/logs.ts\";\n"
      "import { isProfilingEnabled } from "
      "\"/repo/packages/tollbrook-api/src/routes/traces.ts\";\n"
      "import * as userModule from \"/home/dev/shop/src/index.ts\";\n"
      "// Durable Object classes of the user's worker, exported again\n"
      "const durableObject_Counter = exportedClass(userModule, \"Counter\", \"Durable Object\");\n"
      "export { durableObject_Counter as Counter };\n"
      "// Original Workflow classes, wrapped below with tracing\n"
      "const OriginalCheckoutFlow = exportedClass(userModule, \"CheckoutFlow\", \"Workflow\");\n"
      "import startVars from \"./start-vars.json\";");
  const auto block = workflow_block(*text);
  EXPECT_TRUE(
      block.starts_with("// Workflow wrappers with binding tracing\n"
                        "// Traced wrapper for CheckoutFlow\n"
                        "export class CheckoutFlow extends OriginalCheckoutFlow {\n"))
      << block;
  EXPECT_TRUE(block.ends_with("    return super.run(event, step);\n  }\n}\n")) << block;
  // Everything outside the filled places is the module of the golden file.
  EXPECT_EQ(fixed_part(*text), fixed_part(read_text(golden_dir() / "wrapper_bundled.ts")));
}

TEST(WrapperTs, EachWorkflowClassGetsItsOwnWrapper) {
  auto config = minimal_config();
  config.workflows = {{"F1", "flow-one", "Flow"}, {"F2", "flow-two", "OtherFlow"}};
  auto text = create_wrapper_ts(kBundled, kUserModule, config);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("const OriginalFlow = exportedClass(userModule, \"Flow\", \"Workflow\");\n"
                       "const OriginalOtherFlow = exportedClass(userModule, \"OtherFlow\", "
                       "\"Workflow\");\n"),
            std::string::npos);
  const auto block = workflow_block(*text);
  // Starting the match at the first class's closing brace also pins the single empty line between
  // two wrappers.
  EXPECT_NE(block.find("}\n\n// Traced wrapper for OtherFlow\n"
                       "export class OtherFlow extends OriginalOtherFlow {\n"),
            std::string::npos)
      << block;
  EXPECT_EQ(fixed_part(*text), fixed_part(read_text(golden_dir() / "wrapper_bundled.ts")));
}

TEST(WrapperTs, ClassesAreListedOnceAndOtherWorkersClassesLeftOut) {
  auto config = minimal_config();
  // Two bindings may share a class, and exporting Counter twice would be an error in JavaScript.
  // Remote names another worker as its home, so the user's module need not export it and nothing
  // may be generated for it.
  config.durable_objects = config::DurableObjectsConfig{{{"A", "Counter", std::nullopt},
                                                         {"B", "Counter", std::nullopt},
                                                         {"C", "Remote", "other-worker"}}};
  config.workflows = {{"F1", "flow-one", "Flow"}, {"F2", "flow-two", "Flow"}};
  auto text = create_wrapper_ts(kBundled, kUserModule, config);
  ASSERT_TRUE(text.ok());
  // Equal first and last positions mean at most one match. Two npos values would be equal as well,
  // so the EXPECT_NE below shows that the line is there at all.
  EXPECT_EQ(text->find("export { durableObject_Counter as Counter };"),
            text->rfind("export { durableObject_Counter as Counter };"));
  EXPECT_NE(text->find("export { durableObject_Counter as Counter };"), std::string::npos);
  EXPECT_EQ(text->find("const OriginalFlow ="), text->rfind("const OriginalFlow ="));
  EXPECT_EQ(text->find("Remote"), std::string::npos);
  EXPECT_EQ(text->find("export class Flow "), text->rfind("export class Flow "));
}

TEST(WrapperTs, RejectsClassNamesThatAreNotIdentifiers) {
  auto bad_do = minimal_config();
  // Class names are written into the module without quotes, as in export class Flow extends
  // OriginalFlow. There my-counter would read as a subtraction, and the workflow name below would
  // end its own statement and comment out the rest of the line.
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
  // C:\tb has to become C:/tb. In the user path the double quotes and the line break are escaped
  // while the apostrophe stays, and the expected literals escape that once more for C++.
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
  EXPECT_EQ(text_before(text, "\nexport default {"),
            "// Auto-generated Tollbrook Connect Mode worker\n"
            "// This worker provides the Tollbrook API for dashboard access\n"
            "// User's worker runs separately and shares the same .wrangler/state directory\n"
            "\n"
            "import tollbrookApi from \"/repo/packages/tollbrook-api/src/index.ts\";\n"
            "import startVars from \"./start-vars.json\";\n");
  // startVars is spread after env, so on an equal name the value of this start wins over the
  // binding.
  EXPECT_NE(text.find("return tollbrookApi.fetch(request, { ...env, ...(startVars as "),
            std::string::npos);
  EXPECT_EQ(text.find("userWorker"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// The stand-ins that keep the templates type-checking never reach a project.
TEST(WrapperTs, NoTemplateLinesOrStandInsInGeneratedModules) {
  auto config = full_config();
  config.workflows.push_back({"F2", "flow-two", "OtherFlow"});
  const std::vector<std::string> modules = {
      create_wrapper_ts(kDevEntry, kUserModule, config).value(),
      create_wrapper_ts(kBundled, kUserModule, minimal_config()).value(),
      create_connect_wrapper_ts(kBundled)};
  for (const auto& text : modules) {
    // The search below needs a newline ahead of the marker and would miss a template line at the
    // very start.
    EXPECT_FALSE(text.starts_with("//#")) << text;
    EXPECT_EQ(text.find("\n//#"), std::string::npos) << text;
    EXPECT_EQ(text.find("StandIn"), std::string::npos) << text;
    EXPECT_EQ(text.find("stand-in"), std::string::npos) << text;
    EXPECT_EQ(text.find("../src/index"), std::string::npos) << text;
  }
}

TEST(WrapperTemplate, HasTheSlotsTheGeneratorFills) {
  // The callback serves to record the slot names in text order; the filled text is thrown away.
  const auto slots_of = [](std::string_view text) {
    std::vector<std::string> names;
    wrapper_template::fill(text, [&](std::string_view name, std::string_view) {
      names.emplace_back(name);
      return std::string();
    });
    return names;
  };
  EXPECT_EQ(slots_of(wrapper_template::kManaged),
            (std::vector<std::string>{"imports", "workflow-classes"}));
  EXPECT_EQ(slots_of(wrapper_template::kConnect), (std::vector<std::string>{"imports"}));
}

TEST(WrapperTemplate, FillReplacesSlotsAndDropsTemplateLines) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a\n//# note\nb\n", "a\nb\n"},
      {"a\n//#slot one\nstand-in\n//# note\nmore\n//#end\nb", "a\n[one:stand-in\nmore\n]b"},
      {"//#slot one\n//#end\n//#slot two\nx\n//#end\n", "[one:][two:x\n]"},
      {"a\n// #not a template line\n", "a\n// #not a template line\n"},
  };
  for (const auto& c : cases) {
    const auto out =
        wrapper_template::fill(c.text, [](std::string_view name, std::string_view stand_in) {
          return "[" + std::string(name) + ":" + std::string(stand_in) + "]";
        });
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tollbrook::wrangler::shadow
