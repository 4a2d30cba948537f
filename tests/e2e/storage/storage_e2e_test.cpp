// The storage commands end to end: the dispatcher, the project context, the
// client, the real `wrangler dev` serving the fixture worker with the
// inspection package, the readers and the JSON answer. One server for the
// whole binary; each test uses keys of its own.

#include "dev_server.hpp"
#include "support/command_runner.hpp"
#include "support/special_files.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tollbrook {
namespace {

using testing::Answer;

constexpr const char* kProject = "/e2e/fixture";

class StorageE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<testing::DevServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_->ready()) << server_->error();
    runner_.ready(kProject, server_->port(), server_->secret());
  }

  Answer call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = kProject;
    return runner_.call(name, std::move(args));
  }
  Answer ok(const std::string& name, nlohmann::json args) {
    Answer answer = call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text();
    return answer;
  }

  static std::unique_ptr<testing::DevServer> server_;
  testing::CommandRunner runner_;
};

std::unique_ptr<testing::DevServer> StorageE2E::server_;

bool contains(const nlohmann::json& list, const nlohmann::json& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(StorageE2E, D1QueryTablesAndSchema) {
  ok("d1_query", {{"database", "DB"},
                  {"sql",
                   "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, "
                   "name TEXT NOT NULL, note TEXT)"}});
  ok("d1_query", {{"database", "DB"},
                  {"sql", "INSERT INTO items (name, note) VALUES (?, ?)"},
                  {"params", {"first", nullptr}}});
  const Answer rows = ok("d1_query", {{"database", "fixture-db"},
                                      {"sql", "SELECT name, note FROM items WHERE name = ?"},
                                      {"params", {"first"}}});
  EXPECT_EQ(rows.value["columns"], nlohmann::json::parse(R"(["name","note"])"));
  EXPECT_EQ(rows.value["rows"], nlohmann::json::parse(R"([["first",null]])"));
  EXPECT_TRUE(rows.value["meta"].is_object());

  const Answer tables = ok("d1_get_tables", {{"database", "DB"}});
  EXPECT_TRUE(contains(tables.value, "items")) << tables.value.dump();

  const Answer schema = ok("d1_get_schema", {{"database", "DB"}, {"table", "items"}});
  EXPECT_EQ(schema.value,
            nlohmann::json::parse(R"([{"name":"id","type":"INTEGER","notnull":false,"pk":true},)"
                                  R"({"name":"name","type":"TEXT","notnull":true,"pk":false},)"
                                  R"({"name":"note","type":"TEXT","notnull":false,"pk":false}])"));
  EXPECT_EQ(ok("d1_get_schema", {{"database", "DB"}, {"table", "no_such_table"}}).value,
            nlohmann::json::array());
}

TEST_F(StorageE2E, D1Failures) {
  const Answer bad = call("d1_query", {{"database", "DB"}, {"sql", "SELEC 1"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text().rfind("D1 query failed: ", 0), 0u) << bad.text();
  const Answer unknown = call("d1_get_tables", {{"database", "NOPE"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text().rfind("D1 operation failed: get_tables: ", 0), 0u) << unknown.text();
  EXPECT_EQ(call("d1_get_schema", {{"database", "DB"}, {"table", "x;DROP"}}).text(),
            "Invalid value for table: Table name can only contain letters, numbers, "
            "underscores, and dots");
}

TEST_F(StorageE2E, KvPutListGetDelete) {
  const std::string key = "dir/key x";
  ok("kv_put", {{"namespace", "KV"}, {"key", key}, {"value", R"({"looks":"like json"})"}});
  ok("kv_put", {{"namespace", "KV"}, {"key", "dir/other"}, {"value", "2"}});

  const Answer page = ok("kv_list", {{"namespace", "KV"}, {"prefix", "dir/"}});
  std::vector<std::string> names;
  for (const auto& entry : page.value["keys"])
    names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"dir/key x", "dir/other"}));
  EXPECT_TRUE(page.value["list_complete"].get<bool>());
  EXPECT_TRUE(page.value["keys"][0].contains("metadata"));

  EXPECT_EQ(ok("kv_get", {{"namespace", "KV"}, {"key", key}}).value, R"({"looks":"like json"})");
  ok("kv_delete", {{"namespace", "KV"}, {"key", key}});
  EXPECT_TRUE(ok("kv_get", {{"namespace", "KV"}, {"key", key}}).value.is_null());
  EXPECT_EQ(ok("kv_list", {{"namespace", "KV"}, {"prefix", "dir/key"}}).value["keys"],
            nlohmann::json::array());

  const Answer hidden = call("kv_list", {{"namespace", "HIDDEN_KV"}});
  EXPECT_EQ(hidden.text().rfind("KV operation failed: list: ", 0), 0u) << hidden.text();
}

TEST_F(StorageE2E, R2UploadListPreviewDownloadDelete) {
  const auto source = server_->temp() / "a b.txt";
  std::ofstream(source) << "hello r2";
  const auto blob = server_->temp() / "blob.bin";
  std::string bytes;
  for (int i = 0; i < 70000; ++i)
    bytes += static_cast<char>(i * 7);
  std::ofstream(blob, std::ios::binary) << bytes;

  ok("r2_upload", {{"bucket", "BUCKET"}, {"key", "docs/a b.txt"}, {"source", source.string()}});
  ok("r2_upload",
     {{"bucket", "fixture-bucket"}, {"key", "docs/sub/blob.bin"}, {"source", blob.string()}});
  ok("r2_upload", {{"bucket", "BUCKET"}, {"key", "docs/empty/"}, {"source", ""}});

  const Answer page =
      ok("r2_list", {{"bucket", "BUCKET"}, {"prefix", "docs/"}, {"delimiter", "/"}});
  ASSERT_EQ(page.value["objects"].size(), 1u) << page.value.dump();
  const auto& object = page.value["objects"][0];
  EXPECT_EQ(object["key"], "docs/a b.txt");
  EXPECT_EQ(object["size"], 8);
  EXPECT_EQ(object["httpMetadata"]["contentType"], "text/plain");
  EXPECT_TRUE(object["lastModified"].is_string());
  EXPECT_TRUE(contains(page.value["delimitedPrefixes"], "docs/sub/"));
  EXPECT_TRUE(contains(page.value["delimitedPrefixes"], "docs/empty/"));

  EXPECT_EQ(ok("r2_get_content", {{"bucket", "BUCKET"}, {"key", "docs/a b.txt"}}).value,
            nlohmann::json::parse(
                R"({"content":"hello r2","contentType":"text/plain","size":8,"isBinary":false})"));
  EXPECT_EQ(call("r2_get_content",
                 {{"bucket", "BUCKET"}, {"key", "docs/sub/blob.bin"}, {"maxSize", 1000u}})
                .text(),
            "File too large: 70000 bytes (max: 1000 bytes)");

  const auto destination = server_->temp() / "downloaded.bin";
  ok("r2_download",
     {{"bucket", "BUCKET"}, {"key", "docs/sub/blob.bin"}, {"destination", destination.string()}});
  std::ifstream in(destination, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            bytes);

  ok("r2_delete", {{"bucket", "BUCKET"}, {"key", "docs/a b.txt"}});
  const Answer gone = call("r2_get_content", {{"bucket", "BUCKET"}, {"key", "docs/a b.txt"}});
  EXPECT_EQ(gone.text().rfind("R2 operation failed: get: ", 0), 0u) << gone.text();
  EXPECT_EQ(ok("r2_list", {{"bucket", "BUCKET"}, {"prefix", "docs/a"}}).value["objects"],
            nlohmann::json::array());
}

// A download creates or replaces a regular file only. Any other kind at the
// destination stays as it was; a symbolic link is replaced itself, never
// written through.
TEST_F(StorageE2E, R2DownloadReplacesOnlyARegularFile) {
  const auto source = server_->temp() / "special.txt";
  std::ofstream(source) << "fresh";
  ok("r2_upload", {{"bucket", "BUCKET"}, {"key", "special.txt"}, {"source", source.string()}});
  const auto folder = server_->temp() / "special-destinations";
  std::filesystem::create_directories(folder);
  const auto download = [&](const std::filesystem::path& destination) {
    return call(
        "r2_download",
        {{"bucket", "BUCKET"}, {"key", "special.txt"}, {"destination", destination.string()}});
  };

  for (const testing::SpecialKind& kind : testing::special_kinds()) {
    if (std::string(kind.name).starts_with("link"))
      continue;
    const auto destination = folder / kind.name;
    if (!kind.make(destination))
      continue;  // no device nodes without the right to make them
    const mode_t type = testing::entry_type(destination);
    EXPECT_EQ(download(destination).text(), "IO error: will not replace " + destination.string() +
                                                ": it is " + kind.text + ", not a regular file")
        << kind.name;
    EXPECT_EQ(testing::entry_type(destination), type) << kind.name;
  }

  std::ofstream(folder / "old.txt") << "old";
  ASSERT_TRUE(testing::make_zero_link(folder / "zero"));
  ASSERT_EQ(::symlink("old.txt", (folder / "link").c_str()), 0);
  for (const char* name : {"zero", "link", "new.txt"}) {
    EXPECT_TRUE(download(folder / name).ok) << name;
    EXPECT_EQ(testing::entry_type(folder / name), static_cast<mode_t>(S_IFREG)) << name;
    EXPECT_EQ(testing::read_file(folder / name), "fresh") << name;
  }
  EXPECT_EQ(testing::read_file(folder / "old.txt"), "old");
  EXPECT_TRUE(download(folder / "old.txt").ok);
  EXPECT_EQ(testing::read_file(folder / "old.txt"), "fresh");
}

TEST_F(StorageE2E, ServerThatIsNotReadyIsNotAsked) {
  (*runner_.manager()->lock())->insert("/e2e/starting", {server_->port(), false});
  const Answer answer =
      runner_.call("kv_list", {{"projectPath", "/e2e/starting"}, {"namespace", "KV"}});
  EXPECT_EQ(answer.text(), "Wrangler not running");
}

}  // namespace
}  // namespace tollbrook
