// The .dev.vars reader and writer on arbitrary text. Properties:
//  - rewriting a file with exactly the entries read from it changes no byte
//    (an empty file is new and gets the header);
//  - entries the writer accepts read back as written, whatever text follows
//    their line (the input itself, as a value, included).

#include "commands/env_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace env = tollbrook::commands::env;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<env::EnvVariable> read = env::parse_env_file(text);
  if (!text.empty() && env::merge_entries(text, read).text != text)
    std::abort();

  std::vector<env::EnvVariable> writable;
  for (const env::EnvVariable& variable : read) {
    if (!env::key_problem(variable.key) && !env::value_problem(variable.value))
      writable.push_back(variable);
  }
  if (env::parse_env_file(env::serialize_env_file(writable)) != writable)
    std::abort();

  if (!env::value_problem(text))
    writable.push_back({"K", std::string(text), false});
  for (const env::EnvVariable& variable : writable) {
    const auto read = env::parse_env_file(env::serialize_env_file({variable}) + std::string(text));
    if (read.empty() || read.front() != variable)
      std::abort();
  }
  return 0;
}
