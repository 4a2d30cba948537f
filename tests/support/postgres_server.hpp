/*
 * Brings up a throwaway database server and gives tests the ways to reach it: connection strings,
 * the port, and a psql command line with its environment. start() goes step by step, each resting
 * on the one before: folder, account to run as, password file, initdb, port, server process. The
 * object exists before the first step, so an early return destroys it and removes the folder made
 * so far. Short commands go through run(), which waits for their end, while the server itself is
 * held as a GroupProcess for as long as the object lives.
 */
#pragma once

// A real PostgreSQL server for one test program: initdb into a temporary
// folder, a free loopback port, password (SCRAM) authentication, and a stop of
// the whole server group when the value ends, whatever the tests did. As root
// the server runs as the "postgres" user (or "nobody"): it refuses root.

#include "support/child_process.hpp"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tollbrook::testing {

class PostgresServer {
 public:
  // A password with the characters that break naive masking and URL readers.
  static constexpr const char* kUser = "tollbrook";
  static constexpr const char* kPassword = "Zq7:w@x/y?#Pw";
  // The same password percent-encoded for url(): ':' becomes %3A, '@' %40, '/' %2F, '?' %3F and
  // '#' %23. Change the two together, or URL logins fail while psql() still works.
  static constexpr const char* kPasswordEncoded = "Zq7%3Aw%40x%2Fy%3F%23Pw";

  // None (and `why` filled) when no server could be started.
  static std::unique_ptr<PostgresServer> start(std::string& why) {
    auto bin = binary_dir();
    if (!bin) {
      why = "no PostgreSQL server binaries under /usr/lib/postgresql";
      return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    server->bin_ = *bin;
    char dir_template[] = "/tmp/tollbrook-pg-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) {
      why = "mkdtemp failed";
      return nullptr;
    }
    server->dir_ = dir_template;
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("postgres");
      if (user == nullptr)
        user = ::getpwnam("nobody");
      if (user == nullptr) {
        why = "no unprivileged user to run PostgreSQL as";
        return nullptr;
      }
      server->uid_ = user->pw_uid;
      server->gid_ = user->pw_gid;
      // mkdtemp makes the folder for its owner alone, so without this the unprivileged account
      // could not enter it.
      if (::chown(server->dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        why = "chown of the server folder failed";
        return nullptr;
      }
    }
    {
      // The inner scope closes the stream, so the password is on file before initdb reads it.
      std::ofstream pw(server->dir_ / "pw");
      pw << kPassword << "\n";
    }
    if (server->uid_)
      (void)::chown((server->dir_ / "pw").c_str(), *server->uid_, *server->gid_);
    const std::string log = (server->dir_ / "initdb.log").string();
    // --locale=C also keeps the server's messages in English, which the search for the ready line
    // below relies on.
    const int initdb = server->run_as_user(
        {(server->bin_ / "initdb").string(), "-D", (server->dir_ / "data").string(), "-U", kUser,
         "--pwfile=" + (server->dir_ / "pw").string(), "-A", "scram-sha-256", "-E", "UTF8",
         "--locale=C", "--no-sync"},
        log);
    if (initdb != 0) {
      why = "initdb failed: " + slurp(log);
      return nullptr;
    }
    server->port_ = free_port();
    // setpriv replaces itself with the server, so the pid that GroupProcess watches and stops is
    // the server's own. -k puts the unix socket in the private folder, so no system socket folder
    // has to be writable.
    auto argv = server->as_user_prefix();
    for (std::string arg :
         {(server->bin_ / "postgres").string(), std::string("-D"), (server->dir_ / "data").string(),
          std::string("-p"), std::to_string(server->port_), std::string("-k"),
          server->dir_.string(), std::string("-c"), std::string("listen_addresses=127.0.0.1"),
          std::string("-c"), std::string("fsync=off")})
      argv.push_back(arg);
    server->process_ =
        std::make_unique<GroupProcess>(argv, environment_with({}), server->dir_ / "server.log");
    // The server's log tells when it is up. An early exit ends the wait at once, and the log then
    // goes into `why`.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (server->process_->exited())
        break;
      if (slurp(server->dir_ / "server.log").find("ready to accept connections") !=
          std::string::npos)
        return server;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "the PostgreSQL server did not come up: " + slurp(server->dir_ / "server.log");
    return nullptr;
  }

  ~PostgresServer() {
    // The server must be gone before its folder is, since it still writes there. A client left
    // connected slows this down: on SIGTERM PostgreSQL waits for sessions to end, until stop()
    // resorts to SIGKILL.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& database = "postgres") const {
    return "postgres://" + std::string(kUser) + ":" + kPasswordEncoded +
           "@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  // The single quotes hold only while the password has no quote or backslash, which would need
  // escaping here.
  std::string keyword_string(const std::string& database = "postgres") const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + kUser + " password='" +
           kPassword + "' dbname=" + database;
  }
  // psql with the password in its environment, for seeding and comparisons.
  std::vector<std::string> psql_argv(const std::string& sql,
                                     const std::string& database = "postgres") const {
    // -X ignores a developer's psqlrc, which could change the output that tests compare.
    return {(bin_ / "psql").string(), "-X", "-q",  "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
            std::to_string(port_),    "-U", kUser, "-d", database,          "-c", sql};
  }
  std::vector<std::string> psql_env() const {
    return environment_with({std::string("PGPASSWORD=") + kPassword});
  }
  // Runs SQL through psql; its exit status.
  int psql(const std::string& sql, const std::string& database = "postgres") const {
    return run(psql_argv(sql, database), psql_env(), (dir_ / "psql.log").string());
  }
  // Output and errors of the latest psql() call only, since each run truncates the log.
  std::string psql_log() const { return slurp(dir_ / "psql.log"); }
  const std::filesystem::path& dir() const { return dir_; }

  // Blocks with no time limit. -1 means either that the program did not start or that a signal
  // ended it.
  static int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& log) {
    GroupProcess child(argv, env, log);
    if (!child.started())
      return -1;
    while (!child.exited())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return child.status();
  }

 private:
  PostgresServer() = default;

  // The last folder in text order wins: with 14 and 16 installed, 16 is used. A missing parent
  // folder sets `ec` and ends up as none instead of throwing.
  static std::optional<std::filesystem::path> binary_dir() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      if (std::filesystem::exists(entry.path() / "bin" / "postgres"))
        found.push_back(entry.path() / "bin");
    }
    if (found.empty())
      return std::nullopt;
    std::sort(found.begin(), found.end());
    return found.back();
  }

  // A file that is not there yet reads as empty text, so polling may begin before the log exists.
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Empty unless start() ran as root, so the command then runs directly as the current user.
  std::vector<std::string> as_user_prefix() const {
    if (!uid_)
      return {};
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(*uid_),
            "--regid=" + std::to_string(*gid_), "--clear-groups", "--"};
  }

  int run_as_user(std::vector<std::string> argv, const std::string& log) const {
    auto full = as_user_prefix();
    full.insert(full.end(), argv.begin(), argv.end());
    return run(full, environment_with({}), log);
  }

  std::filesystem::path bin_;
  std::filesystem::path dir_;
  // Set together or not at all; code that checks uid_ goes on to read gid_ unchecked.
  std::optional<uid_t> uid_;
  std::optional<gid_t> gid_;
  std::uint16_t port_ = 0;
  std::unique_ptr<GroupProcess> process_;
};

}  // namespace tollbrook::testing
