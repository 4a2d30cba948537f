/*
 * Pins down the file formats of the process registry and the lock that admits one instance. The
 * parsing tests feed literal text to the parsers, while the rewrite test goes through a real file
 * in a temporary data folder and reads it back. The lock test needs only a directory.
 */
#include "wrangler/registry.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace tollbrook::wrangler::registry {
namespace {

// An empty list is a valid registry and differs from text that is refused as a whole. The ip and
// protocol may be missing, unknown keys are ignored, and an entry may be a positional array.
// Refused are a missing or wrongly capitalised mode, a repeated key, a pid of -1 or 1.0, and port
// 70000, which is above the 16-bit limit of 65535.
TEST(Registry, ParseTable) {
  struct Case {
    const char* text;
    int entries;  // -1: not a registry
  } cases[] = {
      {"[]", 0},
      {"[] \n", 0},
      {R"([{"pid":1,"port":8787,"project_path":"/a","mode":"managed","ip":null,"local_protocol":null}])",
       1},
      {R"([{"pid":1,"port":8787,"project_path":"/a","mode":"connect"}])", 1},
      {R"([{"pid":1,"port":8787,"project_path":"/a","mode":{"managed":null},"extra":[1]}])", 1},
      {R"([[1,8787,"/a","managed","0.0.0.0","https"]])", 1},
      {R"([{"pid":1,"port":8787,"project_path":"/a"}])", -1},
      {R"([{"pid":1,"port":70000,"project_path":"/a","mode":"managed"}])", -1},
      {R"([{"pid":-1,"port":1,"project_path":"/a","mode":"managed"}])", -1},
      {R"([{"pid":1.0,"port":1,"project_path":"/a","mode":"managed"}])", -1},
      {R"([{"pid":1,"pid":2,"port":1,"project_path":"/a","mode":"managed"}])", -1},
      {R"([{"pid":1,"port":1,"project_path":"/a","mode":"Managed"}])", -1},
      {R"([] x)", -1},
      {R"({"pid":1})", -1},
  };
  for (const auto& c : cases) {
    auto parsed = parse_tracked_processes(c.text);
    if (c.entries < 0) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(static_cast<int>(parsed->size()), c.entries) << c.text;
    }
  }
}

TEST(Registry, RewriteIsAtomicPrivateAndRoundTrips) {
  testing::TempDir home;
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  // One entry leaves both optional fields empty and the other fills them, so the round trip covers
  // both forms.
  const std::vector<TrackedProcess> entries = {
      {41, 8787, "/a", ProcessMode::Managed, std::nullopt, std::nullopt},
      {42, 8788, "/b", ProcessMode::Connect, "0.0.0.0", "https"}};
  rewrite_tracking_file(entries);
  EXPECT_EQ(load_tracked_processes(), entries);
  const auto path = *tracking_file_path();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no temporary file left behind";
  const std::string text = serialize_tracked_processes({entries[0]});
  // Compares the exact text: two-space indent, this key order, null for absent values and no
  // newline at the end.
  EXPECT_EQ(text,
            "[\n  {\n    \"pid\": 41,\n    \"port\": 8787,\n    \"project_path\": \"/a\",\n"
            "    \"mode\": \"managed\",\n    \"ip\": null,\n    \"local_protocol\": null\n  }\n]");
}

TEST(Registry, LegacyPidLines) {
  // Surrounding blanks, a carriage return and a leading plus are accepted. Letters and empty lines
  // are skipped, and 99999999999 is dropped because it exceeds the 32-bit maximum of 4294967295.
  EXPECT_EQ(parse_legacy_pids("123\n  456 \r\nabc\n+789\n\n99999999999\n"),
            (std::set<std::uint32_t>{123, 456, 789}));
  EXPECT_TRUE(parse_legacy_pids(" \nxyz\n").empty());
}

TEST(InstanceLock, SecondInstanceIsRefused) {
  testing::TempDir dir;
  auto first = InstanceLock::acquire_at(dir.path());
  ASSERT_TRUE(first.ok());
  // The first lock is still in scope, and both attempts come from one process, so the lock must
  // also exclude within a process; POSIX fcntl record locks, for example, would not.
  auto second = InstanceLock::acquire_at(dir.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().display(), "Another instance of Tollbrook is already running");
}

}  // namespace
}  // namespace tollbrook::wrangler::registry
