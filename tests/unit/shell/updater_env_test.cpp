// Where the updater's settings come from: the build alone for the shipped
// program, the environment too for the test program; and the HTTPS client
// trusting exactly the certificate authorities it is given.
#include "shell/context.hpp"
#include "shell/updater/env_overrides.hpp"
#include "shell/updater/https_fetch.hpp"

#include "support/component.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace tollbrook::shell {
namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

// The returned function holds its own copy of the map, so it stays valid after the argument is
// gone. A missing name gives nullopt while a name set to "" gives an empty string; the empty
// endpoint case below depends on that difference.
EnvLookup lookup_in(const Env& env) {
  return [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end())
      return std::nullopt;
    return it->second;
  };
}

TEST(UpdaterEnvOverrides, EachVariableReplacesOnlyItsOwnSetting) {
  const UpdaterSettings built{{"https://updates.example/update.json"}, "BUILTKEY", ""};
  struct Case {
    const char* name;
    Env env;
    UpdaterSettings expected;
  };
  const Case cases[] = {
      {"nothing set", {}, built},
      {"endpoint",
       {{"TOLLBROOK_UPDATER_ENDPOINT", "https://127.0.0.1:9/update.json"}},
       {{"https://127.0.0.1:9/update.json"}, "BUILTKEY", ""}},
      {"empty endpoint takes the build's away",
       {{"TOLLBROOK_UPDATER_ENDPOINT", ""}},
       {{}, "BUILTKEY", ""}},
      {"key and CA file",
       {{"TOLLBROOK_UPDATER_PUBKEY", "TESTKEY"}, {"TOLLBROOK_UPDATER_CA_FILE", "/tmp/ca.pem"}},
       {{"https://updates.example/update.json"}, "TESTKEY", "/tmp/ca.pem"}},
  };
  for (const Case& c : cases) {
    // Each case starts again from the same built settings, so an override from one row cannot show
    // up in the next.
    const UpdaterSettings got = with_env_overrides(built, lookup_in(c.env));
    EXPECT_EQ(got.endpoints, c.expected.endpoints) << c.name;
    EXPECT_EQ(got.pubkey, c.expected.pubkey) << c.name;
    EXPECT_EQ(got.ca_file, c.expected.ca_file) << c.name;
  }
}

TEST(UpdaterEnvOverrides, ShippedContextIgnoresTheEnvironment) {
  // Taken before the variables are set, as the baseline for whatever endpoints and key this build
  // carries.
  const AppContext before = create_context({});
  ::setenv("TOLLBROOK_UPDATER_ENDPOINT", "https://attacker.example/update.json", 1);
  ::setenv("TOLLBROOK_UPDATER_PUBKEY", "ATTACKERKEY", 1);
  ::setenv("TOLLBROOK_UPDATER_CA_FILE", "/tmp/attacker.pem", 1);
  // Variables belong to the whole process, so they are set only around this call and removed
  // before the checks, where later tests cannot pick them up.
  const AppContext after = create_context({});
  ::unsetenv("TOLLBROOK_UPDATER_ENDPOINT");
  ::unsetenv("TOLLBROOK_UPDATER_PUBKEY");
  ::unsetenv("TOLLBROOK_UPDATER_CA_FILE");
  EXPECT_EQ(after.updater.endpoints, before.updater.endpoints);
  EXPECT_EQ(after.updater.pubkey, before.updater.pubkey);
  // Compared with a literal, unlike the two above: a context made from the build alone names no CA
  // file at all.
  EXPECT_EQ(after.updater.ca_file, "");
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
struct TestCertificate {
  fs::path dir;
  fs::path cert;
  fs::path key;

  // The name keeps two certificates of one test apart, and the process id keeps test programs
  // running at the same time apart.
  explicit TestCertificate(const std::string& name)
      : dir(fs::temp_directory_path() /
            ("tollbrook-ca-" + name + "-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    // The tool's error output is discarded, so its exit status is the only sign of failure. The
    // constructor does not throw; callers must check this flag before using the files.
    made = std::system(command.c_str()) == 0;
  }
  ~TestCertificate() { fs::remove_all(dir); }
  bool made = false;
};

class HttpsFetchCa : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_cert_.made)
      TB_COMPONENT_MISSING(
          "the openssl tool could not make a test certificate (is openssl installed?)");
    server_ =
        std::make_unique<httplib::SSLServer>(server_cert_.cert.c_str(), server_cert_.key.c_str());
    server_->Get("/update.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"9.9.9"})", "application/json");
    });
    // Binding happens here, before the thread starts, so port_ is final by the time url() reads
    // it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, which is why it needs a thread of its
    // own.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    // The server is null if SetUp ended before making it. Stop must come before join, because the
    // thread ends only when listening does.
    if (server_)
      server_->stop();
    if (thread_.joinable())
      thread_.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/update.json"; }

  TestCertificate server_cert_{"server"};
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpsFetchCa, TrustsTheGivenAuthorityAndNoOther) {
  // A self-signed certificate is its own issuer, so the server's certificate file also serves as
  // the authority file.
  auto trusted = https_get(url(), 1024, {}, server_cert_.cert.string());
  ASSERT_TRUE(trusted.ok()) << trusted.error().display();
  EXPECT_EQ(*trusted, R"({"version":"9.9.9"})");

  EXPECT_FALSE(https_get(url(), 1024).ok())
      << "a self-signed server passed the system's authorities";
  // This certificate has the same subject and address as the server's and differs in its key, so a
  // refusal cannot be put down to a name mismatch.
  TestCertificate other("other");
  ASSERT_TRUE(other.made);
  EXPECT_FALSE(https_get(url(), 1024, {}, other.cert.string()).ok());
}

}  // namespace
}  // namespace tollbrook::shell
