/*
 * Runs the d1, kv, r2 and do_fetch commands by name, from JSON arguments to the JSON or error text
 * a caller gets back. The fixture marks one project as ready on the port of a stub server, so a
 * call passes through the command layer and the HTTP client before reaching a canned reply. Tests
 * then compare the answer, the request the stub saw, or the files left on disk. Where input must
 * be refused, the number of recorded requests is compared before and after to show that nothing
 * was sent.
 */
#include "commands/d1.hpp"
#include "commands/r2.hpp"
#include "commands/replay.hpp"
#include "stub_server.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"
#include "utils/base64.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tollbrook {
namespace {

using testing::Answer;
using testing::StubServer;

constexpr const char* kProject = "/work/project";

// Reads in binary mode so that bytes compare exactly. A file that can't be opened gives an empty
// string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CommandsTest : public ::testing::Test {
 protected:
  // Without this step each command would answer "Wrangler not running", as the test without a
  // server shows.
  void SetUp() override { runner_.ready(kProject, server_.port()); }
  // The arguments are taken by value, so adding the project path leaves the caller's object
  // unchanged.
  Answer call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = kProject;
    return runner_.call(name, std::move(args));
  }

  // The server is declared first and is therefore destroyed last, after the runner that points at
  // its port.
  StubServer server_;
  testing::CommandRunner runner_;
};

// An unknown project and one that is registered but not yet ready must give the same answer. The
// second is entered with its flag still false.
TEST(CommandsWithoutServer, EveryCommandNeedsAReadyDevServer) {
  testing::CommandRunner runner;
  (*runner.manager()->lock())->insert("/starting", {1, false});
  // The download and upload entries name paths that don't exist. They must still report the
  // missing server, which shows that this check comes before any file is touched.
  const std::pair<const char*, nlohmann::json> calls[] = {
      {"d1_query", {{"database", "DB"}, {"sql", "s"}}},
      {"d1_get_tables", {{"database", "DB"}}},
      {"d1_get_schema", {{"database", "DB"}, {"table", "t"}}},
      {"kv_list", {{"namespace", "KV"}}},
      {"kv_get", {{"namespace", "KV"}, {"key", "k"}}},
      {"kv_put", {{"namespace", "KV"}, {"key", "k"}, {"value", "v"}}},
      {"kv_delete", {{"namespace", "KV"}, {"key", "k"}}},
      {"r2_list", {{"bucket", "B"}}},
      {"r2_get_content", {{"bucket", "B"}, {"key", "k"}}},
      {"r2_download", {{"bucket", "B"}, {"key", "k"}, {"destination", "/nonexistent/x"}}},
      {"r2_upload", {{"bucket", "B"}, {"key", "k"}, {"source", "/nonexistent/x"}}},
      {"r2_delete", {{"bucket", "B"}, {"key", "k"}}},
      {"do_fetch", {{"binding", "C"}, {"instanceId", "ab"}, {"path", "/"}, {"method", "GET"}}},
  };
  for (const char* project : {"/unknown", "/starting"}) {
    // Each pair is copied because the project path is written into its arguments, and the list is
    // used again for the second project.
    for (auto [name, args] : calls) {
      args["projectPath"] = project;
      const Answer answer = runner.call(name, args);
      EXPECT_FALSE(answer.ok) << name;
      EXPECT_EQ(answer.text(), "Wrangler not running") << name << " " << project;
    }
  }
}

TEST_F(CommandsTest, SchemaBindsTheValidatedTableName) {
  // The rows follow the column order cid, name, type, notnull, dflt_value, pk.
  server_.reply(
      200, R"({"success":true,"data":{"columns":["cid","name","type","notnull","dflt_value","pk"],)"
           R"("rows":[[0,"id","INTEGER",0,null,1],[1,"email","TEXT",1,null,0]]}})");
  const Answer answer = call("d1_get_schema", {{"database", "DB"}, {"table", "users"}});
  ASSERT_TRUE(answer.ok) << answer.text();
  // The cid and the default value are dropped, and the numeric flags become booleans: for id,
  // notnull 0 gives false and pk 1 gives true.
  EXPECT_EQ(answer.value,
            nlohmann::json::parse(R"([{"name":"id","type":"INTEGER","notnull":false,"pk":true},)"
                                  R"({"name":"email","type":"TEXT","notnull":true,"pk":false}])"));
  const auto body = nlohmann::json::parse(server_.last().body);
  // The table name travels as a bound parameter and isn't pasted into the SQL text.
  EXPECT_EQ(body["sql"], "SELECT * FROM pragma_table_info(?)");
  EXPECT_EQ(body["params"], nlohmann::json::array({"users"}));

  const std::pair<std::string, std::string> refused[] = {
      {"", "Table name cannot be empty"},
      {std::string(129, 'a'), "Table name cannot exceed 128 characters"},
      {"users;DROP", "Table name can only contain letters, numbers, underscores, and dots"},
  };
  const std::size_t before = server_.seen().size();
  for (const auto& [table, reason] : refused) {
    const Answer a = call("d1_get_schema", {{"database", "DB"}, {"table", table}});
    EXPECT_EQ(a.text(), "Invalid value for table: " + reason);
  }
  EXPECT_EQ(server_.seen().size(), before);
  // A name of exactly 128 characters passes; the stub still holds the reply set at the top.
  EXPECT_TRUE(call("d1_get_schema", {{"database", "DB"}, {"table", std::string(128, 'a')}}).ok);
}

TEST_F(CommandsTest, SchemaOfADottedNameBindsSchemaAndTableApart) {
  server_.reply(200, R"({"success":true,"data":{"columns":["cid","name","type","notnull",)"
                     R"("dflt_value","pk"],"rows":[[0,"id","INTEGER",0,null,1]]}})");
  const Answer answer = call("d1_get_schema", {{"database", "DB"}, {"table", "main.users"}});
  ASSERT_TRUE(answer.ok) << answer.text();
  EXPECT_EQ(answer.value.size(), 1u);
  const auto body = nlohmann::json::parse(server_.last().body);
  EXPECT_EQ(body["sql"], "SELECT * FROM pragma_table_info(?, ?)");
  EXPECT_EQ(body["params"], nlohmann::json::array({"users", "main"}));

  // Nothing under the split: the whole name is tried as one table name.
  server_.reply(200, R"({"success":true,"data":{"columns":[],"rows":[]}})");
  const std::size_t before = server_.seen().size();
  EXPECT_TRUE(call("d1_get_schema", {{"database", "DB"}, {"table", "odd.name"}}).ok);
  // Two requests are expected: the first asks for table "name" in schema "odd" and finds no rows,
  // so the second asks for "odd.name" as a whole.
  ASSERT_EQ(server_.seen().size(), before + 2);
  const auto whole = nlohmann::json::parse(server_.last().body);
  EXPECT_EQ(whole["sql"], "SELECT * FROM pragma_table_info(?)");
  EXPECT_EQ(whole["params"], nlohmann::json::array({"odd.name"}));
}

// Cells are read by position: 1 is the name, 2 the type, 3 the notnull flag and 5 the pk flag. A
// missing cell or one of another JSON type must not fail the whole schema.
TEST(TableSchemaRows, CellsOfOtherShapesCountAsEmptyOrFalse) {
  using wrangler::api::JsonValue;
  // Returning its argument unchanged, this helper only gives the braced cells a vector type.
  auto row = [](std::vector<JsonValue> cells) { return cells; };
  const auto i = [](std::int64_t v) { return JsonValue::integer(v); };
  const auto s = [](const char* v) { return JsonValue::string(v); };
  // The second row ends after notnull, so its pk is false. In the third, the null type becomes
  // empty, while 1.0 and true count as false because neither is an integer. The fourth ignores the
  // string "1" but accepts pk 2, since any nonzero integer will do. In the fifth, the number 5 is
  // no name, yet an unsigned value beyond the signed range still sets notnull.
  const auto columns = commands::d1::table_schema_from_rows({
      row({i(0)}),
      row({i(0), s("a"), s("T"), i(1)}),
      row({i(0), s("b"), JsonValue::null(), JsonValue::floating(1.0), JsonValue::null(),
           JsonValue::boolean(true)}),
      row({i(0), s("c"), s("T"), s("1"), JsonValue::null(), i(2)}),
      row({i(0), i(5), s("T"), JsonValue::unsigned_integer(1ull << 63), JsonValue::null(), i(0)}),
  });
  using commands::d1::TableSchema;
  // There is one entry for each row, even for the first, which has nothing but a cid.
  const std::vector<TableSchema> expected = {
      {"", "", false, false},  {"a", "T", true, false}, {"b", "", false, false},
      {"c", "T", false, true}, {"", "T", false, false},
  };
  EXPECT_EQ(columns, expected);
}

TEST_F(CommandsTest, QueryParamsAndKvValue) {
  server_.reply(200, R"({"success":true,"data":{"columns":[],"rows":[]}})");
  // A null params argument is treated like an absent one and is sent as an empty array.
  ASSERT_TRUE(call("d1_query", {{"database", "DB"}, {"sql", "s"}, {"params", nullptr}}).ok);
  EXPECT_EQ(server_.last().body, R"({"sql":"s","params":[]})");
  const Answer answer = call("d1_query", {{"database", "DB"}, {"sql", "s"}});
  // The reply has no meta, and the answer shows it as null instead of leaving the key out.
  EXPECT_EQ(answer.value, nlohmann::json::parse(R"({"columns":[],"rows":[],"meta":null})"));

  // Only the inner value is returned, with its JSON structure kept and the wrapper removed.
  server_.reply(200, R"({"success":true,"data":{"value":{"n":[1,2]}}})");
  EXPECT_EQ(call("kv_get", {{"namespace", "KV"}, {"key", "k"}}).value,
            nlohmann::json::parse(R"({"n":[1,2]})"));
  server_.reply(200, R"({"success":true,"data":null})");
  const Answer none = call("kv_get", {{"namespace", "KV"}, {"key", "k"}});
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());
}

// The type comes from the last extension of the key, in any letter case. A dot in a folder name
// doesn't count, as in "archive.old/readme", and neither does a leading dot, as in ".bashrc". SVG
// counts as text although it is an image.
TEST(PreviewTypes, ExtensionOfTheKey) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"README", "application/octet-stream", false},
      {"docs/notes.MD", "text/markdown", true},
      {"logo.SVG", "image/svg+xml", true},
      {"archive.old/readme", "application/octet-stream", false},
      {".bashrc", "application/octet-stream", false},
      {"a/b.webp", "image/webp", false},
      {"x.jpeg", "image/jpeg", false},
      {"x.tsx", "application/typescript", true},
  };
  for (const auto& [key, type, text] : cases) {
    const auto preview = commands::r2::preview_type(key);
    EXPECT_EQ(preview.content_type, type) << key;
    EXPECT_EQ(preview.text, text) << key;
  }
  EXPECT_EQ(commands::r2::upload_type("/tmp/site/INDEX.HTML"), "text/html");
  // Where preview_type falls back to application/octet-stream, upload_type returns nothing, so an
  // upload doesn't claim a type it can't tell.
  EXPECT_EQ(commands::r2::upload_type("data.bin"), std::nullopt);
  EXPECT_EQ(commands::r2::upload_type("archive.tar.gz"), std::nullopt);
  EXPECT_EQ(commands::r2::upload_type("Makefile"), std::nullopt);
  EXPECT_EQ(commands::r2::upload_type("m.wasm"), "application/wasm");
}

TEST_F(CommandsTest, PreviewContentCapAndEncoding) {
  // The type sent by the server is ignored: the ".md" key makes this text, while the same bytes
  // under "README" come back as base64. Four bytes leave one over after the first group of three,
  // hence the two padding signs.
  server_.reply(200, "# hi", "application/octet-stream");
  EXPECT_EQ(call("r2_get_content", {{"bucket", "B"}, {"key", "n.md"}}).value,
            nlohmann::json::parse(
                R"({"content":"# hi","contentType":"text/markdown","size":4,"isBinary":false})"));
  EXPECT_EQ(call("r2_get_content", {{"bucket", "B"}, {"key", "README"}}).value["content"],
            "IyBoaQ==");

  // A key with a text extension promises text, so bytes that aren't UTF-8 give an error and don't
  // fall back to base64.
  server_.reply(200, "\xFF\xFE", "application/octet-stream");
  EXPECT_EQ(call("r2_get_content", {{"bucket", "B"}, {"key", "t.txt"}}).text(),
            "File contains invalid UTF-8 characters");

  server_.reply(200, "", "application/octet-stream");
  // With a limit of 0 an empty object still fits, since 0 bytes isn't more than 0. This is checked
  // for both the text and the binary path.
  for (const auto& [key, binary] : {std::pair{"e.txt", false}, std::pair{"e.bin", true}}) {
    const Answer empty = call("r2_get_content", {{"bucket", "B"}, {"key", key}, {"maxSize", 0u}});
    ASSERT_TRUE(empty.ok) << empty.text();
    EXPECT_EQ(empty.value["content"], "");
    EXPECT_EQ(empty.value["isBinary"], binary);
  }

  // One byte over the default cap is refused and the message gives both sizes. Dropping a single
  // character below brings the object to exactly the cap, which is accepted.
  const std::string big(static_cast<std::size_t>(commands::r2::kDefaultPreviewCap) + 1, 'a');
  server_.reply(200, big, "application/octet-stream");
  EXPECT_EQ(call("r2_get_content", {{"bucket", "B"}, {"key", "big.txt"}}).text(),
            "File too large: 10485761 bytes (max: 10485760 bytes)");
  server_.reply(200, big.substr(1), "application/octet-stream");
  EXPECT_TRUE(call("r2_get_content", {{"bucket", "B"}, {"key", "big.txt"}}).ok);
  server_.reply(200, "abc", "application/octet-stream");
  EXPECT_EQ(call("r2_get_content", {{"bucket", "B"}, {"key", "k"}, {"maxSize", 0u}}).text(),
            "File too large: 3 bytes (max: 0 bytes)");
}

// A binary object is encoded as it arrives, in pieces of any length.
TEST_F(CommandsTest, BinaryPreviewArrivingInPiecesIsItsWholeBase64) {
  // The length is 3 * 233333 + 2, so the data doesn't end on a group of three. Pieces may also
  // break inside a group, and an encoder that didn't carry leftover bytes over would put padding
  // in the middle.
  std::string bytes(700001, '\0');
  // The multiplication varies the bytes from one position to the next, so a lost, repeated or
  // swapped piece changes the result.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  server_.reply(200, bytes, "application/octet-stream");
  const Answer preview = call("r2_get_content", {{"bucket", "B"}, {"key", "blob.bin"}});
  ASSERT_TRUE(preview.ok) << preview.text();
  EXPECT_EQ(preview.value["content"], utils::base64_encode(bytes));
  EXPECT_EQ(preview.value["size"], bytes.size());
  // The limit is one byte below the size, and the message must still give the object's full size,
  // not the point where reading stopped.
  EXPECT_EQ(
      call("r2_get_content", {{"bucket", "B"}, {"key", "blob.bin"}, {"maxSize", 700000u}}).text(),
      "File too large: 700001 bytes (max: 700000 bytes)");

  // The reply's status is honoured on the binary path too: the 404 body becomes the error text and
  // isn't encoded as content.
  server_.reply(404, "Not found", "text/plain");
  EXPECT_EQ(call("r2_get_content", {{"bucket", "B"}, {"key", "gone.png"}}).text(),
            "R2 operation failed: get: Not found");
}

TEST_F(CommandsTest, UploadReadsTheSourceAfterTheServerCheck) {
  testing::TempDir dir;
  // The source ends in ".HTML" and the key in ".txt", so the text/html header checked below shows
  // that the type comes from the source file.
  const auto source = dir / "INDEX.HTML";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // upload reads it.
  std::ofstream(source) << "<p>";
  server_.reply(200, R"({"success":true,"data":{"key":"k","size":3}})");
  ASSERT_TRUE(
      call("r2_upload", {{"bucket", "B"}, {"key", "a b/c.txt"}, {"source", source.string()}}).ok);
  auto seen = server_.last();
  EXPECT_EQ(seen.target, "/__tollbrook/r2/B/objects/a%20b%2Fc.txt");
  EXPECT_EQ(seen.body, "<p>");
  EXPECT_EQ(seen.header("Content-Type"), "text/html");

  // An empty source means no file at all: an empty object is stored under the key, without a
  // content type. The key keeps its trailing slash, as folder markers do.
  ASSERT_TRUE(call("r2_upload", {{"bucket", "B"}, {"key", "dir/"}, {"source", ""}}).ok);
  EXPECT_EQ(server_.last().body, "");
  EXPECT_FALSE(server_.last().has_header("Content-Type"));

  // The source is read before the client sends anything, so a missing file leaves the request
  // count unchanged.
  const std::size_t before = server_.seen().size();
  const Answer missing =
      call("r2_upload", {{"bucket", "B"}, {"key", "k"}, {"source", (dir / "none").string()}});
  EXPECT_EQ(missing.text(), "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(server_.seen().size(), before);

  // Unlike a delete, an upload needs data in the reply; success alone isn't enough.
  server_.reply(200, R"({"success":true})");
  EXPECT_EQ(call("r2_upload", {{"bucket", "B"}, {"key", "k"}, {"source", ""}}).text(),
            "No data in response");
}

TEST_F(CommandsTest, DoFetchRelaysToTheInstanceAndReturnsItsAnswer) {
  const std::string id(64, 'a');
  // Builds a complete, valid set of arguments, from which the cases below each depart in one
  // respect.
  auto args = [&](std::string method, std::string path) {
    return nlohmann::json{
        {"binding", "MY DO"}, {"instanceId", id}, {"path", path}, {"method", method}};
  };
  // A status such as 418 is the instance's own answer, so the command succeeds and hands it on as
  // data.
  server_.on([](const httplib::Request&, httplib::Response& res) {
    res.status = 418;
    res.set_header("X-Counter", "3");
    // In ISO 8859-1 the byte E9 is é. The body is converted by the declared charset and comes out
    // as the UTF-8 pair C3 A9.
    res.set_content("caf\xE9", "text/plain; charset=iso-8859-1");
  });
  auto body_args = args("PUT", "/items/a b?x=1");
  body_args["body"] = "plain";
  body_args["contentType"] = "text/plain";
  const Answer put = call("do_fetch", body_args);
  ASSERT_TRUE(put.ok) << put.text();
  EXPECT_EQ(put.value["status"], 418);
  // The header was set as "X-Counter" and is returned under a lower-case name.
  EXPECT_EQ(put.value["headers"]["x-counter"], "3");
  EXPECT_EQ(put.value["body"], "caf\xC3\xA9");
  const auto seen = server_.last();
  EXPECT_EQ(seen.method, "PUT");
  // The space in the binding and the one in the path are encoded, but the path's slashes and its
  // query stay as they are. A storage key would have its slashes encoded as well.
  EXPECT_EQ(seen.target, "/__tollbrook/do/MY%20DO/hex/" + id + "/items/a%20b?x=1");
  EXPECT_EQ(seen.body, "plain");
  EXPECT_EQ(seen.header("Content-Type"), "text/plain");
  EXPECT_EQ(seen.header("X-Tollbrook-Upload"), "1");

  // Without a contentType argument the request is labelled application/json, even for a GET that
  // has no body.
  ASSERT_TRUE(call("do_fetch", args("GET", "/")).ok);
  EXPECT_EQ(server_.last().header("Content-Type"), "application/json");
  EXPECT_EQ(server_.last().body, "");

  // A reply past 10 MiB is cut there and says so.
  server_.reply(200, std::string(commands::replay::kMaxReplayBody + 10, 'x'), "text/plain");
  const Answer big = call("do_fetch", args("GET", "/big"));
  ASSERT_TRUE(big.ok);
  // The stub sends ten bytes more than the cap. Those ten are dropped and the marker is added
  // after the kept part, so the returned text is longer than the cap by the marker's length.
  EXPECT_EQ(big.value["body"].get<std::string>(),
            std::string(commands::replay::kMaxReplayBody, 'x') +
                std::string(commands::replay::kTruncatedMarker));

  const std::size_t before = server_.seen().size();
  // Taking the object by value gives each case its own copy with one field changed.
  auto with = [&](nlohmann::json a, const char* key, nlohmann::json value) {
    a[key] = std::move(value);
    return a;
  };
  // Refusals cover every argument that shapes the request. An id like "../kv" or a path with ".."
  // segments would lead out of the instance's own URL, and a line break in contentType would start
  // a second header.
  const std::pair<nlohmann::json, std::string> refused[] = {
      {with(args("GET", "/"), "instanceId", "../kv"),
       "Invalid value for instanceId: must be hexadecimal"},
      {with(args("GET", "/"), "instanceId", ""),
       "Invalid value for instanceId: must be hexadecimal"},
      {args("GET", "x"), "Invalid value for path: must begin with \"/\""},
      {args("GET", "/../../kv/KV/values/k"),
       "Invalid value for path: \".\" and \"..\" segments are not allowed"},
      {args("HEAD", "/"), "Invalid value for method: must be one of GET, POST, PUT, DELETE, PATCH"},
      {with(args("GET", "/"), "body", "x"), "Invalid value for body: a GET request has no body"},
      {with(args("POST", "/"), "contentType", "a\r\nX-Evil: 1"),
       "Invalid value for contentType: must be visible ASCII"},
      {with(args("GET", "/"), "binding", ".."),
       "Invalid value for binding: cannot be empty, \".\" or \"..\" in a URL path"},
  };
  for (const auto& [a, text] : refused) {
    const Answer answer = call("do_fetch", a);
    EXPECT_FALSE(answer.ok) << a.dump();
    EXPECT_EQ(answer.text(), text) << a.dump();
  }
  // All the cases together must leave the count unchanged, so each was refused before reaching the
  // server.
  EXPECT_EQ(server_.seen().size(), before);
}

TEST_F(CommandsTest, DownloadReplacesTheDestinationWhole) {
  testing::TempDir dir;
  const auto destination = dir / "saved.bin";
  // The old content lets the test tell an untouched file from an emptied or half-written one.
  std::ofstream(destination) << "old";

  server_.reply(404, "gone", "text/plain");
  EXPECT_EQ(
      call("r2_download", {{"bucket", "B"}, {"key", "k"}, {"destination", destination.string()}})
          .text(),
      "R2 operation failed: get: gone");
  // A failed download must leave the existing file as it was, so the destination can't be opened
  // for writing before the reply is known to be good.
  EXPECT_EQ(read_file(destination), "old");

  // The object is five bytes larger than the preview cap, which shows that the cap doesn't apply
  // to downloads.
  const std::string bytes(static_cast<std::size_t>(commands::r2::kDefaultPreviewCap) + 5, '\x01');
  server_.reply(200, bytes, "application/octet-stream");
  ASSERT_TRUE(
      call("r2_download", {{"bucket", "B"}, {"key", "k"}, {"destination", destination.string()}})
          .ok);
  EXPECT_EQ(read_file(destination), bytes);
  // Counting the folder's entries shows that only the destination remains, with no temporary file
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  // A missing parent folder is reported with the full destination path and isn't created on the
  // way.
  const auto nowhere = dir / "missing" / "x.bin";
  EXPECT_EQ(call("r2_download", {{"bucket", "B"}, {"key", "k"}, {"destination", nowhere.string()}})
                .text(),
            "IO error: " + nowhere.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A folder chosen as the destination is named in the refusal, however it is written.
TEST_F(CommandsTest, DownloadOntoAFolderNamesIt) {
  testing::TempDir dir;
  const auto folder = dir / "chosen";
  std::filesystem::create_directory(folder);
  server_.reply(200, "bytes", "application/octet-stream");
  // Four spellings are tried: the bare folder, a trailing slash, a trailing "/.", and a trailing
  // slash on a folder that doesn't exist. The last also has to be refused, because the slash
  // leaves no file name to write to.
  const std::string named[] = {folder.string(), folder.string() + "/", folder.string() + "/.",
                               (dir / "new-folder").string() + "/"};
  for (const auto& destination : named) {
    const Answer answer =
        call("r2_download", {{"bucket", "B"}, {"key", "k"}, {"destination", destination}});
    EXPECT_FALSE(answer.ok) << destination;
    // The colon after the path makes sure that the destination appears exactly as the caller wrote
    // it, with its trailing slash or dot.
    EXPECT_NE(answer.text().find(destination + ":"), std::string::npos) << answer.text();
  }
  // A refused download must leave nothing behind, neither a stray file inside the chosen folder
  // nor a newly made one.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(std::filesystem::exists(dir / "new-folder"));
}

}  // namespace
}  // namespace tollbrook
