/*
 * Checks the web assets compiled into the program, from the packed table up to lookup by path. The
 * table is compared with the UI build output on disk, so that build must be present when the tests
 * run. Damaged streams must come back as errors, and the store must find the entry page under
 * several spellings.
 */
#include "shell/assets/embedded_assets.hpp"
#include "shell/assets/asset_store.hpp"
#include "shell/assets/brotli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tollbrook::shell {
namespace {

const std::filesystem::path kDist = std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "ui" / "dist";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryFileDecompressesToItsBuildOutput) {
  const auto table = embedded_asset_table();
  std::size_t files_in_dist = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file())
      ++files_in_dist;
  }
  // The loop below sees only what the table holds, so a build file missing from the table shows up
  // in this count.
  ASSERT_EQ(table.size(), files_in_dist);
  bool has_entry_page = false;
  for (const EmbeddedAsset& asset : table) {
    ASSERT_TRUE(asset.path.starts_with("/")) << asset.path;
    auto plain = brotli_decompress(asset.brotli);
    ASSERT_TRUE(plain.ok()) << asset.path;
    // The leading slash is dropped because joining an absolute path would replace kDist instead of
    // extending it.
    EXPECT_EQ(*plain, read_file(kDist / std::string(asset.path.substr(1)))) << asset.path;
    has_entry_page = has_entry_page || asset.path == "/index.html";
  }
  EXPECT_TRUE(has_entry_page);
}

TEST(EmbeddedAssets, CorruptOrTruncatedStreamsAreErrors) {
  const auto table = embedded_asset_table();
  ASSERT_FALSE(table.empty());
  const auto stream = table.front().brotli;
  EXPECT_FALSE(brotli_decompress(stream.first(stream.size() / 2)).ok());
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(junk).ok());
}

TEST(AssetStore, ServesByPathWithTypeAndMarksTheEntryPage) {
  const AssetStore store(embedded_asset_table(), R"({"transport":"http"})");
  // The empty path and a query string both lead to the entry page. The JSON given to the store
  // stands in an HTML attribute, so its quotes must appear as &quot;.
  for (const char* path : {"/", "", "/index.html", "/index.html?token=abc"}) {
    auto page = store.get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->mime_type, "text/html; charset=utf-8");
    EXPECT_NE(page->bytes.find(R"(<meta name="tollbrook-shell" content="{&quot;transport&quot;)"),
              std::string::npos);
  }
  auto icon = store.get("/favicon.svg");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->mime_type, "image/svg+xml");
  EXPECT_FALSE(store.get("/missing.js"));
  EXPECT_FALSE(store.get("/../CMakeLists.txt"));
}

}  // namespace
}  // namespace tollbrook::shell
