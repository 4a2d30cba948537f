/*
 * Exercises ConfigWatcher against real folders and EmitThrottle against made-up times. The fixture
 * starts a watch, proves it active with a probe file and clears what the probe left behind, so a
 * test counts only the events it causes. Events reach a Recorder through the sink, and the tests
 * wait on it or read its count. Sleeps longer than the quiet period show that nothing more
 * arrives.
 */
#include "wrangler/watcher.hpp"
#include "support/temp_dir.hpp"
#include "support/test_files.hpp"
#include "wrangler/watcher_throttle.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tollbrook::wrangler {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

// Collects events that arrive on the watcher's thread while the test thread reads them, so each
// access to events_ takes mutex_.
class Recorder : public utils::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The name is copied into a string because a string_view need not outlive the call.
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }
  // Waits (generously) until at least `count` events arrived; returns them.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> wait_for(std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate is checked before sleeping, so events that came earlier are not missed. On
    // timeout the result is simply shorter than count, which is why callers check its size.
    changed_.wait_for(hold, 10s, [&] { return events_.size() >= count; });
    return events_;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.size();
  }
  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "wrangler.toml", "name = \"app\"\n");
    watcher_.set_event_sink(recorder_);
    ASSERT_TRUE(watcher_.watch(dir_.path().string()).ok());
    // The watch is queued, not yet active: wait until a change is seen.
    for (int i = 0; i < 50 && recorder_->count() == 0; ++i) {
      // The probe saves wrangler.json because quiet periods run per file: the first save of
      // wrangler.toml in a test must not fall into one. The loop gives up after about 5 seconds.
      write_file(dir_ / "wrangler.json", "{}");
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_GT(recorder_->count(), 0u);
    std::this_thread::sleep_for(1200ms);  // let any trailing report of the probe pass
    // Clearing before the pause would let a late probe event into the test's counts.
    recorder_->clear();
  }
  std::string toml_path() const { return (dir_ / "wrangler.toml").string(); }

  // Members are destroyed in reverse order, so the watcher goes before the recorder and the folder
  // it uses.
  TempDir dir_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  ConfigWatcher watcher_;
};

// The first save is reported at once; the second, 200 ms later, falls in the 500 ms quiet period
// and comes as the trailing report.
TEST_F(WatcherTest, BurstGivesOneEventAndOneTrailing) {
  write_file(dir_ / "wrangler.toml", "name = \"one\"\n");
  std::this_thread::sleep_for(200ms);
  write_file(dir_ / "wrangler.toml", "name = \"two\"\n");
  auto events = recorder_->wait_for(2);
  // Long enough for a wrongly sent third event to show up in the count below.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(recorder_->count(), 2u);
  ASSERT_EQ(events.size(), 2u);
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "wrangler-config-changed");
    std::vector<std::string> keys;
    for (const auto& item : payload.items())
      keys.push_back(item.key());
    // ordered_json keeps insertion order, so this also fixes the order of the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"projectPath", "configFile", "timestamp"}));
    EXPECT_EQ(payload["projectPath"], dir_.path().string());
    EXPECT_EQ(payload["configFile"], toml_path());
    EXPECT_TRUE(payload["timestamp"].is_number_integer());
  }
}

TEST_F(WatcherTest, RenameSaveIsReported) {
  write_file(dir_ / ".wrangler.toml.swp", "name = \"renamed\"\n");
  std::filesystem::rename(dir_ / ".wrangler.toml.swp", dir_ / "wrangler.toml");
  auto events = recorder_->wait_for(1);
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0].second["configFile"], toml_path());
}

// Had either ignored file been reported, its path would stand among the events collected with the
// marker and fail the loop.
TEST_F(WatcherTest, OtherFilesAndSubfoldersAreIgnored) {
  write_file(dir_ / "other.toml", "x = 1\n");
  write_file(dir_ / "sub/wrangler.toml", "name = \"nested\"\n");
  std::this_thread::sleep_for(300ms);
  write_file(dir_ / "wrangler.toml", "name = \"marker\"\n");  // ordered after the others
  auto events = recorder_->wait_for(1);
  ASSERT_GE(events.size(), 1u);
  for (const auto& [name, payload] : events)
    EXPECT_EQ(payload["configFile"], toml_path());
}

TEST_F(WatcherTest, DeletionIsSilentRecreationIsNot) {
  std::filesystem::remove(dir_ / "wrangler.toml");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(recorder_->count(), 0u);
  write_file(dir_ / "wrangler.toml", "name = \"back\"\n");
  EXPECT_GE(recorder_->wait_for(1).size(), 1u);
}

TEST_F(WatcherTest, FolderMadeAnewIsWatchedAgain) {
  const auto folder = dir_.path();
  std::filesystem::remove_all(folder);
  std::this_thread::sleep_for(500ms);
  // The file must exist before watch is called, since a folder without a configuration file is
  // refused.
  write_file(dir_ / "wrangler.toml", "name = \"again\"\n");
  ASSERT_TRUE(watcher_.watch(folder.string()).ok());
  // The new watch is queued: keep saving until a change is seen.
  for (int i = 0; i < 50 && recorder_->count() == 0; ++i) {
    std::this_thread::sleep_for(100ms);
    write_file(dir_ / "wrangler.toml", "name = \"again\"\n");
  }
  EXPECT_GT(recorder_->count(), 0u);
}

TEST(ConfigWatcherWatch, Errors) {
  TempDir dir;
  write_file(dir / "wrangler.toml", "name = \"app\"\n");
  ConfigWatcher watcher;
  // The folder does hold a wrangler.toml, so this failure comes only from having no event sink
  // yet.
  auto early = watcher.watch(dir.path().string());
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().display(), "Watcher thread not initialized");

  watcher.set_event_sink(std::make_shared<Recorder>());
  watcher.set_event_sink(std::make_shared<Recorder>());  // no second thread
  TempDir empty;
  auto none = watcher.watch(empty.path().string());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), "No wrangler.toml found in " + empty.path().string());
  EXPECT_TRUE(watcher.watch(dir.path().string()).ok());
  EXPECT_TRUE(watcher.watch(dir.path().string() + "/").ok());
}

TEST(EmitThrottle, QuietPeriodAndTrailingReport) {
  EmitThrottle throttle;
  const auto t0 = EmitThrottle::Clock::time_point{} + 10s;
  EXPECT_TRUE(throttle.on_change("a", t0));
  EXPECT_FALSE(throttle.on_change("a", t0 + 200ms));
  EXPECT_TRUE(throttle.on_change("b", t0 + 200ms));    // per file
  EXPECT_TRUE(throttle.take_due(t0 + 500ms).empty());  // exactly 500 ms is still quiet
  ASSERT_TRUE(throttle.next_due(t0 + 500ms).has_value());
  // Only "a" is due: "b" was reported at 200 ms and has not changed since.
  EXPECT_EQ(throttle.take_due(t0 + 501ms), std::vector<std::string>{"a"});
  EXPECT_TRUE(throttle.take_due(t0 + 5s).empty());  // one trailing report only
  // The trailing report at 501 ms began a new quiet period, so 1001 ms is exactly 500 ms into it
  // and still quiet. At 1502 ms it is over.
  EXPECT_FALSE(throttle.on_change("a", t0 + 1001ms));
  EXPECT_TRUE(throttle.on_change("a", t0 + 1002ms + 500ms));
}

}  // namespace
}  // namespace tollbrook::wrangler
