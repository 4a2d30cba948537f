/*
 * Helpers that write and read test files in binary mode, so the bytes come back unchanged, and
 * that build a small wrangler config.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tollbrook::testing {

// Replaces an existing file.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::string minimal_toml(const std::string& name) {
  return "name = \"" + name + "\"\nmain = \"src/index.ts\"\ncompatibility_date = \"2024-09-23\"\n";
}

}  // namespace tollbrook::testing
