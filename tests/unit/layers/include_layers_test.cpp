// Includes point one way, from the top of this list to the bottom: a module
// may include its own layer and the layers below it, never one above.

#include "support/temp_dir.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The one list of layers, top first; modules on one line share a layer.
const std::vector<std::vector<std::string_view>> kLayers = {
    {"shell"},
    {"app"},
    {"commands"},
    {"services", "wrangler", "tunnel", "process", "durable_objects", "snapshots", "hyperdrive",
     "database"},
    {"logging"},
    {"utils"},
};

std::optional<std::size_t> layer_of(std::string_view module) {
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    for (std::string_view m : kLayers[i]) {
      if (m == module)
        return i;
    }
  }
  return std::nullopt;
}

// "src/<module>/..." -> module; files straight under src/ (the entry) have none.
std::string module_of(const fs::path& relative) {
  auto it = relative.begin();
  return std::next(it) == relative.end() ? std::string() : it->string();
}

// One line per include that points upward or at a module the list lacks.
std::vector<std::string> layer_faults(const fs::path& src) {
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp"))
      continue;
    const fs::path relative = fs::relative(entry.path(), src);
    const std::string module = module_of(relative);
    if (module.empty())
      continue;  // main.cpp may wire anything
    const auto from = layer_of(module);
    if (!from) {
      faults.push_back(relative.string() + ": module " + module + " is in no layer");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      constexpr std::string_view kInclude = "#include \"";
      if (line.rfind(kInclude, 0) != 0)
        continue;
      const std::string target =
          line.substr(kInclude.size(), line.find('"', kInclude.size()) - kInclude.size());
      const auto slash = target.find('/');
      if (slash == std::string::npos)
        continue;  // beside the including file
      const std::string target_module = target.substr(0, slash);
      const auto to = layer_of(target_module);
      if (!to || *to < *from) {
        faults.push_back(relative.string() + ":" + std::to_string(number) + ": " + module +
                         " includes " + target);
      }
    }
  }
  return faults;
}

TEST(IncludeLayers, SourcesIncludeOnlyDownward) {
  const auto faults = layer_faults(fs::path(TOLLBROOK_SOURCE_DIR) / "src");
  std::string report;
  for (const auto& fault : faults)
    report += fault + "\n";
  EXPECT_TRUE(faults.empty()) << report;
}

TEST(IncludeLayers, CheckerReportsUpwardAndUnknownIncludes) {
  struct Case {
    std::string file;
    std::string include;
    bool fault;
  };
  const std::array<Case, 7> cases = {{
      {"wrangler/watcher.hpp", "app/app_handle.hpp", true},
      {"app/context.hpp", "shell/bridge/grants.hpp", true},
      {"utils/files.cpp", "logging/log.hpp", true},
      {"commands/kv.cpp", "nowhere/thing.hpp", true},
      {"shell/shell.hpp", "app/app.hpp", false},
      {"services/context.hpp", "wrangler/process.hpp", false},
      {"wrangler/watcher.cpp", "watcher_loop.hpp", false},
  }};
  for (const Case& c : cases) {
    TempDir root;
    write_file(root / c.file, "#pragma once\n\n#include \"" + c.include + "\"\n");
    EXPECT_EQ(layer_faults(root.path()).size(), c.fault ? 1u : 0u) << c.file << " -> " << c.include;
  }
  TempDir stray;
  write_file(stray / "gadgets/gadget.hpp", "#pragma once\n");
  EXPECT_EQ(layer_faults(stray.path()).size(), 1u) << "a module outside the list";
}

}  // namespace
}  // namespace tollbrook
