/*
 * Writes the D1, KV and R2 records as JSON for the page, in two ways. The build templates make a
 * JSON tree, which the to_json overloads expose; json_text writes the same shape straight into a
 * string for query results and key lists. ordered_json keeps insertion order, so the order of the
 * assignments in build is the order of keys on the wire. A change to a record that has both forms
 * must be made in both.
 */
#include "wrangler/api/types.hpp"

#include "utils/json_text.hpp"

#include <cmath>

namespace tollbrook::wrangler::api {

namespace {

// Turns an empty optional into null, so the caller's key is still written. Json has to be named by
// the caller; T is deduced.
template <class Json, class T>
Json optional_json(const std::optional<T>& value) {
  if (!value)
    return nullptr;
  return Json(*value);
}

// The target type is a parameter because the page trees use ordered_json while json_of asks for
// plain nlohmann::json.
template <class Json>
Json value_json(const JsonValue& value) {
  return Json(value.to_json());
}

// The build overloads are in an unnamed namespace, which argument-dependent lookup does not
// search. The overload for a nested record must therefore stand above the one that calls it, as
// this one does for D1QueryResult.
template <class Json>
Json build(const D1Meta& v) {
  Json j = Json::object();
  // JSON has no form for NaN or infinity, so a non-finite duration becomes null just like an
  // absent one.
  j["duration"] = v.duration && std::isfinite(*v.duration) ? Json(*v.duration) : Json(nullptr);
  j["changes"] = optional_json<Json>(v.changes);
  j["last_row_id"] = optional_json<Json>(v.last_row_id);
  j["rows_read"] = optional_json<Json>(v.rows_read);
  j["rows_written"] = optional_json<Json>(v.rows_written);
  return j;
}

template <class Json>
Json build(const D1QueryResult& v) {
  Json j = Json::object();
  j["columns"] = v.columns;
  Json rows = Json::array();
  for (const auto& row : v.rows) {
    Json cells = Json::array();
    for (const auto& cell : row)
      cells.push_back(value_json<Json>(cell));
    rows.push_back(std::move(cells));
  }
  j["rows"] = std::move(rows);
  j["meta"] = v.meta ? build<Json>(*v.meta) : Json(nullptr);
  return j;
}

template <class Json>
Json build(const KvKeyInfo& v) {
  Json j = Json::object();
  j["name"] = v.name;
  j["expiration"] = optional_json<Json>(v.expiration);
  j["metadata"] = v.metadata ? value_json<Json>(*v.metadata) : Json(nullptr);
  return j;
}

template <class Json>
Json build(const KvListResult& v) {
  Json j = Json::object();
  Json keys = Json::array();
  for (const auto& key : v.keys)
    keys.push_back(build<Json>(key));
  j["keys"] = std::move(keys);
  // Follows the declaration order of the struct, cursor before list_complete; the reader's table
  // lists them the other way round, which does not affect the output.
  j["cursor"] = optional_json<Json>(v.cursor);
  j["list_complete"] = v.list_complete;
  return j;
}

template <class Json>
Json build(const R2HttpMetadata& v) {
  Json j = Json::object();
  j["contentType"] = optional_json<Json>(v.content_type);
  return j;
}

template <class Json>
Json build(const R2Object& v) {
  Json j = Json::object();
  j["key"] = v.key;
  j["size"] = v.size;
  // The time goes out under this one key whichever of the three it was read from: an object sent
  // with "uploaded" reaches the page with "lastModified".
  j["lastModified"] = optional_json<Json>(v.last_modified);
  j["etag"] = optional_json<Json>(v.etag);
  j["httpMetadata"] = v.http_metadata ? build<Json>(*v.http_metadata) : Json(nullptr);
  return j;
}

template <class Json>
Json build(const R2ListResult& v) {
  Json j = Json::object();
  Json objects = Json::array();
  for (const auto& object : v.objects)
    objects.push_back(build<Json>(object));
  j["objects"] = std::move(objects);
  j["truncated"] = v.truncated;
  j["cursor"] = optional_json<Json>(v.cursor);
  j["delimitedPrefixes"] = v.delimited_prefixes;
  return j;
}

}  // namespace

// Defines the non-template overloads that nlohmann finds by argument-dependent lookup, each
// forwarding to the matching build.
#define TB_API_TO_JSON(Type)                               \
  void to_json(nlohmann::ordered_json& j, const Type& v) { \
    j = build<nlohmann::ordered_json>(v);                  \
  }

TB_API_TO_JSON(D1Meta)
TB_API_TO_JSON(D1QueryResult)
TB_API_TO_JSON(KvKeyInfo)
TB_API_TO_JSON(KvListResult)
TB_API_TO_JSON(R2HttpMetadata)
TB_API_TO_JSON(R2Object)
TB_API_TO_JSON(R2ListResult)

#undef TB_API_TO_JSON

std::string json_text(const D1QueryResult& v) {
  // Must give the same keys, order and nulls as build for D1QueryResult. One column a, one row
  // holding 1 and no meta give {"columns":["a"],"rows":[[1]],"meta":null}.
  std::string out = "{\"columns\":[";
  for (std::size_t i = 0; i < v.columns.size(); ++i) {
    if (i != 0)
      out += ',';
    utils::append_json_string(out, v.columns[i]);
  }
  out += "],\"rows\":[";
  for (std::size_t r = 0; r < v.rows.size(); ++r) {
    // The separating comma is part of the opening bracket of every row but the first, so no
    // trailing comma has to be removed.
    out += r == 0 ? "[" : ",[";
    for (std::size_t c = 0; c < v.rows[r].size(); ++c) {
      if (c != 0)
        out += ',';
      utils::strict_json::append_json(out, v.rows[r][c]);
    }
    out += ']';
  }
  out += "],\"meta\":";
  if (!v.meta) {
    // This brace closes the whole result; with meta present, the last append closes meta and then
    // the result.
    out += "null}";
    return out;
  }
  const D1Meta& m = *v.meta;
  out += "{\"duration\":";
  if (m.duration)
    utils::append_json_number(out, *m.duration);
  else
    out += "null";
  out += ",\"changes\":";
  utils::append_json_optional(out, m.changes);
  out += ",\"last_row_id\":";
  utils::append_json_optional(out, m.last_row_id);
  out += ",\"rows_read\":";
  utils::append_json_optional(out, m.rows_read);
  out += ",\"rows_written\":";
  utils::append_json_optional(out, m.rows_written);
  out += "}}";
  return out;
}

std::string json_text(const KvListResult& v) {
  std::string out = "{\"keys\":[";
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    const KvKeyInfo& key = v.keys[i];
    out += i == 0 ? "{\"name\":" : ",{\"name\":";
    utils::append_json_string(out, key.name);
    out += ",\"expiration\":";
    utils::append_json_optional(out, key.expiration);
    out += ",\"metadata\":";
    if (key.metadata)
      utils::strict_json::append_json(out, *key.metadata);
    else
      out += "null";
    out += '}';
  }
  out += "],\"cursor\":";
  utils::append_json_optional(out, v.cursor);
  out += v.list_complete ? ",\"list_complete\":true}" : ",\"list_complete\":false}";
  return out;
}

// Plain nlohmann::json keeps object keys sorted, so member order can differ from what the server
// sent.
nlohmann::json json_of(const JsonValue& value) {
  return value_json<nlohmann::json>(value);
}

}  // namespace tollbrook::wrangler::api
