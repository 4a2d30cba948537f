// Saving the whole .dev.vars list: the file is merged with the list (each
// key's n-th entry takes its n-th line). Entries in reversed order are the
// case a quadratic match shows most; figures per size show the growth.
// Beside the command (read, check, merge, verify, write) stand the merge
// alone and the peer: a plain durable write of the same resulting text
// (a temporary file written, synced and renamed over the old one), each
// from the same old file, in interleaved rounds.
// Usage: bench_env_save [--rounds=N]   (default 9)

#include "commands/env.hpp"
#include "interleaved.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tollbrook::bench::Side;
using tollbrook::commands::env::EnvVariable;

std::vector<EnvVariable> entries(int count, const std::string& suffix) {
  std::vector<EnvVariable> out;
  for (int i = count - 1; i >= 0; --i)
    out.push_back({"KEY_" + std::to_string(i), "value_" + std::to_string(i) + suffix, false});
  return out;
}

bool write_whole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// What an editor that does not lose files does with the text.
bool durable_write(const fs::path& path, const std::string& text) {
  const fs::path temp = path.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace env = tollbrook::commands::env;
  const int rounds = tollbrook::bench::rounds_from(argc, argv, 9);
  const fs::path dir =
      fs::temp_directory_path() / ("tollbrook-bench-env-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / ".dev.vars";
  std::printf("saving a reversed .dev.vars list, medians of %d interleaved rounds\n", rounds);
  std::printf("%8s %12s %20s %18s %8s\n", "entries", "merge alone", "save_env_variables",
              "plain durable write", "ratio");
  int status = 0;
  for (const int count : {5000, 20000, 80000}) {
    const std::string old_text = env::serialize_env_file(entries(count, ""));
    const auto changed = entries(count, "_changed");
    const std::string new_text = env::merge_entries(old_text, changed).text;
    auto fresh = [&] { return write_whole(file, old_text); };
    const Side merge{[&] { return env::merge_entries(old_text, changed).text.size() > 0; }};
    // The list is copied before the clock starts: the command takes its own.
    std::vector<EnvVariable> pending;
    const Side save{[&] { return env::save_env_variables(dir.string(), std::move(pending)).ok(); },
                    [&] {
                      pending = changed;
                      return fresh();
                    }};
    const Side plain{[&] { return durable_write(file, new_text); }, fresh};
    const auto medians = tollbrook::bench::interleaved_medians({merge, save, plain}, rounds);
    if (!medians) {
      std::printf("%8d: a save failed\n", count);
      status = 1;
      break;
    }
    std::printf("%8d %9.2f ms %17.2f ms %16.2f ms %7.2fx\n", count, (*medians)[0], (*medians)[1],
                (*medians)[2], (*medians)[1] / (*medians)[2]);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status;
}
