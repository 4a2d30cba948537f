// The binding summary the UI shows.

#include "wrangler/config/config.hpp"

namespace tollbrook::wrangler::config {

// Copies the parts of the configuration that the summary shows; an absent optional section leaves
// its lists empty. The braces fill fields by position, and many neighbours are plain strings, so
// reordering fields in a record would swap values here without a compile error.
ProjectBindings ProjectBindings::from(const WranglerConfig& config) {
  ProjectBindings out;
  for (const auto& d : config.d1_databases) {
    out.d1_databases.push_back({d.binding, d.database_name, d.database_id});
  }
  for (const auto& kv : config.kv_namespaces)
    out.kv_namespaces.push_back({kv.binding, kv.id});
  for (const auto& r2 : config.r2_buckets)
    out.r2_buckets.push_back({r2.binding, r2.bucket_name});
  if (config.queues) {
    // Each producer is entered twice, because the JSON form lists it under both "queues" and
    // "queueProducers", with different key names.
    for (const auto& p : config.queues->producers) {
      out.queues.push_back({p.binding, p.queue});
      out.queue_producers.push_back({p.binding, p.queue});
    }
    for (const auto& c : config.queues->consumers) {
      out.queue_consumers.push_back(
          {c.queue, c.max_batch_size, c.max_batch_timeout, c.max_retries, c.dead_letter_queue});
    }
  }
  if (config.durable_objects) {
    for (const auto& b : config.durable_objects->bindings) {
      // The binding's `name` becomes `binding` in the summary, and its script_name is not carried
      // over.
      out.durable_objects.push_back({b.name, b.class_name});
    }
  }
  if (config.triggers) {
    for (const auto& cron : config.triggers->crons)
      out.cron_triggers.push_back({cron});
  }
  // `vars` is a std::map, so the variables come out sorted by name, not in file order.
  for (const auto& [name, value] : config.vars)
    out.env_vars.push_back({name, value});
  for (const auto& s : config.services) {
    out.services.push_back({s.binding, s.service, s.environment});
  }
  for (const auto& h : config.hyperdrive) {
    out.hyperdrive.push_back({h.binding, h.id, h.local_connection_string});
  }
  for (const auto& w : config.workflows)
    out.workflows.push_back({w.binding, w.name, w.class_name});
  if (config.ai)
    out.ai = AiInfo{config.ai->binding};
  return out;
}

namespace {

// Tests presence, not the value: 0 stays 0 and only an absent value becomes null. Json cannot be
// deduced from the argument, so callers name it.
template <class Json, class T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Starts from an array so that an empty list is written as [] and not null. `entry` turns one item
// into its JSON object.
template <class Json, class T, class F>
Json list(const std::vector<T>& items, F&& entry) {
  Json out = Json::array();
  for (const auto& item : items)
    out.push_back(entry(item));
  return out;
}

using Json = nlohmann::ordered_json;

// ordered_json keeps insertion order, so the order of these statements is the order of the keys in
// the output. The key spellings are part of the format and differ between lists, so they must not
// be made uniform here alone.
Json build(const ProjectBindings& b) {
  Json j = Json::object();
  j["d1Databases"] = list<Json>(b.d1_databases, [](const D1Info& d) {
    Json e = Json::object();
    e["binding"] = d.binding;
    e["database_name"] = d.database_name;
    e["database_id"] = d.database_id;
    return e;
  });
  j["kvNamespaces"] = list<Json>(b.kv_namespaces, [](const KvInfo& k) {
    Json e = Json::object();
    e["binding"] = k.binding;
    e["id"] = k.id;
    return e;
  });
  j["r2Buckets"] = list<Json>(b.r2_buckets, [](const R2Info& r) {
    Json e = Json::object();
    e["binding"] = r.binding;
    e["bucket_name"] = r.bucket_name;
    return e;
  });
  // A producer with binding "Q" and queue "jobs" appears here as
  // {"binding":"Q","queue_name":"jobs"} and in the next list with "queueName" instead.
  j["queues"] = list<Json>(b.queues, [](const QueueInfo& q) {
    Json e = Json::object();
    e["binding"] = q.binding;
    e["queue_name"] = q.queue_name;
    return e;
  });
  j["queueProducers"] = list<Json>(b.queue_producers, [](const QueueProducerInfo& q) {
    Json e = Json::object();
    e["binding"] = q.binding;
    e["queueName"] = q.queue_name;
    return e;
  });
  // The four optional settings keep their keys when unset, so a consumer that names only its queue
  // still has five keys, four of them null.
  j["queueConsumers"] = list<Json>(b.queue_consumers, [](const QueueConsumerInfo& c) {
    Json e = Json::object();
    e["queueName"] = c.queue_name;
    e["maxBatchSize"] = optional_value<Json>(c.max_batch_size);
    e["maxBatchTimeout"] = optional_value<Json>(c.max_batch_timeout);
    e["maxRetries"] = optional_value<Json>(c.max_retries);
    e["deadLetterQueue"] = optional_value<Json>(c.dead_letter_queue);
    return e;
  });
  j["durableObjects"] = list<Json>(b.durable_objects, [](const DurableObjectInfo& d) {
    Json e = Json::object();
    e["binding"] = d.binding;
    e["className"] = d.class_name;
    return e;
  });
  j["cronTriggers"] = list<Json>(b.cron_triggers, [](const CronTriggerInfo& c) {
    Json e = Json::object();
    e["schedule"] = c.schedule;
    return e;
  });
  j["envVars"] = list<Json>(b.env_vars, [](const EnvVarInfo& v) {
    Json e = Json::object();
    e["name"] = v.name;
    e["value"] = v.value;
    return e;
  });
  j["services"] = list<Json>(b.services, [](const ServiceInfo& s) {
    Json e = Json::object();
    e["binding"] = s.binding;
    e["service"] = s.service;
    e["environment"] = optional_value<Json>(s.environment);
    return e;
  });
  j["hyperdrive"] = list<Json>(b.hyperdrive, [](const HyperdriveInfo& h) {
    Json e = Json::object();
    e["binding"] = h.binding;
    e["id"] = h.id;
    e["localConnectionString"] = optional_value<Json>(h.local_connection_string);
    return e;
  });
  j["workflows"] = list<Json>(b.workflows, [](const WorkflowInfo& w) {
    Json e = Json::object();
    e["binding"] = w.binding;
    e["name"] = w.name;
    e["className"] = w.class_name;
    return e;
  });
  // Both branches write "ai", so a reader finds the key whether or not the project has the
  // binding.
  if (b.ai) {
    Json e = Json::object();
    e["binding"] = b.ai->binding;
    j["ai"] = e;
  } else {
    j["ai"] = nullptr;
  }
  return j;
}

}  // namespace

nlohmann::ordered_json ProjectBindings::to_json() const {
  return build(*this);
}

// nlohmann finds this by argument-dependent lookup, so it must stay in the namespace of
// ProjectBindings with this signature. Assigning the whole value replaces whatever `j` held.
void to_json(nlohmann::ordered_json& j, const ProjectBindings& b) {
  j = b.to_json();
}

}  // namespace tollbrook::wrangler::config
