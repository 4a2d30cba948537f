#include "wrangler/api/types.hpp"

#include <cmath>

namespace tollbrook::wrangler::api {

namespace {

template <class Json, class T>
Json optional_json(const std::optional<T>& value) {
  if (!value)
    return nullptr;
  return Json(*value);
}

template <class Json>
Json value_json(const JsonValue& value) {
  return Json(value.to_json());
}

template <class Json>
Json build(const D1Meta& v) {
  Json j = Json::object();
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

nlohmann::json json_of(const JsonValue& value) {
  return value_json<nlohmann::json>(value);
}

}  // namespace tollbrook::wrangler::api
