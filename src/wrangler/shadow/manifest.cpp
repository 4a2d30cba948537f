/*
 * Flattens the configured bindings into one JSON object, with a list for each kind except `ai`,
 * which is a single object or null. Sections that are absent still leave their key behind with an
 * empty list, so a reader need not test for missing keys.
 */
#include "wrangler/shadow/manifest.hpp"

#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"

#include <nlohmann/json.hpp>

namespace tollbrook::wrangler::shadow {
namespace {

// nlohmann::json keeps object keys sorted, which is the order the manifest needs.
using Json = nlohmann::json;

// nlohmann::json by default throws when it dumps invalid UTF-8, so every configuration string
// passes through here on its way in.
Json text(const std::string& value) {
  return utils::lossy_utf8(value);
}

}  // namespace

std::string create_manifest_json(const config::WranglerConfig& config) {
  Json manifest = Json::object();
  manifest["ai"] = config.ai ? Json{{"binding", text(config.ai->binding)}} : Json(nullptr);

  Json d1 = Json::array();
  for (const auto& db : config.d1_databases) {
    // Each inner pair starts with a string, so nlohmann builds an object from the braces, not an
    // array of arrays: {"binding":"DB","database_id":"1","database_name":"main"}.
    d1.push_back({{"binding", text(db.binding)},
                  {"database_id", text(db.database_id)},
                  {"database_name", text(db.database_name)}});
  }
  manifest["d1"] = std::move(d1);

  Json durable_objects = Json::array();
  if (config.durable_objects) {
    for (const auto& binding : config.durable_objects->bindings) {
      durable_objects.push_back(
          {{"binding", text(binding.name)}, {"class_name", text(binding.class_name)}});
    }
  }
  manifest["durable_objects"] = std::move(durable_objects);

  Json kv = Json::array();
  for (const auto& ns : config.kv_namespaces)
    kv.push_back({{"binding", text(ns.binding)}, {"id", text(ns.id)}});
  manifest["kv"] = std::move(kv);

  manifest["name"] = text(config.name);

  // Producers alone are listed, as they are the queues a worker reaches through a binding; a
  // project with only consumers gives an empty list.
  Json queues = Json::array();
  if (config.queues) {
    for (const auto& producer : config.queues->producers)
      queues.push_back({{"binding", text(producer.binding)}, {"queue_name", text(producer.queue)}});
  }
  manifest["queues"] = std::move(queues);

  Json r2 = Json::array();
  for (const auto& bucket : config.r2_buckets)
    r2.push_back({{"binding", text(bucket.binding)}, {"bucket_name", text(bucket.bucket_name)}});
  manifest["r2"] = std::move(r2);

  Json workflows = Json::array();
  for (const auto& workflow : config.workflows) {
    workflows.push_back({{"binding", text(workflow.binding)},
                         {"class_name", text(workflow.class_name)},
                         {"name", text(workflow.name)}});
  }
  manifest["workflows"] = std::move(workflows);

  return utils::dump_json(manifest);
}

}  // namespace tollbrook::wrangler::shadow
