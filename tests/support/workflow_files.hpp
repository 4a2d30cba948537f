#pragma once

// Workflow instance files as the local runtime writes them: a SQLite file
// with _cf_KV (INSTANCE_METADATA and ENGINE_STATUS in V8's serialization
// format) and the states table. The byte forms were taken from a real
// `wrangler dev` run.

#include "database/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace tollbrook::testing {

inline std::string varint(std::uint64_t value) {
  std::string out;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0)
      byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
  return out;
}

inline std::string v8_string(const std::string& text) {
  return "\x22" + varint(text.size()) + text;
}

// V8's serialization of {instance: {id, created_on}}, as the runtime stores
// INSTANCE_METADATA (with fewer members).
inline std::string metadata(const std::string& id, const std::string& created_on) {
  std::string inner = v8_string("id") + v8_string(id);
  std::uint64_t members = 1;
  if (!created_on.empty()) {
    inner += v8_string("created_on") + v8_string(created_on);
    ++members;
  }
  return std::string("\xFF\x0F\x6F", 3) + v8_string("instance") + "\x6F" + inner + "\x7B" +
         varint(members) + "\x7B\x01";
}

// A small integer: tag 'I' and a zigzag varint.
inline std::string engine_status(std::int64_t code) {
  return std::string("\xFF\x0FI", 3) +
         varint(static_cast<std::uint64_t>((code << 1) ^ (code >> 63)));
}

struct Instance {
  std::string id;
  std::string created_on;  // empty: no creation time in the metadata
  std::int64_t status = 5;
  std::string result_json;  // the event-2 metadata
  std::string error_json;   // the event-3 metadata
};

// False when SQLite refused any step.
inline bool write_instance(const std::filesystem::path& file, const Instance& instance) {
  auto opened =
      database::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  auto* db = std::get_if<database::Connection>(&opened);
  if (db == nullptr || db->execute_batch("CREATE TABLE _cf_KV (key TEXT PRIMARY KEY, value BLOB);"
                                         "CREATE TABLE states (id INTEGER PRIMARY KEY, event "
                                         "INTEGER, metadata TEXT)"))
    return false;
  auto run = [&](const char* sql, auto bind) {
    auto prepared = db->prepare(sql);
    auto* statement = std::get_if<database::Statement>(&prepared);
    if (statement == nullptr)
      return false;
    bind(*statement);
    return !statement->run();
  };
  auto put = [&](const char* key, const std::string& bytes) {
    return run("INSERT INTO _cf_KV VALUES (?1, ?2)", [&](database::Statement& s) {
      s.bind_text(1, key);
      s.bind_blob(2, bytes.data(), bytes.size());
    });
  };
  auto state = [&](int event, const std::string& json) {
    return json.empty() ||
           run("INSERT INTO states (event, metadata) VALUES (?1, ?2)", [&](database::Statement& s) {
             s.bind_int64(1, event);
             s.bind_text(2, json);
           });
  };
  return put("INSTANCE_METADATA", metadata(instance.id, instance.created_on)) &&
         put("ENGINE_STATUS", engine_status(instance.status)) && state(0, R"({"params":{}})") &&
         state(2, instance.result_json) && state(3, instance.error_json);
}

}  // namespace tollbrook::testing
