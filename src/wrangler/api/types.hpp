#pragma once

// Wire records of the inspection API: the reply envelope and the storage
// records. The D1, KV and R2 records go to the page unchanged, with the same
// keys and every optional field written (null when absent).

#include "utils/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler::api {

// Any JSON value, kept as the server sent it.
using JsonValue = utils::strict_json::Value;

template <class T>
struct ApiResponse {
  bool success = false;
  std::optional<T> data;
  std::optional<std::string> error;
};

struct D1Meta {
  std::optional<double> duration;
  std::optional<std::int64_t> changes;
  std::optional<std::int64_t> last_row_id;
  std::optional<std::int64_t> rows_read;
  std::optional<std::int64_t> rows_written;
};

struct D1QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<JsonValue>> rows;  // cells in column order
  std::optional<D1Meta> meta;
};

struct KvKeyInfo {
  std::string name;
  std::optional<std::int64_t> expiration;
  std::optional<JsonValue> metadata;
};

struct KvListResult {
  std::vector<KvKeyInfo> keys;
  std::optional<std::string> cursor;
  bool list_complete = false;
};

struct KvGetResult {
  JsonValue value;
};

struct R2HttpMetadata {
  std::optional<std::string> content_type;
};

struct R2Object {
  std::string key;
  std::int64_t size = 0;
  std::optional<std::string> last_modified;  // passed on unparsed
  std::optional<std::string> etag;
  std::optional<R2HttpMetadata> http_metadata;
};

struct R2ListResult {
  std::vector<R2Object> objects;
  bool truncated = false;
  std::optional<std::string> cursor;
  std::vector<std::string> delimited_prefixes;
};

// Toward the page: fields in declaration order.
void to_json(nlohmann::ordered_json& j, const D1Meta& v);
void to_json(nlohmann::ordered_json& j, const D1QueryResult& v);
void to_json(nlohmann::ordered_json& j, const KvKeyInfo& v);
void to_json(nlohmann::ordered_json& j, const KvListResult& v);
void to_json(nlohmann::ordered_json& j, const R2HttpMetadata& v);
void to_json(nlohmann::ordered_json& j, const R2Object& v);
void to_json(nlohmann::ordered_json& j, const R2ListResult& v);

// The text dump_json gives for to_json(), written without building the tree:
// a page of keys or a query's rows is large.
std::string json_text(const D1QueryResult& v);
std::string json_text(const KvListResult& v);

// A kept JSON value in the page's JSON form.
nlohmann::json json_of(const JsonValue& value);

}  // namespace tollbrook::wrangler::api
