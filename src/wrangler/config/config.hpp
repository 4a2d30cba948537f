#pragma once

// The model of a project's wrangler configuration:
// the 29 records, the file lookup and reader, and the `ProjectBindings`
// summary the UI shows. Records are plain values; every field is public and
// named exactly as its configuration key (snake_case; `entry_point` holds the
// key "entry-point", `local_connection_string` the key "localConnectionString",
// `type` of a rule is `rule_type`, `namespace_` of a dispatch namespace is
// `namespace_`, `from`/`to` of a renamed class are `from`/`to`).
//
// Conventions: a required text is std::string; "none when absent" is
// std::optional; a list is std::vector in file order; the one map (`vars`) is
// std::map (no order is defined for it). Sub-records are held by value.

#include "utils/error.hpp"
#include "utils/errors.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler::config {

// ---- development and build settings ---------------------------

struct DevConfig {
  std::optional<std::uint16_t> port;
  std::optional<std::string> local_protocol;
  std::optional<std::string> ip;
  bool operator==(const DevConfig&) const = default;
};

struct BuildConfig {
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  std::optional<std::string> watch_dir;
  bool operator==(const BuildConfig&) const = default;
};

struct SiteConfig {
  std::optional<std::string> bucket;
  std::optional<std::string> entry_point;  // key "entry-point"
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  bool operator==(const SiteConfig&) const = default;
};

struct AssetsConfig {
  std::optional<std::string> directory;
  std::optional<std::string> binding;
  // Every other key of the table in file order, its value as JSON text, so the
  // generated configuration repeats the project's asset handling as written.
  std::vector<std::pair<std::string, std::string>> settings;
  bool operator==(const AssetsConfig&) const = default;
};

struct RuleConfig {
  std::string rule_type;  // key "type" (required)
  std::vector<std::string> globs;
  std::optional<bool> fallthrough;
  bool operator==(const RuleConfig&) const = default;
};

struct TriggersConfig {
  std::vector<std::string> crons;
  bool operator==(const TriggersConfig&) const = default;
};

// ---- storage bindings -----------------------------------------

struct D1DatabaseBinding {
  std::string binding;
  std::string database_name;
  std::string database_id;
  bool operator==(const D1DatabaseBinding&) const = default;
};

struct KvNamespaceBinding {
  std::string binding;
  std::string id;
  bool operator==(const KvNamespaceBinding&) const = default;
};

struct R2BucketBinding {
  std::string binding;
  std::string bucket_name;
  bool operator==(const R2BucketBinding&) const = default;
};

struct HyperdriveBinding {
  std::string binding;
  std::string id;
  std::optional<std::string> local_connection_string;  // key "localConnectionString"
  bool operator==(const HyperdriveBinding&) const = default;
};

struct VectorizeBinding {
  std::string binding;
  std::string index_name;
  bool operator==(const VectorizeBinding&) const = default;
};

struct AnalyticsEngineBinding {
  std::string binding;
  std::optional<std::string> dataset;
  bool operator==(const AnalyticsEngineBinding&) const = default;
};

// ---- Durable Objects and workflows ----------------------------

struct DurableObjectBinding {
  std::string name;
  std::string class_name;
  std::optional<std::string> script_name;
  bool operator==(const DurableObjectBinding&) const = default;
};

struct DurableObjectsConfig {
  std::vector<DurableObjectBinding> bindings;
  bool operator==(const DurableObjectsConfig&) const = default;
};

struct RenamedClass {
  std::string from;
  std::string to;
  bool operator==(const RenamedClass&) const = default;
};

struct Migration {
  std::string tag;
  std::vector<std::string> new_classes;
  std::vector<std::string> new_sqlite_classes;
  std::vector<std::string> deleted_classes;
  std::vector<RenamedClass> renamed_classes;
  bool operator==(const Migration&) const = default;
};

struct WorkflowBinding {
  std::string binding;
  std::string name;
  std::string class_name;
  bool operator==(const WorkflowBinding&) const = default;
};

// ---- service and platform bindings ----------------------------

struct ServiceBinding {
  std::string binding;
  std::string service;
  std::optional<std::string> environment;
  bool operator==(const ServiceBinding&) const = default;
};

struct AiBinding {
  std::string binding;
  bool operator==(const AiBinding&) const = default;
};

struct BrowserBinding {
  std::string binding;
  bool operator==(const BrowserBinding&) const = default;
};

struct MtlsCertificateBinding {
  std::string binding;
  std::string certificate_id;
  bool operator==(const MtlsCertificateBinding&) const = default;
};

struct SendEmailBinding {
  std::string name;
  std::optional<std::string> destination_address;
  std::vector<std::string> allowed_destination_addresses;
  bool operator==(const SendEmailBinding&) const = default;
};

struct TailConsumerBinding {
  std::string service;
  std::optional<std::string> environment;
  bool operator==(const TailConsumerBinding&) const = default;
};

struct DispatchOutbound {
  std::string service;
  std::optional<std::string> environment;
  std::vector<std::string> parameters;
  bool operator==(const DispatchOutbound&) const = default;
};

struct DispatchNamespaceBinding {
  std::string binding;
  std::string namespace_;  // key "namespace"
  std::optional<DispatchOutbound> outbound;
  bool operator==(const DispatchNamespaceBinding&) const = default;
};

// ---- queues ---------------------------------------------------

struct QueueProducerBinding {
  std::string binding;
  std::string queue;
  bool operator==(const QueueProducerBinding&) const = default;
};

struct QueueConsumerBinding {
  std::string queue;
  std::optional<std::uint32_t> max_batch_size;
  std::optional<std::uint32_t> max_batch_timeout;
  std::optional<std::uint32_t> max_retries;
  std::optional<std::string> dead_letter_queue;
  bool operator==(const QueueConsumerBinding&) const = default;
};

struct QueuesConfig {
  std::vector<QueueProducerBinding> producers;
  std::vector<QueueConsumerBinding> consumers;
  bool operator==(const QueuesConfig&) const = default;
};

// ---- the root record ------------------------------------------

struct WranglerConfig {
  std::string name;
  std::optional<std::string> compatibility_date;
  std::vector<std::string> compatibility_flags;
  std::optional<std::string> main;
  std::optional<bool> node_compat;
  std::optional<bool> minify;
  std::optional<std::string> tsconfig;
  std::map<std::string, std::string> vars;
  std::optional<DevConfig> dev;
  std::optional<BuildConfig> build;
  std::optional<SiteConfig> site;
  std::optional<AssetsConfig> assets;
  std::vector<RuleConfig> rules;
  std::vector<D1DatabaseBinding> d1_databases;
  std::vector<KvNamespaceBinding> kv_namespaces;
  std::vector<R2BucketBinding> r2_buckets;
  std::optional<QueuesConfig> queues;
  std::optional<DurableObjectsConfig> durable_objects;
  std::vector<Migration> migrations;
  std::vector<ServiceBinding> services;
  std::vector<AnalyticsEngineBinding> analytics_engine_datasets;
  std::optional<AiBinding> ai;
  std::vector<VectorizeBinding> vectorize;
  std::vector<HyperdriveBinding> hyperdrive;
  std::vector<MtlsCertificateBinding> mtls_certificates;
  std::optional<BrowserBinding> browser;
  std::vector<SendEmailBinding> send_email;
  std::vector<TailConsumerBinding> tail_consumers;
  std::vector<DispatchNamespaceBinding> dispatch_namespaces;
  std::vector<WorkflowBinding> workflows;
  std::optional<TriggersConfig> triggers;

  bool operator==(const WranglerConfig&) const = default;

  // "wrangler.toml" in `directory` when its status can be read (links
  // followed; any kind of entry), else "wrangler.json" likewise, else none.
  // Never fails, logs nothing.
  static std::optional<std::filesystem::path> find_in_directory(
      const std::filesystem::path& directory);

  // The failure when find_in_directory found none, naming the folder as
  // `shown`; it tells of a wrangler.jsonc there.
  static NotFoundError not_found_in(const std::filesystem::path& directory, std::string_view shown);

  // Configuration files are small; a larger one is refused before it is read.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  // Reads one configuration file. Io (not logged) when it cannot be read, is
  // larger than kMaxFileBytes or is not valid UTF-8; otherwise the extension "json" picks the
  // strict JSON reader and anything else the TOML reader, and a failure is logged at error level
  // and returned as ConfigError::{json,toml}_parse_failed.
  static Result<WranglerConfig> from_file(const std::filesystem::path& path);

  // The two readers on their own, for tests and callers that already hold
  // the text. The error is the reader's text (without the "Failed to parse"
  // prefix); nothing is logged.
  static Result<WranglerConfig> from_json_text(std::string_view text);
  static Result<WranglerConfig> from_toml_text(std::string_view text);
};

// How every command reads a project's own text files (its configuration,
// .dev.vars): Io, without waiting, unless it is a regular file of at most
// WranglerConfig::kMaxFileBytes of UTF-8 outside /proc and /sys (links
// followed), which hold the system's files, never a project's.
Result<std::string> read_project_file(const std::filesystem::path& path);

// The checks read_project_file makes before a byte is read, for files that
// another program reads; none of the file is read. `max_bytes` none lets a
// file of any size pass.
Status check_project_file(const std::filesystem::path& path,
                          std::optional<std::size_t> max_bytes = WranglerConfig::kMaxFileBytes);

// ---- the binding summary --------------------------------------

struct D1Info {
  std::string binding;
  std::string database_name;
  std::string database_id;
  bool operator==(const D1Info&) const = default;
};
struct KvInfo {
  std::string binding;
  std::string id;
  bool operator==(const KvInfo&) const = default;
};
struct R2Info {
  std::string binding;
  std::string bucket_name;
  bool operator==(const R2Info&) const = default;
};
struct QueueInfo {
  std::string binding;
  std::string queue_name;
  bool operator==(const QueueInfo&) const = default;
};
struct QueueProducerInfo {
  std::string binding;
  std::string queue_name;  // JSON "queueName"
  bool operator==(const QueueProducerInfo&) const = default;
};
struct QueueConsumerInfo {
  std::string queue_name;  // JSON "queueName"
  std::optional<std::uint32_t> max_batch_size;
  std::optional<std::uint32_t> max_batch_timeout;
  std::optional<std::uint32_t> max_retries;
  std::optional<std::string> dead_letter_queue;
  bool operator==(const QueueConsumerInfo&) const = default;
};
struct DurableObjectInfo {
  std::string binding;     // from the Durable Object binding's `name`
  std::string class_name;  // JSON "className"
  bool operator==(const DurableObjectInfo&) const = default;
};
struct CronTriggerInfo {
  std::string schedule;
  bool operator==(const CronTriggerInfo&) const = default;
};
struct EnvVarInfo {
  std::string name;
  std::string value;
  bool operator==(const EnvVarInfo&) const = default;
};
struct ServiceInfo {
  std::string binding;
  std::string service;
  std::optional<std::string> environment;
  bool operator==(const ServiceInfo&) const = default;
};
struct HyperdriveInfo {
  std::string binding;
  std::string id;
  std::optional<std::string> local_connection_string;  // JSON "localConnectionString"
  bool operator==(const HyperdriveInfo&) const = default;
};
struct WorkflowInfo {
  std::string binding;
  std::string name;
  std::string class_name;  // JSON "className"
  bool operator==(const WorkflowInfo&) const = default;
};
struct AiInfo {
  std::string binding;
  bool operator==(const AiInfo&) const = default;
};

struct ProjectBindings {
  std::vector<D1Info> d1_databases;
  std::vector<KvInfo> kv_namespaces;
  std::vector<R2Info> r2_buckets;
  std::vector<QueueInfo> queues;
  std::vector<QueueProducerInfo> queue_producers;
  std::vector<QueueConsumerInfo> queue_consumers;
  std::vector<DurableObjectInfo> durable_objects;
  std::vector<CronTriggerInfo> cron_triggers;
  std::vector<EnvVarInfo> env_vars;
  std::vector<ServiceInfo> services;
  std::vector<HyperdriveInfo> hyperdrive;
  std::vector<WorkflowInfo> workflows;
  std::optional<AiInfo> ai;

  bool operator==(const ProjectBindings&) const = default;

  // The summary of a configuration. Cannot fail. A default-
  // constructed ProjectBindings is the empty summary.
  static ProjectBindings from(const WranglerConfig& config);

  // The JSON form: 13 keys in declaration order, mixed casing as the UI reads
  // it, every key always written, absent values as null.
  nlohmann::ordered_json to_json() const;
};

// For nlohmann's conversions; records that embed the summary (ProjectInfo)
// write it through this.
void to_json(nlohmann::ordered_json& j, const ProjectBindings& b);

}  // namespace tollbrook::wrangler::config
